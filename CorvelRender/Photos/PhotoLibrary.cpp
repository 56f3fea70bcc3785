/*
 * Keeps an SQLite index of photos and videos and answers lookups in it by identifier, date, civil
 * time and file name. Opening the index brings its tables up to the current schema before the
 * library uses the connection. A file being added goes through readOrBlank, which yields its
 * metadata or the reason it cannot be read, then through the bind helpers into a row of items;
 * assetFromRow turns rows back into PhotoAsset values. Once the library is built, its options and
 * connection are shared under mutex_, while files are read and moved to the trash outside that
 * lock.
 */
#include "CorvelRender/Photos/PhotoLibrary.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/SharedLibrary.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoIndex.h"

namespace corvel {

using namespace PhotoIndex;

namespace {

// The user_version that migrate leaves behind. A change to the tables needs a higher number here
// and a further step in migrate that writes the same number.
constexpr int schemaVersion = 6;

// The order is a contract: assetFromRow reads by position, from id at 0 to size at 15. The rowid
// at 11 serves the sort in assets, and assetsOfCivilTimeBetween appends civil_date as 16, so a
// column added here moves that one too.
constexpr const char* columns = "id, path, file_name, media_type, width, height, duration, favorite, creation_date,"
                                " latitude, longitude, rowid, available, date_source, unreadable, size";

// Steps add up: an index at version 3 goes through those for 4, 5 and 6, and a new one, whose
// user_version is 0, through all six. Each step may rely on the tables and columns of those above
// it, so their order must hold. An index at the current version or a later one is left as it is.
void migrate(StoreConnection& connection)
{
    auto version = connection.prepare("PRAGMA user_version");
    version.step();
    const auto current = version.integer(0).value_or(0);
    // Ends the read before the write transaction begins, so that no open SELECT is carried into
    // it.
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
    if (current < 5)
        // Where each item and folder was found (its disk and the place in it)
        // and what its content is: noted at the next rescan.
        connection.execute(
            "ALTER TABLE items ADD COLUMN volume TEXT;"
            "ALTER TABLE items ADD COLUMN content_key TEXT;"
            "CREATE INDEX IF NOT EXISTS items_content_key ON items(content_key);"
            "ALTER TABLE folders ADD COLUMN volume TEXT;"
            "PRAGMA user_version = 5;");
    // These texts are compared with what older rows hold, so they must stay as written here even
    // if the wording in readOrBlank changes.
    if (current < 6)
        // Photos and videos once said damaged when it was a library that was
        // missing (libheif, FFmpeg): read again, to be said right.
        connection.execute("UPDATE items SET mtime = -1 WHERE unreadable IN"
                           " ('Photo illisible ou endommagée.', 'Vidéo illisible ou endommagée.');"
                           "PRAGMA user_version = 6;");
    // The version numbers are written inside the transaction too, so tables and number become
    // lasting together. If it is cut short before this point, the index keeps its former version
    // and the next opening starts again from there.
    transaction.commit();
}

// Undoes the cast by which bindReading stores a source. Zero, the column's default, and unknown
// numbers become none; so would placeZone, which is given to assets in memory and has no case
// here.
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

// The statement must stand on a row that begins with `columns`; further columns may follow. NULLs
// become the defaults given here, so an unreadable reason stored as NULL comes back as an empty
// string.
PhotoAsset assetFromRow(const StoreStatement& row)
{
    PhotoAsset asset;
    asset.localIdentifier = row.text(0).value_or("");
    asset.path = fs::path(placeOf(row.text(1).value_or("")));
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
    // Half a position is no position: both coordinates must be there.
    if (latitude && longitude)
        asset.location = Coordinate{*latitude, *longitude};
    asset.available = row.boolean(12).value_or(true);
    asset.dateSource = dateSourceOf(row.integer(13).value_or(0));
    asset.unreadableReason = row.text(14).value_or("");
    asset.byteSize = row.integer(15).value_or(0);
    return asset;
}

} // namespace

namespace PhotoIndex {

// Failure to create the folder is passed over here, which leaves it to the opening of the database
// to meet it. Migration comes before the return, so callers get a connection whose tables are
// ready for their queries.
std::unique_ptr<StoreConnection> openIndex(const fs::path& file)
{
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    auto connection = std::make_unique<StoreConnection>(file.string());
    migrate(*connection);
    return connection;
}

// A file that cannot be read is still listed, of its kind, with why.
MediaMetadata readOrBlank(const fs::path& path, PhotoMediaType type, std::string& unreadable, bool& libraryMissing)
{
    // Both results are cleared first, so that a caller reusing its variables keeps nothing from
    // the file before.
    unreadable.clear();
    libraryMissing = false;
    MediaMetadata blank;
    blank.mediaType = type;
    // Only a missing library is caught; another exception goes on to the caller. A reader that
    // returns nothing falls through to the checks below, which look for the most precise reason
    // first.
    try {
        if (auto metadata = MediaMetadataReader::read(path, type))
            return *metadata;
    } catch (const MissingLibrary& e) {
        // Short enough for a grid's cell; the file is read again once it is installed.
        const bool several = e.packages().find(" et ") != std::string::npos;
        unreadable = type == PhotoMediaType::video
                         ? "Vidéo non lue : il manque les bibliothèques de FFmpeg (paquets Debian " + e.packages() + ")."
                         : "Photo HEIC non lue : il manque la bibliothèque libheif (paquet"
                               + std::string(several ? "s" : "") + " Debian " + e.packages() + ").";
        // Tells the caller that the file itself is not at fault: addFile then stores
        // awaitingLibrary instead of the file's time.
        libraryMissing = true;
        return blank;
    }
    // errno must be read straight after access fails, before another call can change it.
    if (::access(path.c_str(), R_OK) != 0)
        unreadable = errno == EACCES ? "Lecture du fichier refusée." : "Fichier illisible.";
    else if (PhotoImages::hasOversizedPngText(path))
        unreadable = "PNG refusé : texte intégré démesuré.";
    else
        unreadable = type == PhotoMediaType::video ? "Vidéo illisible ou endommagée."
                                                   : "Photo illisible ou endommagée.";
    return blank;
}

// Fills seven parameters in a row from `first`: given 4, it takes 4 to 10, and the next free one
// is 11. Without a location both coordinates are NULL.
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
    // Other sources fix the instant by themselves, so they get no civil time. For a photo read as
    // 12:00 by a computer two hours ahead of UTC, the instant is 10:00 UTC, and adding 7200
    // seconds gives 12:00 again.
    if (metadata.dateSource != PhotoDateSource::computerZone || !metadata.creationDate)
        return std::nullopt;
    return secondsSince1970(*metadata.creationDate) + ZonedCalendar::current().offsetAt(*metadata.creationDate);
}

// Takes two parameters, `first` and the one after it. An empty reason is stored as NULL, which
// marks a file that was read.
void bindReading(StoreStatement& statement, int first, const MediaMetadata& metadata, const std::string& unreadable)
{
    statement.bind(first, static_cast<int>(metadata.dateSource));
    if (unreadable.empty())
        statement.bindNull(first + 1);
    else
        statement.bind(first + 1, unreadable);
}

} // namespace PhotoIndex

