#pragma once
// The photo library of a Linux desktop: one or more folders of photos and
// videos, indexed in an SQLite file of its own. Each item has a local
// identifier (a UUID) that lasts across rescans: an edited file keeps it, a
// renamed one too (same content; else same size and modification time, read
// again to tell such twins apart; else, edited and renamed at once, the same
// capture and picture's end); only a vanished file loses it. A rescan
// reads only the files whose size or modification time changed. A folder
// chosen through a symbolic link is followed; links inside it never are.
//
// Nothing is forgotten on a guess: an item is removed only when a complete
// listing of its folder, on its own disk, no longer holds it, or when its
// folder left the list. The items of a folder that cannot be listed whole (a
// disk away, a folder that cannot be read, an error in the middle of the
// walk, an entry gone between its listing and its look, a chosen folder
// whose whole content vanished at once) keep their rows, favourites
// included, marked unavailable until the folder comes back.
// Each item notes where it was found: the disk (its file system's own
// identity, not the device number of the moment) and the place in it
// mounted there, so that an empty mount point (a bind mount's too, on the
// same file system), another disk in its place or on its device node, leaves
// its rows unavailable, not removed; and its content's key
// (`PhotoIndex::contentKey`), by which a file found under another name,
// folder or disk is the item it was, favourite and all. A row of a disk away
// waits for that disk: a copy of its file elsewhere is another item, and so
// is another disk's file found in its place (another card of the same
// camera), the row kept aside until its disk is back there. A folder
// chosen twice (itself and through a link, or inside another) is listed
// once. Items indexed before their disk was noted fall back on each folder's
// noted device: a folder now on another one that holds none of its files is
// away. A walk that folders moved under is walked again.
//
// Thread-safe: queries and changes share one connection under a mutex; a
// rescan writes through its own connection and may run beside them. A rescan
// keeps the rows it leaves in memory for the next one, which reads them from
// the index again only when another connection (this object's own, another
// process's) changed it meanwhile, or when the rescan itself changed rows.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

class StoreConnection;

class PhotoLibrary {
public:
    struct Options {
        std::filesystem::path indexFile;                 ///< the SQLite index
        std::vector<std::filesystem::path> folders;      ///< the first receives saved copies
        std::filesystem::path thumbnailCache;            ///< disk cache of thumbnails
        std::filesystem::path privateFolder;             ///< previews and temporary exports (made 0700)
        /// Where a folder's files are (`volumeOf`); given, it stands in for
        /// the system's table of mounts.
        std::function<std::string(const std::filesystem::path& folder)> volumeOf;
    };
    /// The disk and the place in it that a folder's files are on, as the
    /// system's table of mounts says: its file system's UUID (else its kind,
    /// source and device) and the folder of that file system mounted there.
    static std::string volumeOf(const std::filesystem::path& folder);
    /// The identity a file system writes in its first sectors, read from a
    /// block device or an image of one, spelt as udev names it under
    /// /dev/disk/by-uuid: ext2/3/4 and XFS UUIDs, FAT and exFAT serial
    /// numbers, NTFS's; an ext file system whose UUID is zeros (which udev
    /// does not name) by the seed of its folders' hashes ("seed-…"). Empty
    /// for another kind, another identity of zeros, or a file that cannot be read.
    static std::string fileSystemIdentity(const std::filesystem::path& deviceOrImage);
    /// The folders of the settings' list, else the XDG Pictures folder; the
    /// index under the data folder, the cache under the cache folder, the
    /// private folder under $XDG_RUNTIME_DIR (else the cache folder).
    static Options defaultOptions(std::vector<std::filesystem::path> folders);

    struct ScanReport {
        std::size_t added = 0;
        std::size_t updated = 0;  ///< read again: changed size or time, or renamed
        std::size_t removed = 0;
        std::size_t unchanged = 0;
        /// Files that could not be read and were written to moments ago (a
        /// copy in progress): read again by the next rescan whatever their size.
        std::size_t growing = 0;
        friend bool operator==(const ScanReport&, const ScanReport&) = default;
    };

