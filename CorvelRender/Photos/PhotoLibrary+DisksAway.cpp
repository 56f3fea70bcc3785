#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <map>
#include <set>

#include "CorvelRender/Photos/PhotoRescan.h"

// The disks a rescan finds away: a mount point left empty, another disk in
// a folder's place, a chosen folder emptied at once; and each folder's disk
// noted for the next rescan.

namespace corvel {

using namespace PhotoIndex;

/// A folder on another device than the one it was listed on, holding none
/// of the files indexed under it, is that device's mount point left empty
/// (or another disk in its place): the disk is away, its items are kept.
/// So is a chosen folder left empty whose device was never noted.
void PhotoLibrary::Rescan::findDisksAway()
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
    followReaders();
    tellCardsApart();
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
            return isUnder(file.path, folder.path) && file.row != nullptr;
        });
        if (holdsItems && !holdsOwnFiles)
            away.push_back(folder.path);
    }
    listing.incomplete.insert(listing.incomplete.end(), away.begin(), away.end());
}

void PhotoLibrary::Rescan::followReaders()
{
    for (const WalkedFolder& folder : listing.walked) {
        std::string& volume = volumes.at(folder.path.native());
        const auto noted = notedVolumes.find(folder.path.native());
        if (noted == notedVolumes.end() || namesItsDisk(volume, folder.device))
            continue;
        const std::string_view before = readerAndCard(noted->second).first;
        if (sameKindOfReader(volume, before, folder.device)) {
            volume = std::string(before);
            movedReaders.insert(folder.path.native());
        }
    }
}

void PhotoLibrary::Rescan::tellCardsApart()
{
    struct Reader {
        std::size_t found = 0;            // files found on the card in it now
        std::map<int, std::size_t> rows;  // each card's rows
        std::map<int, std::size_t> here;  // of them, found as they were noted
        std::map<int, std::size_t> taken; // of their places, holding other files
        std::set<int> noted;              // cards its folders were last seen on
        int highest = 1;
    };
    std::map<std::string, Reader, std::less<>> readers;
    for (const WalkedFolder& folder : listing.walked)
        if (const std::string& volume = volumes.at(folder.path.native());
            !namesItsDisk(volume, folder.device) || movedReaders.contains(folder.path.native()))
            readers.try_emplace(volume);
    if (readers.empty())
        return;
    const auto readerOf = [&](std::string_view volume) -> std::pair<Reader*, int> {
        const auto [reader, card] = readerAndCard(volume);
        const auto it = readers.find(reader);
        return {it == readers.end() ? nullptr : &it->second, card};
    };
    for (const auto& [path, row] : *memory->rows)
        if (const auto [reader, card] = readerOf(row.volume); reader != nullptr) {
            ++reader->rows[card];
            reader->highest = std::max(reader->highest, card);
        }
    for (const auto& [path, volume] : notedVolumes)
        if (const auto [reader, card] = readerOf(volume); reader != nullptr) {
            reader->noted.insert(card);
            reader->highest = std::max(reader->highest, card);
        }
    for (const FoundFile& file : listing.files) {
        const auto over = walkedOver(file.path);
        const auto it = over ? readers.find(over->second) : readers.end();
        if (it == readers.end())
            continue;
        Reader& reader = it->second;
        ++reader.found;
        // Its row's file as it was, or edited in place (its picture's end kept).
        const auto asNoted = [&](const IndexedRow& row) {
            return row.facts == file.facts
                   || (!row.contentKey.empty()
                       && (holdsContent(file.path, row.contentKey)
                           || (!keyTail(row.contentKey).empty()
                               && keyTail(keyOf(file.path)) == keyTail(row.contentKey))));
        };
        const auto count = [&](const IndexedRow& row, int card) {
            ++(asNoted(row) ? reader.here : reader.taken)[card];
        };
        if (file.row != nullptr)
            if (const auto [rowReader, card] = readerOf(file.row->second.volume); rowReader == &reader)
                count(file.row->second, card);
        // The rows of the reader's other cards kept aside from this place.
        for (const auto& [card, rows] : reader.rows)
            if (const auto aside = memory->rows->find(parkedPath(cardVolume(it->first, card), file.path));
                aside != memory->rows->end())
                count(aside->second, card);
    }
    for (auto& [volume, reader] : readers) {
        // Before any row: the card last seen there, else the first.
        int card = reader.noted.empty() ? 1 : *reader.noted.begin();
        if (!reader.rows.empty()) {
            const auto best = std::max_element(reader.here.begin(), reader.here.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            // Its files found as they were, but for some deleted (or a few
            // others shot beside them), or all its files that are left and
            // none other where its deleted ones were (a card back from the
            // camera, many deleted, new shots under new names): that card.
            // A file or two of one card found among another's many, some of
            // them in its files' places (a copy), does not make it that one.
            if (best != reader.here.end() && best->second > 0
                && (best->second * 10 >= reader.rows[best->first] || best->second * 2 >= reader.found
                    || !reader.taken.contains(best->first))) {
                card = best->first;
            } else {
                // (Nearly) none of the reader's indexed files here: another
                // card, the one last seen there if it has no rows yet (its
                // files all wait under names another card's rows hold), else a new one.
                const auto rowless = std::find_if(reader.noted.begin(), reader.noted.end(),
                                                  [&](int noted) { return !reader.rows.contains(noted); });
                card = rowless != reader.noted.end() ? *rowless : reader.highest + 1;
            }
        }
        for (auto& [path, folderVolume] : volumes)
            if (folderVolume == volume)
                folderVolume = cardVolume(volume, card);
    }
}

/// The deepest folder walked over the path, and where its files are now.
const std::pair<const std::string, std::string>* PhotoLibrary::Rescan::walkedOver(std::string_view path) const
{
    // Files come folder by folder: the last folder's answer is most often the one.
    const std::string_view parent = std::string_view(path).substr(0, path.rfind('/'));
    if (overFound != nullptr && parent == overParent)
        return overFound;
    const std::pair<const std::string, std::string>* found = nullptr;
    std::string folder(path);
    for (auto slash = folder.rfind('/'); slash != std::string::npos; slash = folder.rfind('/')) {
        folder.resize(slash == 0 ? 1 : slash);
        if (const auto it = volumes.find(folder); it != volumes.end()) {
            found = &*it;
            break;
        }
        if (slash == 0)
            break;
    }
    overParent = parent;
    overFound = found;
    return found;
}

/// A row noted on another disk or place than the one its folder is on
/// now: that disk is away (or covered), the row is kept.
bool PhotoLibrary::Rescan::onItsDiskAway(const IndexedRow& row, const std::string& path) const
{
    if (row.volume.empty())
        return false;
    const auto over = walkedOver(placeOf(path));
    return over && over->second != row.volume;
}

bool PhotoLibrary::Rescan::underAway(const std::string& path) const
{
    return std::any_of(away.begin(), away.end(), [&](const fs::path& f) { return isAtOrUnder(path, f); });
}

/// A row of a disk away (or of a folder that could not be listed whole)
/// waits for it: a copy of its file elsewhere is another item.
bool PhotoLibrary::Rescan::waitsForItsDisk(const std::string& path, const IndexedRow& row) const
{
    return onItsDiskAway(row, path)
           || std::any_of(listing.incomplete.begin(), listing.incomplete.end(),
                          [&](const fs::path& f) { return isUnder(placeOf(path), f); });
}

/// Each folder's device and volume, as they are now, for the next rescan
/// to tell an empty mount point from its disk.
void PhotoLibrary::Rescan::noteDevices()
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

} // namespace corvel