// Folders given by the caller are taken as they are; the system's pictures folder stands in only
// for an empty list. If Qt knows no such folder, the list stays empty and isReadable answers
// false.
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
    // The runtime folder is used only when its path is absolute. CORVEL_HOME being set, even to
    // nothing, sends the private folder to the cache instead.
    if (runtime != nullptr && *runtime == '/' && std::getenv("CORVEL_HOME") == nullptr)
        options.privateFolder = fs::path(runtime) / "Corvel" / "CorvelPhotos";
    else
        options.privateFolder = AppFolders::cacheFolder() / "CorvelPhotos";
    return options;
}

// The index is opened from options_, since the parameter has been moved from by then. This needs
// options_ declared ahead of connection_ in the class, as members are initialized in that order.
PhotoLibrary::PhotoLibrary(Options options) : options_(std::move(options)), connection_(openIndex(options_.indexFile))
{
}

PhotoLibrary::~PhotoLibrary() = default;

// Returns a copy, so callers such as isReadable can walk the folders without holding the lock.
PhotoLibrary::Options PhotoLibrary::options() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

// Changes the list alone; rows already in the index stay.
void PhotoLibrary::setFolders(std::vector<fs::path> folders)
{
    std::lock_guard lock(mutex_);
    options_.folders = std::move(folders);
}

// One folder that opens is enough, even an empty one.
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

// The result follows rowid, not the order asked for. Identifiers given twice count once and
// unknown ones are left out: asking for b, a, b with rowids 7 and 3 gives a, then b.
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
        // The statement serves each identifier in turn, and SQLite takes new bindings only after a
        // reset.
        statement.reset();
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [row, asset] : found)
        result.push_back(std::move(asset));
    return result;
}

// Both ends are included, and undated items never match, since a comparison with NULL is not true.
// The flag does two things: it leaves out items of unknown type and orders by date instead of
// rowid.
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

