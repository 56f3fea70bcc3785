#pragma once
// One rescan of the photo library: its state and its steps, in `rescan`'s
// order the algorithm. The run and its writing are in +Rescan, the disks
// away in +DisksAway, the pairing of files with the rows they were in
// +Pairing, the files read on the cores in +Reading, the rows read, moved,
// kept or removed in +Rows.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CorvelRender/Photos/PhotoIndex.h"

namespace corvel {

namespace PhotoIndex {

inline bool isUnder(std::string_view path, const fs::path& folder)
{
    const std::string& prefix = folder.native();
    if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return prefix.back() == '/' || path[prefix.size()] == '/';
}

inline bool isAtOrUnder(std::string_view path, const fs::path& folder)
{
    return path == folder.native() || isUnder(path, folder);
}

} // namespace PhotoIndex

struct PhotoLibrary::Rescan {
    using FoundFile = PhotoIndex::FoundFile;
    using IndexedRow = PhotoIndex::IndexedRow;
    using Listing = PhotoIndex::Listing;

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
        StoreStatement park;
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
    // The walked folders of a card of no identity read now through another
    // reader than when last seen: their volume is that reader's (`followReaders`).
    std::unordered_set<std::string> movedReaders;
    // `walkedOver`'s last answer (of the folder of the last file asked about).
    mutable std::string overParent;
    mutable const std::pair<const std::string, std::string>* overFound = nullptr;
    // Where files were found in the place of a row of another disk's other
    // content (sorted): that row's disk is away, and the row is kept aside
    // (`parkedPath`), as it is in `indexed`.
    std::vector<std::string> parked;
    // Rows found whose volume or content key is not noted yet.
    std::vector<const FoundFile*> unnoted;
    std::unordered_map<std::string, std::string> keys; // content keys read in this rescan, by path
    std::unordered_map<std::string, std::string> wholes; // whole contents' digests read in this rescan, by path
    // The rows of each key (`keyBase`), once a key is noted, and those of
    // them noted without their whole digest.
    struct AlikeKey {
        std::vector<std::string> rows;
        std::vector<std::string> plain;
    };
    std::optional<std::unordered_map<std::string, AlikeKey>> alikeKeys;
    std::vector<fs::path> away;
    std::vector<const FoundFile*> changed;
    std::vector<const FoundFile*> fresh;
    std::vector<std::string> backAgain;
    std::optional<std::map<std::pair<std::int64_t, std::int64_t>, std::string>> foundByInode;
    std::unordered_map<std::string, IndexedRow> indexed;
    std::multimap<std::pair<std::int64_t, std::int64_t>, std::string> vanishedByFacts;
    std::multimap<std::string, std::string> vanishedByKey;    // whole keys noted without their whole digest
    std::multimap<std::string, std::string> vanishedByKeyAndWhole; // whole keys with it, by key and digest
    std::multimap<std::string, std::string> vanishedByOldKey; // keys noted before the tail was
    std::multimap<std::string, std::string> vanishedByTail;
    std::multimap<double, std::string> vanishedByCapture; // by capture instant, when known
    std::size_t work = 0;
    std::size_t done = 0;
    std::string unreadable;
    bool libraryMissing = false; ///< why `unreadable`: a library not installed
    // Whether the libraries images and videos are read with are installed, once asked.
    std::optional<bool> heifThere;
    std::optional<bool> ffmpegThere;
    // A file gone between the walk and its reading moved with its folder: it
    // is left as it is until a rescan finds it where it went.
    bool missed = false;
    std::int64_t now = 0;
    // When the walk began (nanoseconds since 1970): a folder over a row
    // that changed since may have been renamed and back while it was walked.
    std::int64_t walkBegan = 0;
    ScanFolders seen;
    bool finished = false;

    bool cancelled() const { return cancel != nullptr && cancel->load(); }

    // The run (+Rescan).
    /// Taken for this rescan; a rescan beside it opens its own.
    void takeMemory();
    /// Given back for the next rescan when this one ends without an error.
    void keep();
    /// The index's rows, read again only when another connection changed them
    /// (by a thread of their own while the folders are walked), then each file
    /// found paired with the row at its path. A walk that folders moved under
    /// is walked again; one still disturbed after that adds and removes
    /// nothing (the next rescan will). False: cancelled.
    bool listFolders();
    void step();
    bool vanished(const FoundFile& file);
    // A file that cannot be read while it is still being written is noted
    // with no time, so that the next rescan reads it again; one read without
    // its library, as awaiting it.
    std::int64_t storedTime(const FoundFile& file);
    /// A row read without its library, of the file's size, while that library is still missing.
    bool stillAwaitingLibrary(const IndexedRow& row, const FoundFile& file);
    /// The difference written in one transaction.
    void write();
    /// The rows kept in memory follow this rescan's writes; they are those
    /// the index holds unless another connection wrote meanwhile.
    void forgetRowsIfChanged();
    /// Thumbnails of items gone or changed go with them (and the cache is
    /// brought within its bound once a run): a rescan that found nothing
    /// new leaves the cache alone. The folders seen are the library's last.
    void publish();