    /// What the last rescan saw of the folders.
    struct ScanFolders {
        /// Every folder listed, the chosen ones and all their subfolders (what a watch follows).
        std::vector<std::filesystem::path> listed;
        /// Folders that could not be listed whole and hold indexed items, or
        /// exist and cannot be read; their items were kept.
        std::vector<std::filesystem::path> unavailable;
        /// Chosen folders that do not exist (whether or not they hold items).
        std::vector<std::filesystem::path> missing;
        /// False when folders kept moving while they were walked: nothing was
        /// added or removed, and another rescan should follow.
        bool settled = true;
        friend bool operator==(const ScanFolders&, const ScanFolders&) = default;
    };

    /// Opens (creating) the index. Throws StoreError when it cannot.
    explicit PhotoLibrary(Options options);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    /// A copy: the folders may change meanwhile.
    Options options() const;
    /// The folders from now on; the next rescan brings the index up to them.
    void setFolders(std::vector<std::filesystem::path> folders);
    /// At least one folder is configured and can be listed.
    bool isReadable() const;

    /// A file written to less than this long ago that cannot be read is still being written.
    static constexpr std::int64_t stillNanoseconds = 3'000'000'000;

    /// Brings the index up to the folders' content. `progress` gets 0 … 1
    /// on the scanning thread; a set `cancel` stops before the next file
    /// (what was read so far is kept). Throws StoreError.
    ScanReport rescan(const std::function<void(double)>& progress = {},
                      const std::atomic<bool>* cancel = nullptr);
    /// What the last rescan of this object saw (nothing before the first).
    ScanFolders lastScanFolders() const;

    /// Items with these identifiers, in index order.
    std::vector<PhotoAsset> assets(std::span<const std::string> localIdentifiers) const;
    /// Items created in [start, end] (bounds included). `photosAndVideosSorted`:
    /// only photos and videos, oldest first; otherwise every kind, in index order.
    std::vector<PhotoAsset> assetsCreatedBetween(Date start, Date end, bool photosAndVideosSorted) const;
    /// The photos and videos whose date has no zone of its own (read in the
    /// computer's), read instead at `zoneOffset` seconds east of UTC, that
    /// then fall in [start, end]; oldest first, dated so, their source `placeZone`.
    std::vector<PhotoAsset> assetsOfCivilTimeBetween(Date start, Date end, int zoneOffset) const;
    /// Every photo and video, newest first, undated ones last (the picker's grid).
    std::vector<PhotoAsset> allAssets() const;
    std::size_t count() const;
    /// Items whose file is named so now, or was before a rename the library
    /// followed, in index order.
    std::vector<PhotoAsset> assetsNamed(const std::string& fileName) const;

    /// False when no item has the identifier.
    bool setFavorite(const std::string& localIdentifier, bool favorite);
    /// Indexes a file just written into a library folder, with the given date
    /// and location rather than what the file says; its new identifier.
    std::string addFile(const std::filesystem::path& path, std::optional<Date> creationDate,
                        std::optional<Coordinate> location);
    /// Moves the items' files to the desktop's trash and forgets them;
    /// identifiers naming no item are passed over. How many went.
    std::size_t moveToTrash(std::span<const std::string> localIdentifiers);

private:
    struct ScanMemory;
    /// One rescan's state and its steps (+Rescan).
    struct Rescan;

    Options options_;
    ScanFolders lastScan_;
    /// The rescans' connection and the rows the index held after the last
    /// rescan: an unchanged library is not read from the index again.
    std::mutex scanMemoryMutex_;
    std::unique_ptr<ScanMemory> scanMemory_;
    std::atomic<bool> prunedOnce_{false};
    mutable std::mutex mutex_;
    std::unique_ptr<StoreConnection> connection_;
};

} // namespace corvel
