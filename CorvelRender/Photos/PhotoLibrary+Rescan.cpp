#include "CorvelRender/Photos/PhotoLibrary.h"

#include <chrono>
#include <unordered_set>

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

/// The index's rows, read again only when another connection changed them.
void PhotoLibrary::Rescan::readIndex()
{
    version = dataVersion(*connection);
    if (!memory->rows || memory->version != version) {
        memory->rows.reset();
        std::unordered_map<std::string, IndexedRow> read;
        auto rows = connection->prepare("SELECT path, id, size, mtime, creation_date, width, height, available,"
                                        " volume, content_key FROM items");
        while (rows.step())
            read.emplace(rows.text(0).value_or(""),
                         IndexedRow{rows.text(1).value_or(""),
                                    FileFacts{rows.integer(2).value_or(-1), rows.integer(3).value_or(-1)},
                                    rows.real(4), rows.integer(5).value_or(0), rows.integer(6).value_or(0),
                                    rows.boolean(7).value_or(true), rows.text(8).value_or(""),
                                    rows.text(9).value_or("")});
        memory->rows = std::move(read);
        memory->version = version;
    }
}

/// A walk that folders moved under is walked again; one still disturbed
/// after that adds and removes nothing (the next rescan will). False:
/// cancelled.
bool PhotoLibrary::Rescan::listFolders()
{
    walkBegan = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
    for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
        listing = listFiles(options.folders, cancel, *memory->rows);
        if (listing.cancelled || cancelled())
            return false;
        const std::vector<fs::path> disturbed = disturbedFolders(listing);
        settled = disturbed.empty();
        if (!settled && attempt == 2)
            listing.incomplete.insert(listing.incomplete.end(), disturbed.begin(), disturbed.end());
    }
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
// with no time, so that the next rescan reads it again.
std::int64_t PhotoLibrary::Rescan::storedTime(const FoundFile& file)
{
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
        connection->prepare(insertItem),
        connection->prepare("DELETE FROM items WHERE path = ?1"),
        connection->prepare("DELETE FROM former_names WHERE id = ?1"),
        connection->prepare("UPDATE items SET available = ?2 WHERE path = ?1"),
        connection->prepare("UPDATE items SET volume = ?2, content_key = ?3 WHERE path = ?1"),
        connection->prepare("UPDATE items SET favorite = 1 WHERE path = ?1"
                            " AND (SELECT favorite FROM items WHERE path = ?2) = 1"),
    };
    now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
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
        std::unordered_set<std::string> ids;
        auto all = connection->prepare("SELECT id FROM items");
        while (all.step())
            ids.insert(all.text(0).value_or(""));
        PhotoImages::pruneThumbnails(options.thumbnailCache, ids);
    }
    std::lock_guard lock(library.mutex_);
    library.lastScan_ = std::move(seen);
}

PhotoLibrary::ScanReport PhotoLibrary::rescan(const std::function<void(double)>& progress,
                                              const std::atomic<bool>* cancel)
{
    Rescan run(*this, progress, cancel);
    run.takeMemory();
    run.readIndex();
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