// Reads again, in another zone, the photos whose time was taken in the computer's zone (source 3).
// One with a civil time of 12:00 and a zoneOffset of 32400, nine hours, comes back dated 03:00
// UTC. Only the returned assets change; the rows keep their date and source.
std::vector<PhotoAsset> PhotoLibrary::assetsOfCivilTimeBetween(Date start, Date end, int zoneOffset) const
{
    std::vector<PhotoAsset> result;
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare(std::string("SELECT ") + columns
                                          + ", civil_date FROM items WHERE civil_date >= ?1 AND civil_date <= ?2"
                                            " AND date_source = 3 AND (media_type = 1 OR media_type = 2)"
                                            " ORDER BY civil_date, rowid");
    // Bounds are instants, while civil_date is a clock's reading, so they are moved onto that
    // clock before comparing.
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

// Counts rows of unknown type too, so it can exceed the size of allAssets.
std::size_t PhotoLibrary::count() const
{
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare("SELECT COUNT(*) FROM items");
    statement.step();
    const auto n = statement.integer(0).value_or(0);
    statement.reset();
    return static_cast<std::size_t>(n);
}

// Finds an item by its present name or one noted in former_names. An item matching both ways still
// comes once.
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

// Tells whether the identifier exists, not whether the value changed: SQLite counts a matched row
// even when it already held that value. The lock is kept until changes() is read, so that another
// thread's write cannot alter the count.
bool PhotoLibrary::setFavorite(const std::string& localIdentifier, bool favorite)
{
    std::lock_guard lock(mutex_);
    auto statement = connection_->prepare("UPDATE items SET favorite = ?2 WHERE id = ?1");
    statement.bind(1, localIdentifier).bind(2, favorite).run();
    statement.reset();
    return connection_->changes() > 0;
}

// The caller's date and location replace those in the file, even when they are absent. Throws when
// the path is not a regular file. Reading is done before the lock is taken, so a slow file does
// not hold up other calls.
std::string PhotoLibrary::addFile(const fs::path& path, std::optional<Date> creationDate,
                                  std::optional<Coordinate> location)
{
    const auto facts = regularFileFacts(path);
    if (!facts)
        throw fs::filesystem_error("not a regular file", path, std::make_error_code(std::errc::invalid_argument));
    const PhotoMediaType type = MediaMetadataReader::mediaTypeOfName(path.filename().string());
    std::string unreadable;
    bool libraryMissing = false;
    MediaMetadata metadata = readOrBlank(path, type, unreadable, libraryMissing);
    // A date equal to the one read keeps its source, and with it the civil time stored below; a
    // different one counts as utc, and no date as none.
    if (creationDate != metadata.creationDate)
        metadata.dateSource = creationDate ? PhotoDateSource::utc : PhotoDateSource::none;
    metadata.creationDate = creationDate;
    metadata.location = location;
    const std::string id = Uuid::random().toString();
    std::lock_guard lock(mutex_);
    // Removal and insertion share one transaction, as `path` is unique in items and the old row
    // must go first.
    StoreTransaction transaction(*connection_, StoreTransaction::Mode::write);
    // A row left at this path by a file that was there before is replaced.
    auto remove = connection_->prepare("DELETE FROM items WHERE path = ?1");
    remove.bind(1, path.string()).run();
    remove.reset();
    auto insert = connection_->prepare(insertItem);
    // Parameters follow the order of insertItem: 1 to 3 here, 4 to 10 from bindMetadata, 11 and 12
    // from bindReading, then size, time and civil time as 13 to 15.
    insert.bind(1, id).bind(2, path.string()).bind(3, path.filename().string());
    bindMetadata(insert, 4, metadata);
    bindReading(insert, 11, metadata, unreadable);
    insert.bind(13, facts->size).bind(14, libraryMissing ? awaitingLibrary : facts->mtime);
    insert.bind(15, civilSeconds(metadata)).run();
    insert.reset();
    transaction.commit();
    return id;
}

// Returns how many items left the index. Each is handled by itself, so one that fails does not
// undo or stop the others.
std::size_t PhotoLibrary::moveToTrash(std::span<const std::string> localIdentifiers)
{
    std::size_t moved = 0;
    for (const PhotoAsset& asset : assets(localIdentifiers)) {
        QFile file(QString::fromStdString(asset.path.string()));
        // An item of a disk away whose place holds a file: another disk's.
        if (!asset.available && QFile::exists(file.fileName()))
            continue;
        // A file already missing counts as gone, so its row is removed as well. When the trash
        // refuses a file, its row stays and it is not counted.
        const bool gone = !QFile::exists(file.fileName()) || file.moveToTrash();
        if (!gone)
            continue;
        // Locked for each deletion only: assets has released the lock by now, and moving a file to
        // the trash may take long.
        std::lock_guard lock(mutex_);
        auto remove = connection_->prepare("DELETE FROM items WHERE id = ?1");
        remove.bind(1, asset.localIdentifier).run();
        remove.reset();
        ++moved;
    }
    return moved;
}

} // namespace corvel
