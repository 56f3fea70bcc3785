#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Photos/PhotoRescan.h"

// The rows a rescan writes: files read again, moved under their new names,
// added; rows not found kept unavailable or removed.

namespace corvel {

using namespace PhotoIndex;

/// The changed files read again, in their rows.
void PhotoLibrary::Rescan::readChanged(Writes& writes)
{
    auto& update = writes.update;
    readInTurn(changed, true, [&](const FoundFile& file, const MediaMetadata& metadata) {
        if (vanished(file)) {
            step();
            return;
        }
        if (anotherShot(keptRow(file.path), file, metadata)) {
            const std::string id = keptRow(file.path).id;
            writes.remove.bind(1, file.path).run();
            writes.remove.reset();
            writes.forget.bind(1, id).run();
            writes.forget.reset();
            ++report.removed;
            insertRow(writes, file, metadata);
            return;
        }
        const std::int64_t time = storedTime(file);
        update.bind(1, file.path);
        bindMetadata(update, 2, metadata);
        bindReading(update, 9, metadata, unreadable);
        update.bind(11, file.facts.size).bind(12, time).bind(13, civilSeconds(metadata)).run();
        update.reset();
        keepRead(keptRow(file.path), file, time, metadata);
        noteIdentity(writes, file.path);
        ++report.updated;
        step();
    });
}

/// A file found in a row's place, of another capture and another picture
/// (a card emptied and filled again): another item, not that one edited.
bool PhotoLibrary::Rescan::anotherShot(const IndexedRow& row, const FoundFile& file, const MediaMetadata& metadata)
{
    if (!row.creationDate || !metadata.creationDate
        || std::abs(*row.creationDate - secondsSince1970(*metadata.creationDate)) < 1
        || keyTail(row.contentKey).empty())
        return false;
    const std::string_view tail = keyTail(keyOf(file.path));
    return !tail.empty() && tail != keyTail(row.contentKey);
}

/// A new row for the file, of a new identifier.
void PhotoLibrary::Rescan::insertRow(Writes& writes, const FoundFile& file, const MediaMetadata& metadata)
{
    auto& insert = writes.insert;
    const std::string id = Uuid::random().toString();
    const std::int64_t time = storedTime(file);
    auto [volume, key] = identityOf(writes, file.path);
    insert.bind(1, id).bind(2, file.path).bind(3, fs::path(file.path).filename().string());
    bindMetadata(insert, 4, metadata);
    bindReading(insert, 11, metadata, unreadable);
    insert.bind(13, file.facts.size).bind(14, time).bind(15, civilSeconds(metadata));
    insert.bind(16, volume).bind(17, key).run();
    insert.reset();
    IndexedRow& added = keptRow(file.path);
    added = IndexedRow{};
    added.id = id;
    keepRead(added, file, time, metadata);
    added.volume = std::move(volume);
    added.contentKey = std::move(key);
    ++report.added;
    step();
}

/// Where the file is found now and what it holds, noted in its row.
void PhotoLibrary::Rescan::noteIdentity(Writes& writes, const std::string& path)
{
    auto [volume, key] = identityOf(writes, path);
    IndexedRow& noted = keptRow(path);
    noted.volume = std::move(volume);
    noted.contentKey = std::move(key);
    writes.identity.bind(1, path).bind(2, noted.volume).bind(3, noted.contentKey).run();
    writes.identity.reset();
}

/// Where the file is found now (its volume) and what it holds (`distinctKey`).
std::pair<std::string, std::string> PhotoLibrary::Rescan::identityOf(Writes& writes, const std::string& path)
{
    const auto over = walkedOver(path);
    std::string key = distinctKey(writes, path);
    return {over ? over->second : std::string(), std::move(key)};
}

/// The file's key, with its whole content's digest when another row's
/// file has the same key (that one's noted too, when its file is there).
std::string PhotoLibrary::Rescan::distinctKey(Writes& writes, const std::string& path)
{
    const std::string key = keyOf(path);
    // A file of two parts or less is all in its key.
    if (key.empty() || keyTail(key).empty() || keySize(key) <= 2 * keyPart)
        return key;
    if (!alikeKeys) {
        alikeKeys.emplace();
        for (const auto& [rowPath, row] : *memory->rows)
            if (!row.contentKey.empty()) {
                AlikeKey& alike = (*alikeKeys)[std::string(keyBase(row.contentKey))];
                alike.rows.push_back(rowPath);
                if (keyWhole(row.contentKey).empty())
                    alike.plain.push_back(rowPath);
            }
    }
    AlikeKey& alike = (*alikeKeys)[key];
    const auto holdsKey = [&](const std::string& other) {
        const auto it = memory->rows->find(other);
        return other != path && it != memory->rows->end() && keyBase(it->second.contentKey) == key;
    };
    // Another row of this key: rows moved or changed since are let go as they are met.
    bool another = false;
    for (std::size_t i = 0; i < alike.rows.size() && !another;) {
        if (alike.rows[i] == path) {
            ++i;
        } else if (holdsKey(alike.rows[i])) {
            another = true;
        } else {
            alike.rows[i] = std::move(alike.rows.back());
            alike.rows.pop_back();
        }
    }
    if (!another) {
        alike.rows.push_back(path);
        alike.plain.push_back(path);
        return key;
    }
    // The rows noted before without their whole digest get it, once.
    for (const std::string& other : std::exchange(alike.plain, {})) {
        if (!holdsKey(other) || keyOf(other) != key || wholeOf(other).empty())
            continue;
        IndexedRow& row = keptRow(other);
        row.contentKey = key + "#" + wholeOf(other);
        writes.identity.bind(1, other).bind(2, row.volume).bind(3, row.contentKey).run();
        writes.identity.reset();
    }
    alike.rows.push_back(path);
    if (wholeOf(path).empty())
        return key;
    return key + "#" + wholeOf(path);
}

/// The row kept in memory for the next rescan, as this one writes it.
PhotoIndex::IndexedRow& PhotoLibrary::Rescan::keptRow(const std::string& path)
{
    return (*memory->rows)[path];
}

/// What a file's reading wrote in its row, in the row kept in memory.
void PhotoLibrary::Rescan::keepRead(IndexedRow& row, const FoundFile& file, std::int64_t time,
                                    const MediaMetadata& metadata)
{
    row.facts = FileFacts{file.facts.size, time};
    row.creationDate = metadata.creationDate ? std::optional<double>(secondsSince1970(*metadata.creationDate))
                                             : std::nullopt;
    row.width = metadata.pixelWidth;
    row.height = metadata.pixelHeight;
    row.available = true;
}

/// A new file whose bytes could not be read though it opens now (or is
/// gone again) was in a folder renamed away and back while it was read:
/// not known by its content, it could be taken for a new item beside the
/// row it is. It waits for the next rescan. One that is refused stays an
/// unreadable item.
bool PhotoLibrary::Rescan::readWhileAway(const FoundFile& file)
{
    if (!keyOf(file.path).empty())
        return false;
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
        ::close(fd);
    else if (errno != ENOENT && errno != ENOTDIR)
        return false;
    missed = true;
    return true;
}

/// The rows of disks away whose places files of other disks took, kept aside.
void PhotoLibrary::Rescan::parkRows(Writes& writes)
{
    for (const std::string& path : parked) {
        const auto it = memory->rows->find(path);
        if (it == memory->rows->end())
            continue;
        IndexedRow row = it->second;
        const std::string aside = parkedPath(row.volume, path);
        writes.park.bind(1, path).bind(2, aside).run();
        writes.park.reset();
        memory->rows->erase(path);
        keptRow(aside) = std::move(row);
    }
}

/// The new files read: a vanished row of the same file takes its new
/// name, any other is a new row.
void PhotoLibrary::Rescan::readFresh(Writes& writes)
{
    auto& move = writes.move;
    auto& formerName = writes.formerName;
    const auto moveRow = [&](const std::string& oldPath, const FoundFile& file, const MediaMetadata& metadata) {
        const IndexedRow& row = indexed.at(oldPath);
        formerName.bind(1, row.id).bind(2, fs::path(placeOf(oldPath)).filename().string()).run();
        formerName.reset();
        const std::int64_t time = storedTime(file);
        move.bind(1, oldPath).bind(2, file.path).bind(3, fs::path(file.path).filename().string());
        bindMetadata(move, 4, metadata);
        bindReading(move, 11, metadata, unreadable);
        move.bind(13, file.facts.size).bind(14, time).bind(15, civilSeconds(metadata)).run();
        move.reset();
        memory->rows->erase(oldPath);
        IndexedRow& moved = keptRow(file.path);
        moved.id = row.id;
        keepRead(moved, file, time, metadata);
        noteIdentity(writes, file.path);
        indexed.erase(oldPath);
        ++report.updated;
        step();
    };
    readInTurn(fresh, true, [&](const FoundFile& file, const MediaMetadata& metadata) {
        if (vanished(file) || readWhileAway(file)) {
            step();
            return;
        }
        // The same file under another name, folder or disk.
        if (const auto oldPath = pairedRow(file, metadata)) {
            moveRow(*oldPath, file, metadata);
            return;
        }
        insertRow(writes, file, metadata);
    });
}

/// The rows still not found: kept and marked unavailable under a folder
/// that could not be listed whole, kept where the walk may have missed
/// them, else removed. The folders that hold such rows are returned.
namespace {

// Whether a folder over `path`, up to the chosen folder `root` that holds
// it, changed since `since`: a file found missing under it may have been in
// a folder renamed away and back while the walk went by.
bool foldersChangedSince(const fs::path& path, const fs::path& root, std::int64_t since)
{
    for (fs::path folder = path.parent_path(); !folder.empty() && isAtOrUnder(folder.native(), root);
         folder = folder.parent_path()) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0)
            continue;
        if (static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec >= since)
            return true;
    }
    return false;
}

} // namespace

