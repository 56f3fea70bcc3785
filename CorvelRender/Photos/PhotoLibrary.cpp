#include "CorvelRender/Photos/PhotoLibrary.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"

namespace corvel {

namespace fs = std::filesystem;

namespace {

constexpr int schemaVersion = 1;

constexpr const char* columns =
    "id, path, file_name, media_type, width, height, duration, favorite, creation_date, latitude, longitude, rowid";

constexpr const char* insertItem =
    "INSERT INTO items (id, path, file_name, media_type, width, height, duration, creation_date,"
    " latitude, longitude, size, mtime) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

void migrate(StoreConnection& connection)
{
    auto version = connection.prepare("PRAGMA user_version");
    version.step();
    const auto current = version.integer(0).value_or(0);
    version.reset();
    if (current >= schemaVersion)
        return;
    StoreTransaction transaction(connection, StoreTransaction::Mode::write);
    connection.execute(
        "CREATE TABLE IF NOT EXISTS items ("
        " id TEXT PRIMARY KEY NOT NULL,"
        " path TEXT NOT NULL UNIQUE,"
        " file_name TEXT NOT NULL,"
        " media_type INTEGER NOT NULL,"
        " width INTEGER NOT NULL,"
        " height INTEGER NOT NULL,"
        " duration REAL NOT NULL,"
        " favorite INTEGER NOT NULL DEFAULT 0,"
        " creation_date REAL,"
        " latitude REAL,"
        " longitude REAL,"
        " size INTEGER NOT NULL,"
        " mtime INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS items_creation_date ON items(creation_date);"
        "PRAGMA user_version = 1;");
    transaction.commit();
}

std::unique_ptr<StoreConnection> openIndex(const fs::path& file)
{
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    auto connection = std::make_unique<StoreConnection>(file.string());
    migrate(*connection);
    return connection;
}

PhotoAsset assetFromRow(const StoreStatement& row)
{
    PhotoAsset asset;
    asset.localIdentifier = row.text(0).value_or("");
    asset.path = fs::path(row.text(1).value_or(""));
    asset.fileName = row.text(2).value_or("");
    const auto type = row.integer(3).value_or(0);
    asset.mediaType = type == 1 ? PhotoMediaType::image : type == 2 ? PhotoMediaType::video : PhotoMediaType::unknown;
    asset.pixelWidth = static_cast<int>(row.integer(4).value_or(0));
    asset.pixelHeight = static_cast<int>(row.integer(5).value_or(0));
    asset.duration = row.real(6).value_or(0);
    asset.isFavorite = row.boolean(7).value_or(false);
    if (const auto seconds = row.real(8))
        asset.creationDate = dateFromSeconds(*seconds);
    const auto latitude = row.real(9);
    const auto longitude = row.real(10);
    if (latitude && longitude)
        asset.location = Coordinate{*latitude, *longitude};
    return asset;
}

struct FileFacts {
    std::int64_t size = 0;
    std::int64_t mtime = 0; ///< nanoseconds since 1970
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

// lstat: a symbolic link is not the file it names, and is never listed.
std::optional<FileFacts> regularFileFacts(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileFacts{static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

struct FoundFile {
    fs::path path;
    FileFacts facts;
    PhotoMediaType type;
};

// Every photo and video under the folders, hidden entries and symbolic links left out.
std::vector<FoundFile> listFiles(const std::vector<fs::path>& folders, const std::atomic<bool>* cancel)
{
    std::vector<FoundFile> files;
    std::set<fs::path> seen;
    for (const fs::path& folder : folders) {
        std::error_code error;
        if (fs::is_symlink(folder, error))
            continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (cancel != nullptr && cancel->load())
                return files;
            const fs::path& path = it->path();
            const std::string name = path.filename().string();
            if (name.empty() || name[0] == '.') {
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            const PhotoMediaType type = MediaMetadataReader::mediaTypeOfName(name);
            if (type == PhotoMediaType::unknown)
                continue;
            const auto facts = regularFileFacts(path);
            if (!facts || !seen.insert(path).second)
                continue;
            files.push_back({path, *facts, type});
        }
    }
    return files;
}

struct IndexedRow {
    std::string id;
    FileFacts facts;
};

// A file that cannot be read is still listed, of its kind, with nothing known.
MediaMetadata readOrBlank(const fs::path& path, PhotoMediaType type)
{
    if (auto metadata = MediaMetadataReader::read(path, type))
        return *metadata;
    MediaMetadata blank;
    blank.mediaType = type;
    return blank;
}

void bindMetadata(StoreStatement& statement, int first, const MediaMetadata& metadata)
{
    statement.bind(first, static_cast<int>(metadata.mediaType))
        .bind(first + 1, metadata.pixelWidth)
        .bind(first + 2, metadata.pixelHeight)
        .bind(first + 3, metadata.duration)
        .bind(first + 4, metadata.creationDate)
        .bind(first + 5, metadata.location ? std::optional<double>(metadata.location->latitude) : std::nullopt)
        .bind(first + 6, metadata.location ? std::optional<double>(metadata.location->longitude) : std::nullopt);
}

} // namespace

PhotoLibrary::Options PhotoLibrary::defaultOptions(std::vector<fs::path> folders)
{
    Options options;
    if (folders.empty()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty())
            folders.emplace_back(pictures.toStdString());
    }
    options.folders = std::move(folders);
    options.indexFile = AppFolders::dataFolder() / "PhotoLibrary.sqlite";
    options.thumbnailCache = AppFolders::cacheFolder() / "PhotoThumbnails";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/' && std::getenv("CORVEL_HOME") == nullptr)
        options.privateFolder = fs::path(runtime) / "Corvel" / "CorvelPhotos";
    else
        options.privateFolder = AppFolders::cacheFolder() / "CorvelPhotos";
    return options;
}

PhotoLibrary::PhotoLibrary(Options options) : options_(std::move(options)), connection_(openIndex(options_.indexFile))
{
}

PhotoLibrary::~PhotoLibrary() = default;

PhotoLibrary::Options PhotoLibrary::options() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

void PhotoLibrary::setFolders(std::vector<fs::path> folders)
{
    std::lock_guard lock(mutex_);
    options_.folders = std::move(folders);
}

bool PhotoLibrary::isReadable() const
{
    for (const fs::path& folder : options().folders) {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (!error && !fs::is_symlink(folder, error))
            return true;
    }
    return false;
}

PhotoLibrary::ScanReport PhotoLibrary::rescan(const std::function<void(double)>& progress,
                                              const std::atomic<bool>* cancel)
{
    ScanReport report;
    const Options options = this->options();
    auto connection = openIndex(options.indexFile);

    std::unordered_map<std::string, IndexedRow> indexed;
    {
        auto rows = connection->prepare("SELECT path, id, size, mtime FROM items");
        while (rows.step())
            indexed.emplace(rows.text(0).value_or(""),
                            IndexedRow{rows.text(1).value_or(""),
                                       FileFacts{rows.integer(2).value_or(-1), rows.integer(3).value_or(-1)}});
    }
    const std::vector<FoundFile> files = listFiles(options.folders, cancel);
    if (cancel != nullptr && cancel->load())
        return report;

    // Changed files are read again under their identifier; new ones wait
    // until the vanished ones are known, since a rename shows as both.
    std::vector<const FoundFile*> changed;
    std::vector<const FoundFile*> fresh;
    for (const FoundFile& file : files) {
        const auto it = indexed.find(file.path.string());
        if (it == indexed.end()) {
            fresh.push_back(&file);
            continue;
        }
        if (it->second.facts == file.facts)
            ++report.unchanged;
        else
            changed.push_back(&file);
        indexed.erase(it);
    }
    // What is left in `indexed` vanished from its path.
    std::multimap<std::pair<std::int64_t, std::int64_t>, std::string> vanishedByFacts;
    for (const auto& [path, row] : indexed)
        vanishedByFacts.emplace(std::make_pair(row.facts.size, row.facts.mtime), path);

    const std::size_t work = changed.size() + fresh.size();
    std::size_t done = 0;
    auto step = [&] {
        ++done;
        if (progress && work > 0 && (done % 64 == 0 || done == work))
            progress(static_cast<double>(done) / static_cast<double>(work));
    };

    StoreTransaction transaction(*connection, StoreTransaction::Mode::write);
    auto update = connection->prepare(
        "UPDATE items SET media_type = ?2, width = ?3, height = ?4, duration = ?5, creation_date = ?6,"
        " latitude = ?7, longitude = ?8, size = ?9, mtime = ?10 WHERE path = ?1");
    auto move = connection->prepare("UPDATE items SET path = ?2, file_name = ?3 WHERE path = ?1");
    auto insert = connection->prepare(insertItem);
    auto remove = connection->prepare("DELETE FROM items WHERE path = ?1");

    for (const FoundFile* file : changed) {
        if (cancel != nullptr && cancel->load())
            break;
        const MediaMetadata metadata =
            readOrBlank(file->path, file->type);
        update.bind(1, file->path.string());
        bindMetadata(update, 2, metadata);
        update.bind(9, file->facts.size).bind(10, file->facts.mtime).run();
        update.reset();
        ++report.updated;
        step();
    }
    for (const FoundFile* file : fresh) {
        if (cancel != nullptr && cancel->load())
            break;
        const auto renamed = vanishedByFacts.find({file->facts.size, file->facts.mtime});
        if (renamed != vanishedByFacts.end()) {
            move.bind(1, renamed->second).bind(2, file->path.string()).bind(3, file->path.filename().string()).run();
            move.reset();
            indexed.erase(renamed->second);
            vanishedByFacts.erase(renamed);
            ++report.updated;
            step();
            continue;
        }
        const MediaMetadata metadata =
            readOrBlank(file->path, file->type);
        insert.bind(1, Uuid::random().toString()).bind(2, file->path.string()).bind(3, file->path.filename().string());
        bindMetadata(insert, 4, metadata);
        insert.bind(11, file->facts.size).bind(12, file->facts.mtime).run();
        insert.reset();
        ++report.added;
        step();
    }
    if (cancel == nullptr || !cancel->load()) {
        for (const auto& [path, row] : indexed) {
            remove.bind(1, path).run();
            remove.reset();
            ++report.removed;
        }
    }
    transaction.commit();
    if (progress)
        progress(1.0);
    return report;
}

std::vector<PhotoAsset> PhotoLibrary::assets(std::span<const std::string> localIdentifiers) const
{
    std::vector<PhotoAsset> result;
    if (localIdentifiers.empty())
        return result;
    std::set<std::string> wanted(localIdentifiers.begin(), localIdentifiers.end());
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare(std::string("SELECT ") + columns + " FROM items WHERE id = ?1");
    std::vector<std::pair<std::int64_t, PhotoAsset>> found;
    for (const std::string& id : wanted) {
        statement.bind(1, id);
        if (statement.step())
            found.emplace_back(statement.integer(11).value_or(0), assetFromRow(statement));
        statement.reset();
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [row, asset] : found)
        result.push_back(std::move(asset));
    return result;
}

std::vector<PhotoAsset> PhotoLibrary::assetsCreatedBetween(Date start, Date end, bool photosAndVideosSorted) const
{
    std::vector<PhotoAsset> result;
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare(
        photosAndVideosSorted
            ? std::string("SELECT ") + columns
                  + " FROM items WHERE creation_date >= ?1 AND creation_date <= ?2"
                    " AND (media_type = 1 OR media_type = 2) ORDER BY creation_date, rowid"
            : std::string("SELECT ") + columns
                  + " FROM items WHERE creation_date >= ?1 AND creation_date <= ?2 ORDER BY rowid");
    statement.bind(1, start).bind(2, end);
    while (statement.step())
        result.push_back(assetFromRow(statement));
    statement.reset();
    return result;
}

std::vector<PhotoAsset> PhotoLibrary::allAssets() const
{
    std::vector<PhotoAsset> result;
    std::lock_guard lock(mutex_);
    // Newest first; undated items last.
    auto statement = connection_->prepare(std::string("SELECT ") + columns
                                          + " FROM items WHERE media_type = 1 OR media_type = 2"
                                            " ORDER BY creation_date IS NULL, creation_date DESC, rowid");
    while (statement.step())
        result.push_back(assetFromRow(statement));
    statement.reset();
    return result;
}

std::size_t PhotoLibrary::count() const
{
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare("SELECT COUNT(*) FROM items");
    statement.step();
    const auto n = statement.integer(0).value_or(0);
    statement.reset();
    return static_cast<std::size_t>(n);
}

bool PhotoLibrary::setFavorite(const std::string& localIdentifier, bool favorite)
{
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare("UPDATE items SET favorite = ?2 WHERE id = ?1");
    statement.bind(1, localIdentifier).bind(2, favorite).run();
    statement.reset();
    return connection_->changes() > 0;
}

std::string PhotoLibrary::addFile(const fs::path& path, std::optional<Date> creationDate,
                                  std::optional<Coordinate> location)
{
    const auto facts = regularFileFacts(path);
    if (!facts)
        throw fs::filesystem_error("not a regular file", path, std::make_error_code(std::errc::invalid_argument));
    const PhotoMediaType type = MediaMetadataReader::mediaTypeOfName(path.filename().string());
    MediaMetadata metadata = readOrBlank(path, type);
    metadata.creationDate = creationDate;
    metadata.location = location;
    const std::string id = Uuid::random().toString();
    std::lock_guard lock(mutex_);
    StoreTransaction transaction(*connection_, StoreTransaction::Mode::write);
    // A row left at this path by a file that was there before is replaced.
    auto remove = connection_->prepare("DELETE FROM items WHERE path = ?1");
    remove.bind(1, path.string()).run();
    remove.reset();
    auto insert = connection_->prepare(insertItem);
    insert.bind(1, id).bind(2, path.string()).bind(3, path.filename().string());
    bindMetadata(insert, 4, metadata);
    insert.bind(11, facts->size).bind(12, facts->mtime).run();
    insert.reset();
    transaction.commit();
    return id;
}

std::size_t PhotoLibrary::moveToTrash(std::span<const std::string> localIdentifiers)
{
    std::size_t moved = 0;
    for (const PhotoAsset& asset : assets(localIdentifiers)) {
        QFile file(QString::fromStdString(asset.path.string()));
        const bool gone = !QFile::exists(file.fileName()) || file.moveToTrash();
        if (!gone)
            continue;
        std::lock_guard lock(mutex_);
        auto remove = connection_->prepare("DELETE FROM items WHERE id = ?1");
        remove.bind(1, asset.localIdentifier).run();
        remove.reset();
        ++moved;
    }
    return moved;
}

} // namespace corvel
