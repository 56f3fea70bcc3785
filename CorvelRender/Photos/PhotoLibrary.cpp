#include "CorvelRender/Photos/PhotoLibrary.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel {

namespace fs = std::filesystem;

namespace {

constexpr int schemaVersion = 4;

constexpr const char* columns = "id, path, file_name, media_type, width, height, duration, favorite, creation_date,"
                                " latitude, longitude, rowid, available, date_source, unreadable, size";

constexpr const char* insertItem =
    "INSERT INTO items (id, path, file_name, media_type, width, height, duration, creation_date,"
    " latitude, longitude, date_source, unreadable, size, mtime, civil_date)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

void migrate(StoreConnection& connection)
{
    auto version = connection.prepare("PRAGMA user_version");
    version.step();
    const auto current = version.integer(0).value_or(0);
    version.reset();
    if (current >= schemaVersion)
        return;
    StoreTransaction transaction(connection, StoreTransaction::Mode::write);
    if (current < 1)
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
    if (current < 2)
        // Every row is read again by the next rescan (its time stamp no longer
        // matches), under the identifier and favourite it has: the dates of
        // the newer rules and their sources come in then.
        connection.execute(
            "ALTER TABLE items ADD COLUMN available INTEGER NOT NULL DEFAULT 1;"
            "ALTER TABLE items ADD COLUMN date_source INTEGER NOT NULL DEFAULT 0;"
            "ALTER TABLE items ADD COLUMN unreadable TEXT;"
            "UPDATE items SET mtime = -1;"
            "CREATE INDEX IF NOT EXISTS items_file_name ON items(file_name);"
            "CREATE TABLE IF NOT EXISTS former_names ("
            " id TEXT NOT NULL,"
            " file_name TEXT NOT NULL,"
            " PRIMARY KEY (id, file_name)) WITHOUT ROWID;"
            "CREATE INDEX IF NOT EXISTS former_names_file_name ON former_names(file_name);"
            "PRAGMA user_version = 2;");
    if (current < 3)
        // The device each folder was last listed on.
        connection.execute(
            "CREATE TABLE IF NOT EXISTS folders ("
            " path TEXT PRIMARY KEY NOT NULL,"
            " device INTEGER NOT NULL) WITHOUT ROWID;"
            "PRAGMA user_version = 3;");
    if (current < 4)
        // The civil time of a photo read in the computer's zone, to be read
        // again in another (an activity's): such photos are read again.
        connection.execute(
            "ALTER TABLE items ADD COLUMN civil_date REAL;"
            "UPDATE items SET mtime = -1 WHERE date_source = 3;"
            "CREATE INDEX IF NOT EXISTS items_civil_date ON items(civil_date);"
            "PRAGMA user_version = 4;");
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

PhotoDateSource dateSourceOf(std::int64_t stored)
{
    switch (stored) {
    case 1: return PhotoDateSource::offset;
    case 2: return PhotoDateSource::gpsStamp;
    case 3: return PhotoDateSource::computerZone;
    case 4: return PhotoDateSource::utc;
    default: return PhotoDateSource::none;
    }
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
    asset.available = row.boolean(12).value_or(true);
    asset.dateSource = dateSourceOf(row.integer(13).value_or(0));
    asset.unreadableReason = row.text(14).value_or("");
    asset.byteSize = row.integer(15).value_or(0);
    return asset;
}

struct FileFacts {
    std::int64_t size = 0;
    std::int64_t mtime = 0; ///< nanoseconds since 1970
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

std::int64_t nanosecondsOf(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// lstat: a symbolic link is not the file it names, and is never listed.
// Nothing for a file that is gone or is not a regular file.
std::optional<FileFacts> regularFileFacts(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileFacts{static_cast<std::int64_t>(info.st_size), nanosecondsOf(info.st_mtim)};
}

struct FoundFile {
    /// A string: a path splits itself into parts as it is made, and most files found are only compared.
    std::string path;
    FileFacts facts;
    PhotoMediaType type;
    std::int64_t inode = 0;
};

struct WalkedFolder {
    fs::path path;
    std::int64_t device = 0;
    std::int64_t inode = 0;
    bool chosen = false;
    /// Its entries changed less than a second before it was listed: a
    /// change since may not have moved its time (a clock's coarse tick).
    bool recent = false;
    std::int64_t mtime = 0; ///< nanoseconds since 1970, when it was listed
    bool empty = true; ///< no entry but hidden ones
    std::vector<std::string> subfolders; ///< the names of the folders in it the walk went into, sorted
};

struct Listing {
    std::vector<FoundFile> files;
    std::vector<fs::path> listed;
    std::vector<WalkedFolder> walked; ///< beside `listed`, in its order
    /// Folders whose listing failed or stopped short: what lies under them is not known.
    std::vector<fs::path> incomplete;
    std::vector<fs::path> missing;
    /// Folders there that could not be opened (no right to read them).
    std::unordered_set<std::string> unreadable;
    bool cancelled = false;
};

bool isUnder(const std::string& path, const fs::path& folder)
{
    const std::string& prefix = folder.native();
    if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return prefix.back() == '/' || path[prefix.size()] == '/';
}

// A folder open for reading its entries, each looked at by its name in it:
// the kernel resolves one name rather than the whole path again, and the
// entry's type comes with its name, so only the media files are looked at
// (a rescan is mostly these looks).
class OpenFolder {
public:
    /// `follow`: a symbolic link to a folder is opened as that folder.
    OpenFolder(const fs::path& path, bool follow)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            error_ = errno;
            return;
        }
        if (::fstat(fd, &info_) != 0 || (dir_ = ::fdopendir(fd)) == nullptr) {
            error_ = errno;
            ::close(fd);
        }
    }
    ~OpenFolder()
    {
        if (dir_ != nullptr)
            ::closedir(dir_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    /// Why it could not be opened (an errno).
    int error() const { return error_; }
    const struct stat& info() const { return info_; }

    struct Entry {
        const char* name;
        fs::file_type type;
        std::optional<struct stat> info; ///< when its type had to be looked up
    };
    /// The next entry, "." and ".." left out; nothing at the end or on an
    /// error (`failed` then). An entry whose type cannot be known (gone
    /// meanwhile) comes as `none`.
    std::optional<Entry> next()
    {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                failed_ = errno != 0;
                return std::nullopt;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            switch (entry->d_type) {
            case DT_DIR: return Entry{name, fs::file_type::directory, std::nullopt};
            case DT_REG: return Entry{name, fs::file_type::regular, std::nullopt};
            case DT_UNKNOWN: break;
            default: return Entry{name, fs::file_type::unknown, std::nullopt};
            }
            // Some file systems do not say the type while listing.
            struct stat info {};
            if (!look(name, info))
                return Entry{name, fs::file_type::none, std::nullopt};
            const fs::file_type type = S_ISDIR(info.st_mode)   ? fs::file_type::directory
                                       : S_ISREG(info.st_mode) ? fs::file_type::regular
                                                               : fs::file_type::unknown;
            return Entry{name, type, info};
        }
    }
    bool failed() const { return failed_; }
    /// lstat of an entry: a symbolic link is not the file it names.
    bool look(const char* name, struct stat& info) const
    {
        return ::fstatat(::dirfd(dir_), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    DIR* dir_ = nullptr;
    struct stat info_ {};
    int error_ = 0;
    bool failed_ = false;
};

// Every photo and video under the folders, hidden entries and symbolic links
// inside them left out, each folder's listing told complete or not. A chosen
// folder is opened through a link to it.
Listing listFiles(const std::vector<fs::path>& folders, const std::atomic<bool>* cancel)
{
    Listing listing;
    std::unordered_set<std::string> walked;
    for (const fs::path& chosen : folders) {
        const fs::path folder = chosen.lexically_normal();
        {
            std::error_code error;
            const auto status = fs::status(folder, error);
            if (status.type() == fs::file_type::not_found) {
                listing.missing.push_back(folder);
                listing.incomplete.push_back(folder);
                continue;
            }
        }
        std::vector<fs::path> pending{folder};
        while (!pending.empty()) {
            if (cancel != nullptr && cancel->load()) {
                listing.cancelled = true;
                return listing;
            }
            const fs::path directory = std::move(pending.back());
            pending.pop_back();
            // Each folder is listed once, so no file is found twice.
            if (!walked.insert(directory.native()).second)
                continue;
            // The chosen folder is reached through a link to it; the device
            // tells a disk from the empty mount point it leaves behind.
            const bool isChosen = directory == folder;
            OpenFolder opened(directory, isChosen);
            if (!opened.isOpen()) {
                listing.incomplete.push_back(directory);
                // Gone, or not a folder: only not listed. There and refused: unreadable.
                struct stat info {};
                const bool there = (isChosen ? ::stat(directory.c_str(), &info) : ::lstat(directory.c_str(), &info)) == 0
                                   && S_ISDIR(info.st_mode);
                if (there && opened.error() != ENOENT)
                    listing.unreadable.insert(directory.native());
                continue;
            }
            const struct stat& info = opened.info();
            listing.listed.push_back(directory);
            const std::int64_t mtime = nanosecondsOf(info.st_mtim);
            const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            listing.walked.push_back({directory, static_cast<std::int64_t>(info.st_dev),
                                      static_cast<std::int64_t>(info.st_ino), isChosen,
                                      now - mtime < 1'000'000'000, mtime, true, {}});
            WalkedFolder& walkedFolder = listing.walked.back();
            bool complete = true;
            std::string path = directory.native();
            if (path.empty() || path.back() != '/')
                path += '/';
            const std::size_t prefix = path.size();
            while (const auto entry = opened.next()) {
                if (entry->name[0] == '.')
                    continue;
                walkedFolder.empty = false;
                // An entry that vanished between the listing and its look is
                // no sign it was deleted: a folder renamed meanwhile loses all
                // of its entries so. Such a listing is incomplete.
                if (entry->type == fs::file_type::none) {
                    complete = false;
                    continue;
                }
                path.resize(prefix);
                path += entry->name;
                if (entry->type == fs::file_type::directory) {
                    pending.emplace_back(path);
                    walkedFolder.subfolders.emplace_back(entry->name);
                    continue;
                }
                if (entry->type != fs::file_type::regular)
                    continue;
                const PhotoMediaType kind = MediaMetadataReader::mediaTypeOfName(entry->name);
                if (kind == PhotoMediaType::unknown)
                    continue;
                struct stat file {};
                if (entry->info)
                    file = *entry->info;
                else if (!opened.look(entry->name, file) || !S_ISREG(file.st_mode)) {
                    complete = false;
                    continue;
                }
                listing.files.push_back({path,
                                         FileFacts{static_cast<std::int64_t>(file.st_size), nanosecondsOf(file.st_mtim)},
                                         kind, static_cast<std::int64_t>(file.st_ino)});
            }
            std::sort(walkedFolder.subfolders.begin(), walkedFolder.subfolders.end());
            if (opened.failed() || !complete)
                listing.incomplete.push_back(directory);
        }
    }
    return listing;
}

// The non-hidden folders in a folder, by name, sorted.
std::vector<std::string> subfoldersOf(const fs::path& folder)
{
    std::vector<std::string> names;
    OpenFolder opened(folder, true);
    if (!opened.isOpen())
        return names;
    while (const auto entry = opened.next())
        if (entry->name[0] != '.' && entry->type == fs::file_type::directory)
            names.emplace_back(entry->name);
    std::sort(names.begin(), names.end());
    return names;
}

// Folders listed that are no longer where the walk found them, or whose
// subfolders are not those it went into (one renamed meanwhile may have been
// listed under both names or neither): their files may show twice or not at
// all. A folder whose time has not moved since a while before its listing
// holds what was listed: it is not listed again.
std::vector<fs::path> disturbedFolders(const Listing& listing)
{
    std::vector<fs::path> disturbed;
    for (const WalkedFolder& folder : listing.walked) {
        struct stat info {};
        if ((folder.chosen ? ::stat(folder.path.c_str(), &info) : ::lstat(folder.path.c_str(), &info)) != 0
            || static_cast<std::int64_t>(info.st_dev) != folder.device
            || static_cast<std::int64_t>(info.st_ino) != folder.inode) {
            disturbed.push_back(folder.path);
            continue;
        }
        const std::int64_t mtime = nanosecondsOf(info.st_mtim);
        if ((folder.recent || mtime != folder.mtime) && subfoldersOf(folder.path) != folder.subfolders)
            disturbed.push_back(folder.path);
    }
    return disturbed;
}

bool isAtOrUnder(const std::string& path, const fs::path& folder)
{
    return path == folder.native() || isUnder(path, folder);
}

struct IndexedRow {
    std::string id;
    FileFacts facts;
    std::optional<double> creationDate;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool available = true;
};

// A file that cannot be read is still listed, of its kind, with why.
MediaMetadata readOrBlank(const fs::path& path, PhotoMediaType type, std::string& unreadable)
{
    unreadable.clear();
    if (auto metadata = MediaMetadataReader::read(path, type))
        return *metadata;
    MediaMetadata blank;
    blank.mediaType = type;
    if (::access(path.c_str(), R_OK) != 0)
        unreadable = errno == EACCES ? "Lecture du fichier refusée." : "Fichier illisible.";
    else if (PhotoImages::hasOversizedPngText(path))
        unreadable = "PNG refusé : texte intégré démesuré.";
    else
        unreadable = type == PhotoMediaType::video ? "Vidéo illisible ou endommagée."
                                                   : "Photo illisible ou endommagée.";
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

// The civil time, as seconds of a clock at UTC, of a date read in the computer's zone.
std::optional<double> civilSeconds(const MediaMetadata& metadata)
{
    if (metadata.dateSource != PhotoDateSource::computerZone || !metadata.creationDate)
        return std::nullopt;
    return secondsSince1970(*metadata.creationDate) + ZonedCalendar::current().offsetAt(*metadata.creationDate);
}

void bindReading(StoreStatement& statement, int first, const MediaMetadata& metadata, const std::string& unreadable)
{
    statement.bind(first, static_cast<int>(metadata.dateSource));
    if (unreadable.empty())
        statement.bindNull(first + 1);
    else
        statement.bind(first + 1, unreadable);
}

bool sameReading(const IndexedRow& row, const MediaMetadata& metadata)
{
    const std::optional<double> date =
        metadata.creationDate ? std::optional<double>(secondsSince1970(*metadata.creationDate)) : std::nullopt;
    const bool sameDate = date.has_value() == row.creationDate.has_value()
                          && (!date || std::abs(*date - *row.creationDate) < 1e-6);
    return sameDate && row.width == metadata.pixelWidth && row.height == metadata.pixelHeight;
}

// Counts the changes other connections committed to the index.
std::int64_t dataVersion(StoreConnection& connection)
{
    auto statement = connection.prepare("PRAGMA data_version");
    statement.step();
    return statement.integer(0).value_or(-1);
}

} // namespace

struct PhotoLibrary::ScanMemory {
    std::unique_ptr<StoreConnection> connection;
    /// The rows as the index holds them, when nothing changed them since `version` (of `connection`).
    std::optional<std::unordered_map<std::string, IndexedRow>> rows;
    std::int64_t version = -1;
};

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
        if (!error)
            return true;
    }
    return false;
}

PhotoLibrary::ScanReport PhotoLibrary::rescan(const std::function<void(double)>& progress,
                                              const std::atomic<bool>* cancel)
{
    ScanReport report;
    const Options options = this->options();
    // Taken for this rescan; a rescan beside it opens its own.
    std::unique_ptr<ScanMemory> memory;
    {
        std::lock_guard lock(scanMemoryMutex_);
        memory = std::move(scanMemory_);
    }
    if (!memory) {
        memory = std::make_unique<ScanMemory>();
        memory->connection = openIndex(options.indexFile);
    }
    StoreConnection* const connection = memory->connection.get();
    // Given back for the next rescan when this one ends without an error.
    auto keep = [&] {
        std::lock_guard lock(scanMemoryMutex_);
        scanMemory_ = std::move(memory);
    };

    const std::int64_t version = dataVersion(*connection);
    if (!memory->rows || memory->version != version) {
        memory->rows.reset();
        std::unordered_map<std::string, IndexedRow> read;
        auto rows = connection->prepare(
            "SELECT path, id, size, mtime, creation_date, width, height, available FROM items");
        while (rows.step())
            read.emplace(rows.text(0).value_or(""),
                         IndexedRow{rows.text(1).value_or(""),
                                    FileFacts{rows.integer(2).value_or(-1), rows.integer(3).value_or(-1)},
                                    rows.real(4), rows.integer(5).value_or(0), rows.integer(6).value_or(0),
                                    rows.boolean(7).value_or(true)});
        memory->rows = std::move(read);
        memory->version = version;
    }
    const std::unordered_map<std::string, IndexedRow>& known = *memory->rows;
    // A walk that folders moved under is walked again; one still disturbed
    // after that adds and removes nothing (the next rescan will).
    Listing listing;
    bool settled = false;
    for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
        listing = listFiles(options.folders, cancel);
        if (listing.cancelled || (cancel != nullptr && cancel->load())) {
            keep();
            return report;
        }
        const std::vector<fs::path> disturbed = disturbedFolders(listing);
        settled = disturbed.empty();
        if (!settled && attempt == 2)
            listing.incomplete.insert(listing.incomplete.end(), disturbed.begin(), disturbed.end());
    }

    // A folder on another device than the one it was listed on, holding none
    // of the files indexed under it, is that device's mount point left empty
    // (or another disk in its place): the disk is away, its items are kept.
    // So is a chosen folder left empty whose device was never noted.
    std::unordered_map<std::string, std::int64_t> devices;
    {
        auto rows = connection->prepare("SELECT path, device FROM folders");
        while (rows.step())
            devices.emplace(rows.text(0).value_or(""), rows.integer(1).value_or(0));
    }
    std::vector<fs::path> away;
    for (const WalkedFolder& folder : listing.walked) {
        const auto noted = devices.find(folder.path.native());
        const bool otherDevice = noted != devices.end() && noted->second != folder.device;
        if (!otherDevice && !(noted == devices.end() && folder.chosen && folder.empty))
            continue;
        const bool holdsItems = std::any_of(known.begin(), known.end(),
                                            [&](const auto& row) { return isUnder(row.first, folder.path); });
        const bool holdsOwnFiles = std::any_of(listing.files.begin(), listing.files.end(), [&](const FoundFile& file) {
            return isUnder(file.path, folder.path) && known.contains(file.path);
        });
        if (holdsItems && !holdsOwnFiles)
            away.push_back(folder.path);
    }
    listing.incomplete.insert(listing.incomplete.end(), away.begin(), away.end());
    auto underAway = [&](const std::string& path) {
        return std::any_of(away.begin(), away.end(), [&](const fs::path& f) { return isAtOrUnder(path, f); });
    };

    // Changed files are read again under their identifier; new ones wait
    // until the vanished ones are known, since a rename shows as both.
    std::vector<const FoundFile*> changed;
    std::vector<const FoundFile*> fresh;
    std::vector<std::string> backAgain;
    std::size_t matched = 0;
    for (const FoundFile& file : listing.files) {
        const auto it = known.find(file.path);
        if (it == known.end()) {
            fresh.push_back(&file);
            continue;
        }
        ++matched;
        if (it->second.facts == file.facts)
            ++report.unchanged;
        else
            changed.push_back(&file);
        if (!it->second.available)
            backAgain.push_back(it->first);
    }
    // The rows not found where they were: gone, renamed, or in a folder that
    // could not be listed whole (most rescans have none).
    std::unordered_map<std::string, IndexedRow> indexed;
    if (matched < known.size()) {
        std::unordered_set<std::string_view> found;
        for (const FoundFile& file : listing.files)
            if (known.contains(file.path))
                found.insert(file.path);
        for (const auto& [path, row] : known)
            if (!found.contains(path))
                indexed.emplace(path, row);
    }
    // A new name of a file already found under its indexed one is that file
    // seen twice (a folder moved while it was walked, or a hard link): not an item of its own.
    if (!fresh.empty()) {
        std::set<std::pair<std::int64_t, std::int64_t>> foundInodes;
        for (const FoundFile& file : listing.files)
            if (!std::binary_search(fresh.begin(), fresh.end(), &file))
                foundInodes.insert({file.inode, file.facts.mtime});
        std::erase_if(fresh, [&](const FoundFile* file) { return foundInodes.contains({file->inode, file->facts.mtime}); });
    }
    std::vector<std::string> freshPaths;
    if (!settled) {
        for (const FoundFile* file : fresh)
            freshPaths.push_back(file->path);
        std::sort(freshPaths.begin(), freshPaths.end());
    }
    // What is left in `indexed` is not where it was: gone, renamed, or in a
    // folder that could not be listed whole.
    std::multimap<std::pair<std::int64_t, std::int64_t>, std::string> vanishedByFacts;
    for (const auto& [path, row] : indexed)
        // A disk away cannot have lent its files to another folder.
        if (!underAway(path))
            vanishedByFacts.emplace(std::make_pair(row.facts.size, row.facts.mtime), path);
    if (!settled) {
        // A file that may be one already found, seen under a second name, is
        // not taken for new while folders move; others are (a copy going on).
        std::set<std::pair<std::int64_t, std::int64_t>> foundFacts;
        for (const FoundFile& file : listing.files)
            if (!std::binary_search(freshPaths.begin(), freshPaths.end(), file.path))
                foundFacts.insert({file.facts.size, file.facts.mtime});
        std::erase_if(fresh, [&](const FoundFile* file) {
            return foundFacts.contains({file->facts.size, file->facts.mtime});
        });
    }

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
        " latitude = ?7, longitude = ?8, date_source = ?9, unreadable = ?10, size = ?11, mtime = ?12,"
        " civil_date = ?13, available = 1 WHERE path = ?1");
    auto move = connection->prepare(
        "UPDATE items SET path = ?2, file_name = ?3, media_type = ?4, width = ?5, height = ?6, duration = ?7,"
        " creation_date = ?8, latitude = ?9, longitude = ?10, date_source = ?11, unreadable = ?12,"
        " size = ?13, mtime = ?14, civil_date = ?15, available = 1 WHERE path = ?1");
    auto formerName = connection->prepare("INSERT OR IGNORE INTO former_names (id, file_name) VALUES (?1, ?2)");
    auto insert = connection->prepare(insertItem);
    auto remove = connection->prepare("DELETE FROM items WHERE path = ?1");
    auto forget = connection->prepare("DELETE FROM former_names WHERE id = ?1");
    auto availability = connection->prepare("UPDATE items SET available = ?2 WHERE path = ?1");

    std::size_t marked = 0; ///< rows marked available or not
    std::string unreadable;
    // A file gone between the walk and its reading moved with its folder: it
    // is left as it is until a rescan finds it where it went.
    bool missed = false;
    auto vanished = [&](const FoundFile& file) {
        if (unreadable.empty() || regularFileFacts(file.path))
            return false;
        missed = true;
        return true;
    };
    // A file that cannot be read while it is still being written is noted
    // with no time, so that the next rescan reads it again.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    auto storedTime = [&](const FoundFile& file) -> std::int64_t {
        if (unreadable.empty() || now - file.facts.mtime >= stillNanoseconds)
            return file.facts.mtime;
        ++report.growing;
        return -1;
    };
    for (const FoundFile* file : changed) {
        if (cancel != nullptr && cancel->load())
            break;
        const MediaMetadata metadata = readOrBlank(file->path, file->type, unreadable);
        if (vanished(*file)) {
            step();
            continue;
        }
        update.bind(1, file->path);
        bindMetadata(update, 2, metadata);
        bindReading(update, 9, metadata, unreadable);
        update.bind(11, file->facts.size).bind(12, storedTime(*file)).bind(13, civilSeconds(metadata)).run();
        update.reset();
        ++report.updated;
        step();
    }
    for (const FoundFile* file : fresh) {
        if (cancel != nullptr && cancel->load())
            break;
        const MediaMetadata metadata = readOrBlank(file->path, file->type, unreadable);
        if (vanished(*file)) {
            step();
            continue;
        }
        const auto [first, last] = vanishedByFacts.equal_range({file->facts.size, file->facts.mtime});
        if (first != last) {
            // Files of one size and time are told apart by what they hold.
            auto renamed = first;
            for (auto candidate = first; candidate != last; ++candidate)
                if (sameReading(indexed.at(candidate->second), metadata)) {
                    renamed = candidate;
                    break;
                }
            const std::string oldPath = renamed->second;
            const IndexedRow& row = indexed.at(oldPath);
            formerName.bind(1, row.id).bind(2, fs::path(oldPath).filename().string()).run();
            formerName.reset();
            move.bind(1, oldPath).bind(2, file->path).bind(3, fs::path(file->path).filename().string());
            bindMetadata(move, 4, metadata);
            bindReading(move, 11, metadata, unreadable);
            move.bind(13, file->facts.size).bind(14, storedTime(*file)).bind(15, civilSeconds(metadata)).run();
            move.reset();
            indexed.erase(oldPath);
            vanishedByFacts.erase(renamed);
            ++report.updated;
            step();
            continue;
        }
        insert.bind(1, Uuid::random().toString()).bind(2, file->path).bind(3, fs::path(file->path).filename().string());
        bindMetadata(insert, 4, metadata);
        bindReading(insert, 11, metadata, unreadable);
        insert.bind(13, file->facts.size).bind(14, storedTime(*file)).bind(15, civilSeconds(metadata)).run();
        insert.reset();
        ++report.added;
        step();
    }
    ScanFolders seen;
    seen.listed = listing.listed;
    seen.missing = listing.missing;
    const bool finished = cancel == nullptr || !cancel->load();
    // Files that moved while they were read: what looks gone may be where they went.
    const bool missedBefore = missed;
    if (finished) {
        std::set<fs::path> holding;
        for (const auto& [path, row] : indexed) {
            // Under a folder that could not be listed whole: kept as it is, marked unavailable.
            // The deepest such folder is the one said away.
            auto unlisted = listing.incomplete.end();
            for (auto f = listing.incomplete.begin(); f != listing.incomplete.end(); ++f)
                if (isUnder(path, *f) && (unlisted == listing.incomplete.end() || f->native().size() > unlisted->native().size()))
                    unlisted = f;
            if (unlisted != listing.incomplete.end()) {
                holding.insert(*unlisted);
                if (row.available) {
                    availability.bind(1, path).bind(2, false).run();
                    availability.reset();
                    ++marked;
                }
                continue;
            }
            // A file still at its place in a chosen folder was missed by the walk, not removed.
            const bool chosen = std::any_of(options.folders.begin(), options.folders.end(),
                                            [&](const fs::path& f) { return isUnder(path, f.lexically_normal()); });
            if (!settled || missedBefore || (chosen && regularFileFacts(path))) {
                missed = true;
                continue;
            }
            remove.bind(1, path).run();
            remove.reset();
            forget.bind(1, row.id).run();
            forget.reset();
            ++report.removed;
        }
        for (const std::string& path : backAgain) {
            availability.bind(1, path).bind(2, true).run();
            availability.reset();
            ++marked;
        }
        seen.settled = settled && !missed;
        // A folder away that held nothing is only empty; one that cannot be read is said.
        for (const fs::path& folder : listing.incomplete)
            if ((holding.contains(folder) || listing.unreadable.contains(folder.native()))
                && std::find(seen.unavailable.begin(), seen.unavailable.end(), folder) == seen.unavailable.end())
                seen.unavailable.push_back(folder);

        // Each folder's device, as it is now, for the next rescan to tell an
        // empty mount point from its disk.
        auto note = connection->prepare("INSERT OR REPLACE INTO folders (path, device) VALUES (?1, ?2)");
        std::unordered_set<std::string> walkedNow;
        for (const WalkedFolder& folder : listing.walked) {
            walkedNow.insert(folder.path.native());
            if (underAway(folder.path.native()))
                continue;
            const auto noted = devices.find(folder.path.native());
            if (noted != devices.end() && noted->second == folder.device)
                continue;
            note.bind(1, folder.path.native()).bind(2, folder.device).run();
            note.reset();
        }
        auto drop = connection->prepare("DELETE FROM folders WHERE path = ?1");
        for (const auto& [path, device] : devices) {
            const bool kept = walkedNow.contains(path)
                              || std::any_of(listing.incomplete.begin(), listing.incomplete.end(),
                                             [&](const fs::path& f) { return isAtOrUnder(path, f); });
            if (!kept) {
                drop.bind(1, path).run();
                drop.reset();
            }
        }
    }
    transaction.commit();
    // The rows kept in memory are those the index holds only when this rescan
    // changed none and no other connection wrote meanwhile.
    if (!finished || report.added > 0 || report.updated > 0 || report.removed > 0 || marked > 0
        || dataVersion(*connection) != version)
        memory->rows.reset();
    if (finished) {
        // Thumbnails of items gone or changed go with them (and the cache is
        // brought within its bound once a run): a rescan that found nothing
        // new leaves the cache alone.
        const bool touched = report.removed > 0 || report.updated > 0 || !prunedOnce_.exchange(true);
        if (!options.thumbnailCache.empty() && touched) {
            std::unordered_set<std::string> ids;
            auto all = connection->prepare("SELECT id FROM items");
            while (all.step())
                ids.insert(all.text(0).value_or(""));
            PhotoImages::pruneThumbnails(options.thumbnailCache, ids);
        }
        std::lock_guard lock(mutex_);
        lastScan_ = std::move(seen);
    }
    keep();
    if (progress)
        progress(1.0);
    return report;
}

PhotoLibrary::ScanFolders PhotoLibrary::lastScanFolders() const
{
    std::lock_guard lock(mutex_);
    return lastScan_;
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

std::vector<PhotoAsset> PhotoLibrary::assetsOfCivilTimeBetween(Date start, Date end, int zoneOffset) const
{
    std::vector<PhotoAsset> result;
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare(std::string("SELECT ") + columns
                                          + ", civil_date FROM items WHERE civil_date >= ?1 AND civil_date <= ?2"
                                            " AND date_source = 3 AND (media_type = 1 OR media_type = 2)"
                                            " ORDER BY civil_date, rowid");
    statement.bind(1, secondsSince1970(start) + zoneOffset).bind(2, secondsSince1970(end) + zoneOffset);
    while (statement.step()) {
        PhotoAsset asset = assetFromRow(statement);
        asset.creationDate = dateFromSeconds(statement.real(16).value_or(0) - zoneOffset);
        asset.dateSource = PhotoDateSource::placeZone;
        result.push_back(std::move(asset));
    }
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

std::vector<PhotoAsset> PhotoLibrary::assetsNamed(const std::string& fileName) const
{
    std::vector<PhotoAsset> result;
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare(std::string("SELECT ") + columns
                                          + " FROM items WHERE file_name = ?1"
                                            " OR id IN (SELECT id FROM former_names WHERE file_name = ?1) ORDER BY rowid");
    statement.bind(1, fileName);
    while (statement.step())
        result.push_back(assetFromRow(statement));
    statement.reset();
    return result;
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
    std::string unreadable;
    MediaMetadata metadata = readOrBlank(path, type, unreadable);
    if (creationDate != metadata.creationDate)
        metadata.dateSource = creationDate ? PhotoDateSource::utc : PhotoDateSource::none;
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
    bindReading(insert, 11, metadata, unreadable);
    insert.bind(13, facts->size).bind(14, facts->mtime).bind(15, civilSeconds(metadata)).run();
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