std::set<fs::path> PhotoLibrary::Rescan::settleUnfound(Writes& writes)
{
    auto& remove = writes.remove;
    auto& forget = writes.forget;
    auto& availability = writes.availability;
    // Files that moved while they were read: what looks gone may be where they went.
    const bool missedBefore = missed;
    std::set<fs::path> holding;
    for (const auto& [path, row] : indexed) {
        const std::string_view place = placeOf(path);
        // Under a folder that could not be listed whole: kept as it is, marked unavailable.
        // The deepest such folder is the one said away.
        auto unlisted = listing.incomplete.end();
        for (auto f = listing.incomplete.begin(); f != listing.incomplete.end(); ++f)
            if (isUnder(place, *f) && (unlisted == listing.incomplete.end() || f->native().size() > unlisted->native().size()))
                unlisted = f;
        // On its own disk away, or covered by another: kept as it is, marked unavailable.
        const bool diskAway = unlisted == listing.incomplete.end() && onItsDiskAway(row, path);
        if (unlisted != listing.incomplete.end() || diskAway) {
            holding.insert(diskAway ? fs::path(walkedOver(place)->first) : *unlisted);
            if (row.available) {
                availability.bind(1, path).bind(2, false).run();
                availability.reset();
                keptRow(path).available = false;
            }
            continue;
        }
        // The very file found under another path (its folder chosen
        // twice): one item, which keeps the favourite of either. Not
        // while folders move: it may be a folder renamed and back.
        // (A row kept aside is not its place's file.)
        const auto root = std::find_if(options.folders.begin(), options.folders.end(),
                                       [&](const fs::path& f) { return isUnder(path, f.lexically_normal()); });
        const bool moving = root != options.folders.end()
            && foldersChangedSince(fs::path(path), root->lexically_normal(), walkBegan);
        if (settled && !missedBefore && !moving)
            if (const auto twin = foundTwin(path)) {
                writes.favorite.bind(1, *twin).bind(2, path).run();
                writes.favorite.reset();
                remove.bind(1, path).run();
                remove.reset();
                forget.bind(1, row.id).run();
                forget.reset();
                memory->rows->erase(path);
                ++report.removed;
                continue;
            }
        // A file still at its place in a chosen folder was missed by the walk, not removed.
        const bool chosen = std::any_of(options.folders.begin(), options.folders.end(),
                                        [&](const fs::path& f) { return isUnder(path, f.lexically_normal()); });
        if (!settled || missedBefore || moving || (chosen && regularFileFacts(path))) {
            missed = true;
            continue;
        }
        remove.bind(1, path).run();
        remove.reset();
        forget.bind(1, row.id).run();
        forget.reset();
        memory->rows->erase(path);
        ++report.removed;
    }
    for (const std::string& path : backAgain) {
        availability.bind(1, path).bind(2, true).run();
        availability.reset();
        keptRow(path).available = true;
    }
    return holding;
}

/// The path a file indexed under `path` is found under, when it is that
/// very file seen through another path.
std::optional<std::string> PhotoLibrary::Rescan::foundTwin(const std::string& path)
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

} // namespace corvel
