#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoIndex.h"

namespace corvel {

using namespace PhotoIndex;

namespace {


bool isUnder(const std::string& path, const fs::path& folder)
{
    const std::string& prefix = folder.native();
    if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return prefix.back() == '/' || path[prefix.size()] == '/';
}
bool isAtOrUnder(const std::string& path, const fs::path& folder)
{
    return path == folder.native() || isUnder(path, folder);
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

/// One rescan: what the index holds, what the walk found and what is written
/// of the difference. Its steps, in `rescan`'s order, are the algorithm.
struct PhotoLibrary::Rescan {
    Rescan(PhotoLibrary& owner, const std::function<void(double)>& onProgress, const std::atomic<bool>* cancelFlag)
        : library(owner), progress(onProgress), cancel(cancelFlag), options(owner.options())
    {
    }

    /// The statements of the rescan's one transaction.
    struct Writes {
        StoreStatement update;
        StoreStatement move;
        StoreStatement formerName;
        StoreStatement insert;
        StoreStatement remove;
        StoreStatement forget;
        StoreStatement availability;
        StoreStatement identity;
        StoreStatement favorite;
    };

    PhotoLibrary& library;
    const std::function<void(double)>& progress;
    const std::atomic<bool>* cancel;
    ScanReport report;
    const Options options;
    std::unique_ptr<ScanMemory> memory;
    StoreConnection* connection = nullptr;
    std::int64_t version = -1;
    Listing listing;
    bool settled = false;
    // The folders' devices and volumes as the last rescan noted them.
    std::unordered_map<std::string, std::int64_t> devices;
    std::unordered_map<std::string, std::string> notedVolumes;
    // Where each walked folder's files are now (`MountTable::volumeOf`).
    std::unordered_map<std::string, std::string> volumes;
    // Files found where a row of another disk's other content was: that
    // row's disk is away, and the file waits.
    std::unordered_set<std::string> heldBack;
    // Rows found whose volume or content key is not noted yet.
    std::vector<const FoundFile*> unnoted;
    std::unordered_map<std::string, std::string> keys; // content keys read in this rescan, by path
    std::vector<fs::path> away;
    std::vector<const FoundFile*> changed;
    std::vector<const FoundFile*> fresh;
    std::vector<std::string> backAgain;
    std::optional<std::map<std::pair<std::int64_t, std::int64_t>, std::string>> foundByInode;
    std::unordered_map<std::string, IndexedRow> indexed;
    std::multimap<std::pair<std::int64_t, std::int64_t>, std::string> vanishedByFacts;
    std::multimap<std::string, std::string> vanishedByKey;    // whole keys
    std::multimap<std::string, std::string> vanishedByOldKey; // keys noted before the tail was
    std::multimap<std::string, std::string> vanishedByTail;
    std::size_t work = 0;
    std::size_t done = 0;
    std::size_t marked = 0; ///< rows marked available or not
    std::string unreadable;
    // A file gone between the walk and its reading moved with its folder: it
    // is left as it is until a rescan finds it where it went.
    bool missed = false;
    std::int64_t now = 0;
    ScanFolders seen;
    bool finished = false;

    bool cancelled() const { return cancel != nullptr && cancel->load(); }

    /// Taken for this rescan; a rescan beside it opens its own.
    void takeMemory()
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
    void keep()
    {
        std::lock_guard lock(library.scanMemoryMutex_);
        library.scanMemory_ = std::move(memory);
    }

    /// The index's rows, read again only when another connection changed them.
    void readIndex()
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
    bool listFolders()
    {
        for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
            listing = listFiles(options.folders, cancel);
            if (listing.cancelled || cancelled())
                return false;
            const std::vector<fs::path> disturbed = disturbedFolders(listing);
            settled = disturbed.empty();
            if (!settled && attempt == 2)
                listing.incomplete.insert(listing.incomplete.end(), disturbed.begin(), disturbed.end());
        }
        return true;
    }

    /// A folder on another device than the one it was listed on, holding none
    /// of the files indexed under it, is that device's mount point left empty
    /// (or another disk in its place): the disk is away, its items are kept.
    /// So is a chosen folder left empty whose device was never noted.
    void findDisksAway()
    {
        const auto& known = *memory->rows;
        {
            auto rows = connection->prepare("SELECT path, device, volume FROM folders");
            while (rows.step()) {
                devices.emplace(rows.text(0).value_or(""), rows.integer(1).value_or(0));
                if (auto volume = rows.text(2); volume && !volume->empty())
                    notedVolumes.emplace(rows.text(0).value_or(""), std::move(*volume));
            }
        }
        {
            std::optional<MountTable> table;
            for (const WalkedFolder& folder : listing.walked) {
                if (options.volumeOf) {
                    volumes.emplace(folder.path.native(), options.volumeOf(folder.path));
                    continue;
                }
                if (!table)
                    table = MountTable::read();
                volumes.emplace(folder.path.native(), table->volumeOf(folder.realPath, folder.device));
            }
        }
        for (const WalkedFolder& folder : listing.walked) {
            // Its disk and place where they were noted, else its device.
            const auto noted = devices.find(folder.path.native());
            const auto notedVolume = notedVolumes.find(folder.path.native());
            const bool otherDevice = notedVolume != notedVolumes.end()
                                         ? notedVolume->second != volumes.at(folder.path.native())
                                         : noted != devices.end() && noted->second != folder.device;
            // A chosen folder whose whole content vanished at once, nothing
            // in its place: a mount not made yet, a share not there yet.
            const bool emptied = folder.chosen && std::none_of(listing.files.begin(), listing.files.end(), [&](const FoundFile& file) {
                return isUnder(file.path, folder.path);
            });
            if (!otherDevice && !emptied)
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
    }

    /// The deepest folder walked over the path, and where its files are now.
    std::optional<std::pair<std::string, std::string>> walkedOver(const std::string& path) const
    {
        std::string folder = path;
        for (auto slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/')) {
            folder.resize(slash == 0 ? 1 : slash);
            if (const auto it = volumes.find(folder); it != volumes.end())
                return std::make_pair(it->first, it->second);
            if (slash == 0)
                break;
        }
        return std::nullopt;
    }

    /// A row noted on another disk or place than the one its folder is on
    /// now: that disk is away (or covered), the row is kept.
    bool onItsDiskAway(const IndexedRow& row, const std::string& path) const
    {
        if (row.volume.empty())
            return false;
        const auto over = walkedOver(path);
        return over && over->second != row.volume;
    }

    const std::string& keyOf(const std::string& path)
    {
        auto it = keys.find(path);
        if (it == keys.end())
            it = keys.emplace(path, contentKey(path)).first;
        return it->second;
    }

    /// The file holds the content noted by `key`, of this version or an older one.
    bool holdsContent(const std::string& path, const std::string& key)
    {
        const std::string& held = keyOf(path);
        return isWholeKey(key) ? held == key : keyHeadAndSize(held) == key;
    }

    bool underAway(const std::string& path) const
    {
        return std::any_of(away.begin(), away.end(), [&](const fs::path& f) { return isAtOrUnder(path, f); });
    }

    /// Changed files are read again under their identifier; new ones wait
    /// until the vanished ones are known, since a rename shows as both.
    void sortFound()
    {
        const auto& known = *memory->rows;
        std::size_t matched = 0;
        for (const FoundFile& file : listing.files) {
            const auto it = known.find(file.path);
            if (it == known.end()) {
                fresh.push_back(&file);
                continue;
            }
            // Found where a row of another disk was: that row's file only
            // when it holds what the row's did.
            const bool otherPlace = onItsDiskAway(it->second, file.path);
            if (otherPlace && !it->second.contentKey.empty() && !holdsContent(file.path, it->second.contentKey)) {
                heldBack.insert(file.path);
                continue;
            }
            if (it->second.volume.empty() || !isWholeKey(it->second.contentKey) || otherPlace)
                unnoted.push_back(&file);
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
        if (matched < known.size()) {
            std::unordered_set<std::string_view> found;
            for (const FoundFile& file : listing.files)
                if (known.contains(file.path) && !heldBack.contains(file.path))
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
                if (!std::binary_search(fresh.begin(), fresh.end(), &file) && !heldBack.contains(file.path))
                    foundInodes.insert({file.inode, file.facts.mtime});
            std::erase_if(fresh, [&](const FoundFile* file) { return foundInodes.contains({file->inode, file->facts.mtime}); });
        }
    }

    /// What is left in `indexed` is not where it was: gone, renamed, or in a
    /// folder that could not be listed whole. A new file of the same size and
    /// time may be one of them under its new name.
    void pairVanished()
    {
        for (const auto& [path, row] : indexed) {
            if (isWholeKey(row.contentKey)) {
                vanishedByKey.emplace(row.contentKey, path);
                if (const auto tail = keyTail(row.contentKey); !tail.empty())
                    vanishedByTail.emplace(tail, path);
            } else if (!row.contentKey.empty()) {
                vanishedByOldKey.emplace(row.contentKey, path);
            }
            if (!waitsForItsDisk(path, row))
                vanishedByFacts.emplace(std::make_pair(row.facts.size, row.facts.mtime), path);
        }
    }

    /// A row of a disk away (or of a folder that could not be listed whole)
    /// waits for it: a copy of its file elsewhere is another item.
    bool waitsForItsDisk(const std::string& path, const IndexedRow& row) const
    {
        return onItsDiskAway(row, path)
               || std::any_of(listing.incomplete.begin(), listing.incomplete.end(),
                              [&](const fs::path& f) { return isUnder(path, f); });
    }

    /// Whether the file found at `path` may be the vanished row at `oldPath`:
    /// it is still unpaired, and a row that waits for its disk is taken only
    /// by a file found on that disk.
    bool mayTake(const std::string& oldPath, const std::string& path) const
    {
        const auto it = indexed.find(oldPath);
        if (it == indexed.end())
            return false;
        if (!waitsForItsDisk(oldPath, it->second))
            return true;
        const auto over = walkedOver(path);
        return !it->second.volume.empty() && over && over->second == it->second.volume;
    }

    /// A file that may be one already found, seen under a second name, is
    /// not taken for new while folders move; others are (a copy going on).
    void holdBackWhileMoving()
    {
        if (settled)
            return;
        std::vector<std::string> freshPaths;
        for (const FoundFile* file : fresh)
            freshPaths.push_back(file->path);
        std::sort(freshPaths.begin(), freshPaths.end());
        std::set<std::pair<std::int64_t, std::int64_t>> foundFacts;
        for (const FoundFile& file : listing.files)
            if (!std::binary_search(freshPaths.begin(), freshPaths.end(), file.path))
                foundFacts.insert({file.facts.size, file.facts.mtime});
        std::erase_if(fresh, [&](const FoundFile* file) {
            return foundFacts.contains({file->facts.size, file->facts.mtime});
        });
    }

    void step()
    {
        ++done;
        if (progress && work > 0 && (done % 64 == 0 || done == work))
            progress(static_cast<double>(done) / static_cast<double>(work));
    }

    bool vanished(const FoundFile& file)
    {
        if (unreadable.empty() || regularFileFacts(file.path))
            return false;
        missed = true;
        return true;
    }

    // A file that cannot be read while it is still being written is noted
    // with no time, so that the next rescan reads it again.
    std::int64_t storedTime(const FoundFile& file)
    {
        if (unreadable.empty() || now - file.facts.mtime >= stillNanoseconds)
            return file.facts.mtime;
        ++report.growing;
        return -1;
    }

    /// The changed files read again, in their rows.
    void readChanged(Writes& writes)
    {
        auto& update = writes.update;
        for (const FoundFile* file : changed) {
            if (cancelled())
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
            noteIdentity(writes, file->path);
            ++report.updated;
            step();
        }
    }

    /// Where the file is found now and what it holds, noted in its row.
    void noteIdentity(Writes& writes, const std::string& path)
    {
        const auto over = walkedOver(path);
        writes.identity.bind(1, path).bind(2, over ? over->second : std::string()).bind(3, keyOf(path)).run();
        writes.identity.reset();
    }

    /// The vanished rows of `map` under `key` the file may be, of the
    /// same reading (capture time and size in pixels) as the file.
    std::vector<std::string> candidates(const std::multimap<std::string, std::string>& map, std::string_view key,
                                        const std::string& path, const MediaMetadata& metadata) const
    {
        std::vector<std::string> found;
        if (key.empty())
            return found;
        const auto [first, last] = map.equal_range(std::string(key));
        for (auto it = first; it != last; ++it)
            if (mayTake(it->second, path) && sameReading(indexed.at(it->second), metadata))
                found.push_back(it->second);
        return found;
    }

    /// The vanished row the new file is, if any: the same content (of rows
    /// that are that very content, the one of its name, else of its
    /// folder); else the only row of the same head and size noted by an
    /// older version; else one of the same size and time; else the only one
    /// whose picture ends alike, of the same capture, a few tags added or
    /// taken away (an edit by another program, then a rename).
    std::optional<std::string> pairedRow(const FoundFile& file, const MediaMetadata& metadata)
    {
        const std::string& key = keyOf(file.path);
        if (std::vector<std::string> same = candidates(vanishedByKey, key, file.path, metadata); !same.empty()) {
            const fs::path found(file.path);
            const auto rank = [&](const std::string& oldPath) {
                const fs::path old(oldPath);
                return std::make_tuple(old.filename() != found.filename(), old.parent_path() != found.parent_path(), oldPath);
            };
            return *std::min_element(same.begin(), same.end(),
                                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        }
        if (const auto old = candidates(vanishedByOldKey, keyHeadAndSize(key), file.path, metadata); old.size() == 1)
            return old.front();
        const auto [first, last] = vanishedByFacts.equal_range({file.facts.size, file.facts.mtime});
        std::optional<std::string> byFacts;
        // Files of one size and time are told apart by what they hold.
        for (auto candidate = first; candidate != last; ++candidate)
            if (indexed.contains(candidate->second)) {
                if (!byFacts)
                    byFacts = candidate->second;
                if (sameReading(indexed.at(candidate->second), metadata)) {
                    byFacts = candidate->second;
                    break;
                }
            }
        if (byFacts)
            return byFacts;
        constexpr std::int64_t editBytes = 1 << 20;
        std::vector<std::string> edited = candidates(vanishedByTail, keyTail(key), file.path, metadata);
        std::erase_if(edited, [&](const std::string& oldPath) {
            return std::abs(indexed.at(oldPath).facts.size - file.facts.size) > editBytes;
        });
        if (edited.size() == 1)
            return edited.front();
        return std::nullopt;
    }

    /// The new files read: a vanished row of the same file takes its new
    /// name, any other is a new row.
    void readFresh(Writes& writes)
    {
        auto& move = writes.move;
        auto& formerName = writes.formerName;
        auto& insert = writes.insert;
        const auto moveRow = [&](const std::string& oldPath, const FoundFile& file, const MediaMetadata& metadata) {
            const IndexedRow& row = indexed.at(oldPath);
            formerName.bind(1, row.id).bind(2, fs::path(oldPath).filename().string()).run();
            formerName.reset();
            move.bind(1, oldPath).bind(2, file.path).bind(3, fs::path(file.path).filename().string());
            bindMetadata(move, 4, metadata);
            bindReading(move, 11, metadata, unreadable);
            move.bind(13, file.facts.size).bind(14, storedTime(file)).bind(15, civilSeconds(metadata)).run();
            move.reset();
            noteIdentity(writes, file.path);
            indexed.erase(oldPath);
            ++report.updated;
            step();
        };
        for (const FoundFile* file : fresh) {
            if (cancelled())
                break;
            const MediaMetadata metadata = readOrBlank(file->path, file->type, unreadable);
            if (vanished(*file)) {
                step();
                continue;
            }
            // The same file under another name, folder or disk.
            if (const auto oldPath = pairedRow(*file, metadata)) {
                moveRow(*oldPath, *file, metadata);
                continue;
            }
            insert.bind(1, Uuid::random().toString()).bind(2, file->path).bind(3, fs::path(file->path).filename().string());
            bindMetadata(insert, 4, metadata);
            bindReading(insert, 11, metadata, unreadable);
            insert.bind(13, file->facts.size).bind(14, storedTime(*file)).bind(15, civilSeconds(metadata)).run();
            insert.reset();
            noteIdentity(writes, file->path);
            ++report.added;
            step();
        }
    }

    /// The rows still not found: kept and marked unavailable under a folder
    /// that could not be listed whole, kept where the walk may have missed
    /// them, else removed. The folders that hold such rows are returned.
    std::set<fs::path> settleUnfound(Writes& writes)
    {
        auto& remove = writes.remove;
        auto& forget = writes.forget;
        auto& availability = writes.availability;
        // Files that moved while they were read: what looks gone may be where they went.
        const bool missedBefore = missed;
        std::set<fs::path> holding;
        for (const auto& [path, row] : indexed) {
            // Under a folder that could not be listed whole: kept as it is, marked unavailable.
            // The deepest such folder is the one said away.
            auto unlisted = listing.incomplete.end();
            for (auto f = listing.incomplete.begin(); f != listing.incomplete.end(); ++f)
                if (isUnder(path, *f) && (unlisted == listing.incomplete.end() || f->native().size() > unlisted->native().size()))
                    unlisted = f;
            // On its own disk away, or covered by another: kept as it is, marked unavailable.
            const bool diskAway = unlisted == listing.incomplete.end() && onItsDiskAway(row, path);
            if (unlisted != listing.incomplete.end() || diskAway) {
                holding.insert(diskAway ? fs::path(walkedOver(path)->first) : *unlisted);
                if (row.available) {
                    availability.bind(1, path).bind(2, false).run();
                    availability.reset();
                    ++marked;
                }
                continue;
            }
            // The very file found under another path (its folder chosen
            // twice): one item, which keeps the favourite of either. Not
            // while folders move: it may be a folder renamed and back.
            if (settled && !missedBefore)
                if (const auto twin = foundTwin(path)) {
                    writes.favorite.bind(1, *twin).bind(2, path).run();
                    writes.favorite.reset();
                    remove.bind(1, path).run();
                    remove.reset();
                    forget.bind(1, row.id).run();
                    forget.reset();
                    ++report.removed;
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
        return holding;
    }

    /// The path a file indexed under `path` is found under, when it is that
    /// very file seen through another path.
    std::optional<std::string> foundTwin(const std::string& path)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        if (!foundByInode) {
            foundByInode.emplace();
            for (const FoundFile& file : listing.files)
                foundByInode->emplace(std::make_pair(file.device, file.inode), file.path);
        }
        const auto it = foundByInode->find({static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino)});
        if (it == foundByInode->end() || it->second == path)
            return std::nullopt;
        return it->second;
    }

    /// Each folder's device and volume, as they are now, for the next rescan
    /// to tell an empty mount point from its disk.
    void noteDevices()
    {
        auto note = connection->prepare("INSERT OR REPLACE INTO folders (path, device, volume) VALUES (?1, ?2, ?3)");
        std::unordered_set<std::string> walkedNow;
        for (const WalkedFolder& folder : listing.walked) {
            walkedNow.insert(folder.path.native());
            if (underAway(folder.path.native()))
                continue;
            const auto noted = devices.find(folder.path.native());
            const auto notedVolume = notedVolumes.find(folder.path.native());
            const std::string& volume = volumes.at(folder.path.native());
            if (noted != devices.end() && noted->second == folder.device && notedVolume != notedVolumes.end()
                && notedVolume->second == volume)
                continue;
            note.bind(1, folder.path.native()).bind(2, folder.device).bind(3, volume).run();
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

    /// The difference written in one transaction.
    void write()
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
        for (const FoundFile* file : unnoted) {
            noteIdentity(writes, file->path);
            ++marked;
        }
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

    /// The rows kept in memory are those the index holds only when this rescan
    /// changed none and no other connection wrote meanwhile.
    void forgetRowsIfChanged()
    {
        if (!finished || report.added > 0 || report.updated > 0 || report.removed > 0 || marked > 0
            || dataVersion(*connection) != version)
            memory->rows.reset();
    }

    /// Thumbnails of items gone or changed go with them (and the cache is
    /// brought within its bound once a run): a rescan that found nothing
    /// new leaves the cache alone. The folders seen are the library's last.
    void publish()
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
};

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