    // The disks away (+DisksAway).
    /// A folder on another device than the one it was listed on, holding none
    /// of the files indexed under it, is that device's mount point left empty
    /// (or another disk in its place): the disk is away, its items are kept.
    /// So is a chosen folder whose whole content vanished at once, nothing
    /// in its place (a share not mounted yet over it).
    void findDisksAway();
    /// The cards of no identity of their own (`namesItsDisk`) each told by
    /// the files found on it: the card whose indexed files are found here,
    /// else, when the rows of that reader are (nearly) none of them here,
    /// another card, whose rows are its own; the first card's are kept
    /// unavailable while it is away.
    void tellCardsApart();
    /// A card of no identity back in its folder through another reader (a
    /// reader's device node names its cards): its folders keep the reader
    /// they were last seen through, so that its rows are told as that one's.
    void followReaders();
    /// The deepest folder walked over the path, and where its files are now.
    const std::pair<const std::string, std::string>* walkedOver(std::string_view path) const;
    /// A row noted on another disk or place than the one its folder is on
    /// now (its place, for a row kept aside): that disk is away (or
    /// covered), the row is kept.
    bool onItsDiskAway(const IndexedRow& row, const std::string& path) const;
    bool underAway(const std::string& path) const;
    /// A row of a disk away (or of a folder that could not be listed whole)
    /// waits for it: a copy of its file elsewhere is another item.
    bool waitsForItsDisk(const std::string& path, const IndexedRow& row) const;
    /// Each folder's device and volume, as they are now, for the next rescan
    /// to tell an empty mount point from its disk.
    void noteDevices();

    // What a file found was (+Pairing).
    const std::string& keyOf(const std::string& path);
    const std::string& wholeOf(const std::string& path);
    /// The file holds the content noted by `key`, of this version or an older one.
    bool holdsContent(const std::string& path, const std::string& key);
    /// Changed files are read again under their identifier; new ones wait
    /// until the vanished ones are known, since a rename shows as both.
    void sortFound();
    /// What is left in `indexed` is not where it was: gone, renamed, or in a
    /// folder that could not be listed whole. A new file of the same size and
    /// time may be one of them under its new name.
    void pairVanished();
    /// Whether the file found at `path` may be the vanished row at `oldPath`:
    /// it is still unpaired, and a row that waits for its disk is taken only
    /// by a file found on that disk.
    bool mayTake(const std::string& oldPath, const std::string& path) const;
    /// A file that may be one already found, seen under a second name, is
    /// not taken for new while folders move; others are (a copy going on).
    void holdBackWhileMoving();
    /// The vanished rows of `map` under `key` the file may be, of the
    /// same reading (capture time and size in pixels) as the file.
    std::vector<std::string> candidates(std::multimap<std::string, std::string>& map, std::string_view key,
                                        const std::string& path, const MediaMetadata& metadata);
    /// The vanished row the new file is, if any: the same content (of rows
    /// that are that very content, the one of its name, else of its
    /// folder); else the only row of the same head and size noted by an
    /// older version; else one of the same size and time whose content is
    /// not known to be another; else the only one
    /// whose picture ends alike, of the same capture, a few tags added or
    /// taken away (an edit by another program, then a rename); else, of a
    /// TIFF, the only one of the same capture and about its size (such an
    /// edit writes it again whole).
    std::optional<std::string> pairedRow(const FoundFile& file, const MediaMetadata& metadata);

    // The files read (+Reading).
    /// The files read a chunk at a time on the cores this process may use
    /// (their metadata when `withMetadata`, their content keys, kept in
    /// `keys`), then handed in their order to `use`, `unreadable` said for
    /// each. Stops when cancelled.
    void readInTurn(const std::vector<const FoundFile*>& files, bool withMetadata,
                    const std::function<void(const FoundFile&, const MediaMetadata&)>& use);

    // The rows written (+Rows).
    /// The changed files read again, in their rows.
    void readChanged(Writes& writes);
    /// A file found in a row's place, of another capture and another
    /// picture (a card emptied and filled again): another item, not that
    /// one edited.
    bool anotherShot(const IndexedRow& row, const FoundFile& file, const MediaMetadata& metadata);
    /// A new row for the file, of a new identifier.
    void insertRow(Writes& writes, const FoundFile& file, const MediaMetadata& metadata);
    /// Where the file is found now and what it holds, noted in its row.
    void noteIdentity(Writes& writes, const std::string& path);
    /// Where the file is found now (its volume) and what it holds (`distinctKey`).
    std::pair<std::string, std::string> identityOf(Writes& writes, const std::string& path);
    /// The file's key, with its whole content's digest when another row's
    /// file has the same key (that one's noted too, when its file is there).
    std::string distinctKey(Writes& writes, const std::string& path);
    /// The row kept in memory for the next rescan, as this one writes it.
    IndexedRow& keptRow(const std::string& path);
    /// What a file's reading wrote in its row, in the row kept in memory.
    void keepRead(IndexedRow& row, const FoundFile& file, std::int64_t time, const MediaMetadata& metadata);
    /// A new file whose bytes could not be read though it opens now (or is
    /// gone again) was in a folder renamed away and back while it was read:
    /// it waits for the next rescan. One that is refused stays an item.
    bool readWhileAway(const FoundFile& file);
    /// The rows of disks away whose places files of other disks took, kept
    /// aside (`parked`) before those files are written.
    void parkRows(Writes& writes);
    /// The new files read: a vanished row of the same file takes its new
    /// name, any other is a new row.
    void readFresh(Writes& writes);
    /// The rows still not found: kept and marked unavailable under a folder
    /// that could not be listed whole, kept where the walk may have missed
    /// them, else removed. The folders that hold such rows are returned.
    std::set<fs::path> settleUnfound(Writes& writes);
    /// The path a file indexed under `path` is found under, when it is that
    /// very file seen through another path.
    std::optional<std::string> foundTwin(const std::string& path);
};

} // namespace corvel
