#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoRescan.h"

// One rescan: what the index holds, what the walk found and what is written
// of the difference, in one transaction.

namespace corvel {

using namespace PhotoIndex;

namespace {

// Counts the changes other connections committed to the index.
std::int64_t dataVersion(StoreConnection& connection)
{
    auto statement = connection.prepare("PRAGMA data_version");
    statement.step();
    return statement.integer(0).value_or(-1);
}

std::int64_t firstInteger(StoreConnection& connection, const char* sql)
{
    auto statement = connection.prepare(sql);
    return statement.step() ? statement.integer(0).value_or(0) : 0;
}

// The index's rows whose rowid is in [low, high], by path.
void readRowsBetween(StoreConnection& connection, std::int64_t low, std::int64_t high, IndexedRows& read)
{
    auto rows = connection.prepare("SELECT path, id, size, mtime, creation_date, width, height, available,"
                                   " volume, content_key FROM items WHERE rowid BETWEEN ?1 AND ?2");
    rows.bind(1, low).bind(2, high);
    while (rows.step())
        read.emplace(rows.text(0).value_or(""),
                     IndexedRow{rows.text(1).value_or(""),
                                FileFacts{rows.integer(2).value_or(-1), rows.integer(3).value_or(-1)}, rows.real(4),
                                rows.integer(5).value_or(0), rows.integer(6).value_or(0),
                                rows.boolean(7).value_or(true), rows.text(8).value_or(""), rows.text(9).value_or("")});
}

// The index opened again, for reading alone.
std::unique_ptr<StoreConnection> openForReading(const fs::path& file)
{
    std::string uri = "file://";
    const fs::path absolute = fs::absolute(file);
    for (const char c : absolute.native()) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[static_cast<unsigned char>(c) >> 4];
            uri += hex[static_cast<unsigned char>(c) & 0x0F];
        } else {
            uri += c;
        }
    }
    uri += "?mode=ro";
    return std::make_unique<StoreConnection>(uri, true);
}

// Every row of the index, by path. A large index is read in parts of its
// rowids, each by a connection of its own on a core of its own (a row's
// strings are most of the time): the rows are those of one moment when no
// other connection committed meanwhile, else they are read again at once.
IndexedRows readRows(StoreConnection& connection, const fs::path& file, std::int64_t version)
{
    IndexedRows read;
    const auto count = static_cast<std::size_t>(firstInteger(connection, "SELECT COUNT(*) FROM items"));
    read.reserve(count);
    const std::int64_t low = firstInteger(connection, "SELECT rowid FROM items ORDER BY rowid LIMIT 1");
    const std::int64_t high = firstInteger(connection, "SELECT rowid FROM items ORDER BY rowid DESC LIMIT 1");
    const std::size_t parts = count < 8192 ? 1 : std::min<std::size_t>(usableCores(), 4);
    if (parts > 1) {
        const std::int64_t share = (high - low) / static_cast<std::int64_t>(parts) + 1;
        std::vector<IndexedRows> partRows(parts);
        for (std::size_t p = 1; p < parts; ++p)
            partRows[p].reserve(count / parts + count / 8);
        std::vector<std::exception_ptr> failed(parts);
        {
            std::vector<std::jthread> readers;
            for (std::size_t p = 1; p < parts; ++p)
                readers.emplace_back([&, p] {
                    try {
                        const auto part = openForReading(file);
                        const std::int64_t from = low + static_cast<std::int64_t>(p) * share;
                        readRowsBetween(*part, from, std::min(high, from + share - 1), partRows[p]);
                    } catch (...) {
                        failed[p] = std::current_exception();
                    }
                });
            readRowsBetween(connection, low, low + share - 1, read);
        }
        const bool whole = std::none_of(failed.begin(), failed.end(), [](const auto& e) { return e != nullptr; });
        if (whole && dataVersion(connection) == version) {
            for (std::size_t p = 1; p < parts; ++p)
                read.merge(std::move(partRows[p]));
            return read;
        }
        read.clear();
    }
    readRowsBetween(connection, low, high, read);
    return read;
}

