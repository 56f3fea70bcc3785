#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "CorvelRender/Photos/PhotoRescan.h"

// What a file found was: the row at its path, a vanished row of its content,
// of its size and time, or of its picture's end, or none (a new item).

namespace corvel {

using namespace PhotoIndex;

namespace {

/// Where a row of that key and whole digest is found among the vanished.
std::string alikeKey(std::string_view base, std::string_view whole)
{
    std::string key(base);
    key += '\0';
    key += whole;
    return key;
}

bool sameReading(const IndexedRow& row, const MediaMetadata& metadata)
{
    const std::optional<double> date =
        metadata.creationDate ? std::optional<double>(secondsSince1970(*metadata.creationDate)) : std::nullopt;
    const bool sameDate = date.has_value() == row.creationDate.has_value()
                          && (!date || std::abs(*date - *row.creationDate) < 1e-6);
    return sameDate && row.width == metadata.pixelWidth && row.height == metadata.pixelHeight;
}

} // namespace

const std::string& PhotoLibrary::Rescan::keyOf(const std::string& path)
{
    auto it = keys.find(path);
    if (it == keys.end())
        it = keys.emplace(path, contentKey(path)).first;
    return it->second;
}

const std::string& PhotoLibrary::Rescan::wholeOf(const std::string& path)
{
    auto it = wholes.find(path);
    if (it == wholes.end())
        it = wholes.emplace(path, wholeDigest(path)).first;
    return it->second;
}

/// The file holds the content noted by `key`, of this version or an older one.
bool PhotoLibrary::Rescan::holdsContent(const std::string& path, const std::string& key)
{
    const std::string& held = keyOf(path);
    if (!isWholeKey(key))
        return keyHeadAndSize(held) == key;
    return held == keyBase(key) && (keyWhole(key).empty() || wholeOf(path) == keyWhole(key));
}

/// A row read without its library, of the file's size, while that library
/// is still missing: nothing to read again until it is installed.
bool PhotoLibrary::Rescan::stillAwaitingLibrary(const IndexedRow& row, const FoundFile& file)
{
    if (row.facts.mtime != awaitingLibrary || row.facts.size != file.facts.size)
        return false;
    std::optional<bool>& there = file.type == PhotoMediaType::video ? ffmpegThere : heifThere;
    if (!there)
        there = MediaMetadataReader::libraryInstalled(file.type);
    return !*there;
}

/// Changed files are read again under their identifier; new ones wait
/// until the vanished ones are known, since a rename shows as both.
void PhotoLibrary::Rescan::sortFound()
{
    const auto& known = *memory->rows;
    std::size_t matched = 0;
    for (const FoundFile& file : listing.files) {
        const auto* it = file.row;
        if (it == nullptr) {
            fresh.push_back(&file);
            continue;
        }
        // Found where a row of another disk was: that row's file only
        // when it holds what the row's did. Else it is another card's
        // (of the same camera, or the same card emptied and filled again),
        // an item of its own: the row moves aside for it, kept for its disk.
        const bool otherPlace = onItsDiskAway(it->second, file.path);
        if (otherPlace && !it->second.contentKey.empty() && !holdsContent(file.path, it->second.contentKey)) {
            parked.push_back(file.path);
            fresh.push_back(&file);
            continue;
        }
        if (it->second.volume.empty() || !isWholeKey(it->second.contentKey) || otherPlace)
            unnoted.push_back(&file);
        ++matched;
        if (it->second.facts == file.facts || stillAwaitingLibrary(it->second, file))
            ++report.unchanged;
        else
            changed.push_back(&file);
        if (!it->second.available)
            backAgain.push_back(it->first);
    }
    std::sort(parked.begin(), parked.end());
    // The rows not found where they were: gone, renamed, or in a folder that
    // could not be listed whole (most rescans have none).
    if (matched < known.size()) {
        std::unordered_set<std::string_view> found;
        for (const FoundFile& file : listing.files)
            if (file.row != nullptr)
                found.insert(file.path);
        for (const std::string& path : parked)
            found.erase(path);
        for (const auto& [path, row] : known)
            if (!found.contains(path))
                indexed.emplace(std::binary_search(parked.begin(), parked.end(), path) ? parkedPath(row.volume, path)
                                                                                        : path,
                                row);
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
}

/// What is left in `indexed` is not where it was: gone, renamed, or in a
/// folder that could not be listed whole. A new file of the same size and
/// time may be one of them under its new name.
void PhotoLibrary::Rescan::pairVanished()
{
    for (const auto& [path, row] : indexed) {
        if (isWholeKey(row.contentKey)) {
            // Alike shots share their key: those noted with their whole
            // digest are found by it, so that pairing many of them stays
            // a lookup per file rather than a walk over all of them.
            if (const auto whole = keyWhole(row.contentKey); !whole.empty())
                vanishedByKeyAndWhole.emplace(alikeKey(keyBase(row.contentKey), whole), path);
            else
                vanishedByKey.emplace(keyBase(row.contentKey), path);
            if (const auto tail = keyTail(row.contentKey); !tail.empty())
                vanishedByTail.emplace(tail, path);
        } else if (!row.contentKey.empty()) {
            vanishedByOldKey.emplace(row.contentKey, path);
        }
        if (!waitsForItsDisk(path, row))
            vanishedByFacts.emplace(std::make_pair(row.facts.size, row.facts.mtime), path);
        if (row.creationDate)
            vanishedByCapture.emplace(*row.creationDate, path);
    }
}

/// Whether the file found at `path` may be the vanished row at `oldPath`:
/// it is still unpaired, and a row that waits for its disk is taken only
/// by a file found on that disk.
bool PhotoLibrary::Rescan::mayTake(const std::string& oldPath, const std::string& path) const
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
void PhotoLibrary::Rescan::holdBackWhileMoving()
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

/// The vanished rows of `map` under `key` the file may be, of the
/// same reading (capture time and size in pixels) as the file.
std::vector<std::string> PhotoLibrary::Rescan::candidates(std::multimap<std::string, std::string>& map,
                                                         std::string_view key, const std::string& path,
                                                         const MediaMetadata& metadata)
{
    std::vector<std::string> found;
    if (key.empty())
        return found;
    auto [it, last] = map.equal_range(std::string(key));
    while (it != last) {
        // A row paired already is no one's any more: dropped once, not
        // walked again for every later file of its key.
        if (!indexed.contains(it->second)) {
            it = map.erase(it);
            continue;
        }
        if (mayTake(it->second, path) && sameReading(indexed.at(it->second), metadata))
            found.push_back(it->second);
        ++it;
    }
    return found;
}

/// The vanished row the new file is, if any: the same content (of rows
/// that are that very content, the one of its name, else of its
/// folder); else the only row of the same head and size noted by an
/// older version; else one of the same size and time whose content is
/// not known to be another; else the only one
/// whose picture ends alike, of the same capture, a few tags added or
/// taken away (an edit by another program, then a rename); else, of a
/// TIFF, the only one of the same capture and about its size (such an edit).
std::optional<std::string> PhotoLibrary::Rescan::pairedRow(const FoundFile& file, const MediaMetadata& metadata)
{
    const std::string& key = keyOf(file.path);
    // Of shots alike but for their middle, only the one of this very content
    // (or one noted without its whole digest).
    std::vector<std::string> same = candidates(vanishedByKey, key, file.path, metadata);
    if (!key.empty()) {
        const std::string prefix = alikeKey(key, {});
        const auto first = vanishedByKeyAndWhole.lower_bound(prefix);
        if (first != vanishedByKeyAndWhole.end() && first->first.starts_with(prefix)) {
            std::vector<std::string> whole =
                candidates(vanishedByKeyAndWhole, alikeKey(key, wholeOf(file.path)), file.path, metadata);
            same.insert(same.end(), whole.begin(), whole.end());
        }
    }
    if (!same.empty()) {
        const fs::path found(file.path);
        const auto rank = [&](const std::string& oldPath) {
            const fs::path old(placeOf(oldPath));
            return std::make_tuple(old.filename() != found.filename(), old.parent_path() != found.parent_path(), oldPath);
        };
        return *std::min_element(same.begin(), same.end(),
                                 [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    }
    if (const auto old = candidates(vanishedByOldKey, keyHeadAndSize(key), file.path, metadata); old.size() == 1)
        return old.front();
    const auto [first, last] = vanishedByFacts.equal_range({file.facts.size, file.facts.mtime});
    std::optional<std::string> byFacts;
    // Files of one size and time are told apart by what they hold; a row
    // whose content is known to be another is not this file.
    for (auto candidate = first; candidate != last; ++candidate)
        if (indexed.contains(candidate->second)
            && (key.empty() || indexed.at(candidate->second).contentKey.empty()
                || holdsContent(file.path, indexed.at(candidate->second).contentKey))) {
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
    // A picture whose end is its alike shots' too (a whole digest noted) is
    // not told from them by its end.
    std::erase_if(edited, [&](const std::string& oldPath) {
        const IndexedRow& row = indexed.at(oldPath);
        return std::abs(row.facts.size - file.facts.size) > editBytes || !keyWhole(row.contentKey).empty();
    });
    if (edited.size() == 1)
        return edited.front();
    if (!edited.empty() || !metadata.creationDate || !MediaMetadataReader::isTiffName(file.path))
        return std::nullopt;
    // Else, of a TIFF (a DNG too), the only one of the same capture (its
    // instant known) and size in pixels, of about its size: a tag's edit
    // writes such a file again whole (its parts move, its ends too). A JPEG
    // encoded anew keeps its capture, but is another picture.
    const double at = secondsSince1970(*metadata.creationDate);
    std::optional<std::string> captured;
    for (auto it = vanishedByCapture.lower_bound(at - 1e-6); it != vanishedByCapture.end() && it->first <= at + 1e-6;
         ++it) {
        const auto row = indexed.find(it->second);
        if (row == indexed.end() || !mayTake(it->second, file.path) || !sameReading(row->second, metadata)
            || std::abs(row->second.facts.size - file.facts.size) > editBytes
            || !keyWhole(row->second.contentKey).empty())
            continue;
        if (captured)
            return std::nullopt;
        captured = it->second;
    }
    return captured;
}

} // namespace corvel