// Each file found paired with the row at its path, the files shared out
// among the cores.
void pairWithRows(std::vector<FoundFile>& files, const IndexedRows& rows)
{
    onTheCores(files.size(), 4096, [&](std::size_t i) {
        const auto row = rows.find(files[i].path);
        files[i].row = row == rows.end() ? nullptr : &*row;
    });
}

} // namespace

/// Taken for this rescan; a rescan beside it opens its own.
void PhotoLibrary::Rescan::takeMemory()
{
    {
        std::lock_guard lock(library.scanMemoryMutex_);
        memory = std::move(library.scanMemory_);
    }
    if (!memory) {
        memory = std::make_unique<ScanMemory>();
        memory->connection = openIndex(options.indexFile);
    }
    connection = memory->connection.get();
}

/// Given back for the next rescan when this one ends without an error.
void PhotoLibrary::Rescan::keep()
{
    std::lock_guard lock(library.scanMemoryMutex_);
    library.scanMemory_ = std::move(memory);
}

/// The index's rows, read again only when another connection changed them
/// (by a thread of their own while the folders are walked), then each file
/// found paired with the row at its path. A walk that folders moved under is
/// walked again; one still disturbed after that adds and removes nothing (the
/// next rescan will). False: cancelled.
bool PhotoLibrary::Rescan::listFolders()
{
    version = dataVersion(*connection);
    const bool reading = !memory->rows || memory->version != version;
    std::optional<IndexedRows> read;
    std::exception_ptr failed;
    walkBegan = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
    {
        std::jthread reader;
        if (reading) {
            memory->rows.reset();
            reader = std::jthread([&] {
                try {
                    read = readRows(*connection, options.indexFile, version);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        }
        // While the rows are read, the walk pairs no file with its row.
        static const IndexedRows none;
        for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
            listing = listFiles(options.folders, cancel, reading ? none : *memory->rows);
            if (listing.cancelled || cancelled())
                break;
            const std::vector<fs::path> disturbed = disturbedFolders(listing);
            settled = disturbed.empty();
            if (!settled && attempt == 2)
                listing.incomplete.insert(listing.incomplete.end(), disturbed.begin(), disturbed.end());
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    if (reading) {
        memory->rows = std::move(read);
        memory->version = version;
    }
    if (listing.cancelled || cancelled())
        return false;
    if (reading)
        pairWithRows(listing.files, *memory->rows);
    return true;
}

void PhotoLibrary::Rescan::step()
{
    ++done;
    if (progress && work > 0 && (done % 64 == 0 || done == work))
        progress(static_cast<double>(done) / static_cast<double>(work));
}

bool PhotoLibrary::Rescan::vanished(const FoundFile& file)
{
    if (unreadable.empty() || regularFileFacts(file.path))
        return false;
    missed = true;
    return true;
}

// A file that cannot be read while it is still being written is noted
// with no time, so that the next rescan reads it again; one read without
// its library, as awaiting it.
std::int64_t PhotoLibrary::Rescan::storedTime(const FoundFile& file)
{
    if (libraryMissing)
        return awaitingLibrary;
    if (unreadable.empty() || now - file.facts.mtime >= stillNanoseconds)
        return file.facts.mtime;
    ++report.growing;
    return -1;
}

/// The difference written in one transaction.
void PhotoLibrary::Rescan::write()
{
    work = changed.size() + fresh.size();
    StoreTransaction transaction(*connection, StoreTransaction::Mode::write);
    Writes writes{
        connection->prepare(
            "UPDATE items SET media_type = ?2, width = ?3, height = ?4, duration = ?5, creation_date = ?6,"
            " latitude = ?7, longitude = ?8, date_source = ?9, unreadable = ?10, size = ?11, mtime = ?12,"
            " civil_date = ?13, available = 1 WHERE path = ?1"),
        connection->prepare(
            "UPDATE items SET path = ?2, file_name = ?3, media_type = ?4, width = ?5, height = ?6, duration = ?7,"
            " creation_date = ?8, latitude = ?9, longitude = ?10, date_source = ?11, unreadable = ?12,"
            " size = ?13, mtime = ?14, civil_date = ?15, available = 1 WHERE path = ?1"),
        connection->prepare("INSERT OR IGNORE INTO former_names (id, file_name) VALUES (?1, ?2)"),
        connection->prepare(insertNotedItem),
        connection->prepare("DELETE FROM items WHERE path = ?1"),
        connection->prepare("DELETE FROM former_names WHERE id = ?1"),
        connection->prepare("UPDATE items SET available = ?2 WHERE path = ?1"),
        connection->prepare("UPDATE items SET volume = ?2, content_key = ?3 WHERE path = ?1"),
        connection->prepare("UPDATE items SET favorite = 1 WHERE path = ?1"
                            " AND (SELECT favorite FROM items WHERE path = ?2) = 1"),
        connection->prepare("UPDATE items SET path = ?2, available = 0 WHERE path = ?1"),
    };
    now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    parkRows(writes);
    readChanged(writes);
    readFresh(writes);
    readInTurn(unnoted, false, [&](const FoundFile& file, const MediaMetadata&) {
        noteIdentity(writes, file.path);
    });
    seen.listed = listing.listed;
    seen.missing = listing.missing;
    finished = !cancelled();
    if (finished) {
        const std::set<fs::path> holding = settleUnfound(writes);
        seen.settled = settled && !missed;
        // A folder away that held nothing is only empty; one that cannot be read is said.
        for (const fs::path& folder : listing.incomplete)
            if ((holding.contains(folder) || listing.unreadable.contains(folder.native()))
                && std::find(seen.unavailable.begin(), seen.unavailable.end(), folder) == seen.unavailable.end())
                seen.unavailable.push_back(folder);
        for (const fs::path& folder : holding)
            if (std::find(seen.unavailable.begin(), seen.unavailable.end(), folder) == seen.unavailable.end())
                seen.unavailable.push_back(folder);
        noteDevices();
    }
    transaction.commit();
}

/// The rows kept in memory follow this rescan's writes; they are those
/// the index holds unless another connection wrote meanwhile.
void PhotoLibrary::Rescan::forgetRowsIfChanged()
{
    if (dataVersion(*connection) != version)
        memory->rows.reset();
}

/// Thumbnails of items gone or changed go with them (and the cache is
/// brought within its bound once a run): a rescan that found nothing
/// new leaves the cache alone. The folders seen are the library's last.
void PhotoLibrary::Rescan::publish()
{
    if (!finished)
        return;
    const bool touched = report.removed > 0 || report.updated > 0 || !library.prunedOnce_.exchange(true);
    if (!options.thumbnailCache.empty() && touched) {
        // The rows kept are the index's unless another connection wrote since.
        PhotoImages::pruneThumbnails(options.thumbnailCache, [&](const std::function<void(const std::string&)>& visit) {
            if (memory->rows) {
                for (const auto& [path, row] : *memory->rows)
                    visit(row.id);
                return;
            }
            auto all = connection->prepare("SELECT id FROM items");
            while (all.step())
                visit(all.text(0).value_or(""));
        });
    }
    std::lock_guard lock(library.mutex_);
    library.lastScan_ = std::move(seen);
}

PhotoLibrary::ScanReport PhotoLibrary::rescan(const std::function<void(double)>& progress,
                                              const std::atomic<bool>* cancel)
{
    Rescan run(*this, progress, cancel);
    run.takeMemory();
    if (!run.listFolders()) {
        run.keep();
        return run.report;
    }
    run.findDisksAway();
    run.sortFound();
    run.pairVanished();
    run.holdBackWhileMoving();
    run.write();
    run.forgetRowsIfChanged();
    run.publish();
    run.keep();
    if (progress)
        progress(1.0);
    return run.report;
}

PhotoLibrary::ScanFolders PhotoLibrary::lastScanFolders() const
{
    std::lock_guard lock(mutex_);
    return lastScan_;
}

} // namespace corvel
