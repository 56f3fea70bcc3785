#pragma once
// What the photo library's files share: the index's rows and how a file is
// read into one, and the walk of the folders the rescan compares them with.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

namespace fs = std::filesystem;

namespace PhotoIndex {

constexpr const char* insertItem =
    "INSERT INTO items (id, path, file_name, media_type, width, height, duration, creation_date,"
    " latitude, longitude, date_source, unreadable, size, mtime, civil_date)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

/// `insertItem` with where the file was found and its content's key (`PhotoIndex::contentKey`).
constexpr const char* insertNotedItem =
    "INSERT INTO items (id, path, file_name, media_type, width, height, duration, creation_date,"
    " latitude, longitude, date_source, unreadable, size, mtime, civil_date, volume, content_key)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

std::unique_ptr<StoreConnection> openIndex(const fs::path& file);

struct FileFacts {
    std::int64_t size = 0;
    std::int64_t mtime = 0; ///< nanoseconds since 1970
    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

std::optional<FileFacts> regularFileFacts(const fs::path& path);

struct IndexedRow;
class IndexedRows;

struct FoundFile {
    /// A string: a path splits itself into parts as it is made, and most files found are only compared.
    std::string path;
    FileFacts facts;
    PhotoMediaType type;
    std::int64_t inode = 0;
    std::int64_t device = 0;
    /// The index's row at its path, if any (looked up by the core that listed it), until the rescan writes.
    const std::pair<const std::string, IndexedRow>* row = nullptr;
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
    std::string realPath; ///< its path with the links to the chosen folder resolved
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

/// The cores this process may run on (taskset's too), at most eight.
unsigned usableCores();

/// `look(i)` for each i in [0, count), shared out in runs among the cores the
/// process may use, a core for every `least` items at most (a thread costs
/// more than a few looks).
template <class Look>
void onTheCores(std::size_t count, std::size_t least, const Look& look)
{
    const std::size_t cores = std::min<std::size_t>(usableCores(), 1 + count / least);
    const std::size_t share = (count + cores - 1) / cores;
    const auto run = [&](std::size_t from) {
        for (std::size_t i = from; i < std::min(count, from + share); ++i)
            look(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t c = 1; c < cores; ++c)
        helpers.emplace_back(run, c * share);
    run(0);
}

/// Each folder listed whole by one of the cores, the listing put together
/// in the order of a walk on one.
/// Each file's row is looked up in `known` as it is found.
Listing listFiles(const std::vector<fs::path>& folders, const std::atomic<bool>* cancel, const IndexedRows& known);
std::vector<fs::path> disturbedFolders(const Listing& listing);

struct IndexedRow {
    std::string id;
    FileFacts facts;
    std::optional<double> creationDate;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool available = true;
    std::string volume;     ///< where it was last found (`MountTable::volumeOf`); empty before that was noted
    std::string contentKey; ///< `contentKey` of its file; empty before that was noted
};

/// The index's rows by path. A row stays where it is while others come and
/// go (a file found points at its row). The rows lie in blocks, each with its
/// path's hash, and are found through an open table of those hashes: a large
/// index is read, looked up and let go with few allocations and fewer cache
/// misses than a node a row, and parts read apart are put together without
/// moving a row.
class IndexedRows {
    struct Slot {
        std::size_t hash = 0;
        std::optional<std::pair<const std::string, IndexedRow>> row;
    };
    static constexpr std::size_t blockRows = 256;
    using Blocks = std::vector<std::unique_ptr<Slot[]>>;

public:
    using value_type = std::pair<const std::string, IndexedRow>;

    /// Over the rows in the order they came, the slots of rows gone skipped.
    template <bool isConst>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IndexedRows::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<isConst, const value_type&, value_type&>;
        using pointer = std::conditional_t<isConst, const value_type*, value_type*>;

        Iterator() = default;
        Iterator(const Blocks* blocks, std::size_t slot, std::size_t end) : blocks_(blocks), slot_(slot), end_(end)
        {
            skipGone();
        }
        /// A mutable one is a constant one too.
        operator Iterator<true>() const { return Iterator<true>(blocks_, slot_, end_); }

        reference operator*() const { return *at().row; }
        pointer operator->() const { return &*at().row; }
        Iterator& operator++()
        {
            ++slot_;
            skipGone();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.slot_ == b.slot_; }

    private:
        Slot& at() const { return (*blocks_)[slot_ / blockRows][slot_ % blockRows]; }
        void skipGone()
        {
            while (slot_ < end_ && !at().row)
                ++slot_;
        }
        const Blocks* blocks_ = nullptr;
        std::size_t slot_ = 0;
        std::size_t end_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    IndexedRows() = default;
    /// The rows taken whole; the one they were taken from is left empty.
    IndexedRows(IndexedRows&& other) noexcept { *this = std::move(other); }
    IndexedRows& operator=(IndexedRows&& other) noexcept;
    IndexedRows(const IndexedRows&) = delete;
    IndexedRows& operator=(const IndexedRows&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Room for `count` rows in the table, none rehashed until then.
    void reserve(std::size_t count);
    void clear();

    iterator begin() { return {&blocks_, 0, used_}; }
    iterator end() { return {&blocks_, used_, used_}; }
    const_iterator begin() const { return {&blocks_, 0, used_}; }
    const_iterator end() const { return {&blocks_, used_, used_}; }

    iterator find(std::string_view path);
    const_iterator find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path) != end(); }
    /// Nothing is replaced: a row already at the path stays, and is the one returned.
    std::pair<iterator, bool> emplace(std::string path, IndexedRow row);
    /// The row at the path, a blank one made there if there was none.
    IndexedRow& operator[](const std::string& path);
    std::size_t erase(std::string_view path);
    /// The rows of `other` joined to these, in their blocks, none moved; one
    /// at a path these hold already is dropped.
    void merge(IndexedRows&& other);

private:
    // A table entry: the slot of a row, and the high bits of its hash.
    struct Entry {
        std::uint32_t tag = 0;
        std::uint32_t slot = noSlot;
    };
    static constexpr std::uint32_t noSlot = 0xFFFFFFFF;
    static constexpr std::uint32_t erased = 0xFFFFFFFE;

    static std::uint32_t tagOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    Slot& slotAt(std::size_t slot) const { return blocks_[slot / blockRows][slot % blockRows]; }
    /// The table's entry of the row at the path, if any.
    std::optional<std::size_t> entryOf(std::string_view path, std::size_t hash) const;
    /// The slot of the row at the path; `used_` (the end) if there is none.
    std::size_t slotOf(std::string_view path) const;
    /// A slot for a new row: one let go, else the next one.
    std::size_t freeSlot();
    /// The table made again for `capacity` entries (a power of two), erased entries left out.
    void rehash(std::size_t capacity);
    /// The row in `slot` (whose hash is set) entered in the table.
    void enter(std::size_t slot);

    Blocks blocks_;
    std::vector<Entry> table_;
    std::vector<std::uint32_t> gone_; ///< slots of rows erased, or left empty by a merge
    std::size_t used_ = 0;            ///< slots handed out, the last block's unused ones not counted
    std::size_t size_ = 0;
    std::size_t erasedEntries_ = 0;
};

/// The kernel's table of mounts, read once for a rescan.
struct MountTable {
    struct Mount {
        std::int64_t device = 0;
        std::string root;  ///< the folder of its file system mounted here ("/" for the whole)
        std::string point; ///< where
        std::string type;
        std::string source;
    };
    std::vector<Mount> mounts;
    std::unordered_map<std::int64_t, std::string> uuids; ///< file system UUIDs by device, as udev names them

    static MountTable read();
    /// The disk and the place in it that a folder's files are on: its file
    /// system's UUID (udev's name, else read from the device, else the
    /// kernel's file system id, else its kind, source and device) and the
    /// folder of it mounted over the path, which tells a bind mount or a
    /// disk from the empty folder it leaves, on the same file system or not.
    std::string volumeOf(const std::string& realPath, std::int64_t device) const;

private:
    std::string diskOf(const Mount& mount, const std::string& realPath) const;
    mutable std::unordered_map<std::int64_t, std::string> identities; ///< `diskOf` by device, read once
};

/// Whether a volume (`MountTable::volumeOf`) names its disk itself (a UUID,
/// a serial, the kernel's id of its own file system), rather than the
/// reader it is in: a card of no serial has the name of its reader's
/// device, one for every card put in it. `device` is the folder's.
bool namesItsDisk(std::string_view volume, std::int64_t device);
/// Whether `before`, the volume a folder's card of no identity was last seen
/// on, names a reader of the same kind as `now` (its volume now, on
/// `device`) at another device node: one FUSE kind over a "/dev/" node, or
/// the FAT driver's id of a node of the same major number, the same folder
/// of it mounted.
bool sameKindOfReader(std::string_view now, std::string_view before, std::int64_t device);
/// A card told from the others in its reader by the files found on it
/// (`cardNumber` 2, 3…; 1 is the volume as it is, the first card seen).
std::string cardVolume(std::string_view volume, int cardNumber);
/// The volume of the reader a card's volume is of, and the card's number.
std::pair<std::string_view, int> readerAndCard(std::string_view volume);

/// A row of a disk away whose place another disk's file takes is kept
/// aside under a name no file has (no walk gives a relative path), which
/// says its disk and its place, until its disk is back there.
inline std::string parkedPath(std::string_view volume, std::string_view path)
{
    return "away\n" + std::to_string(volume.size()) + "\n" + std::string(volume) + std::string(path);
}
/// The place a stored path names: itself, or a row kept aside's.
inline std::string_view placeOf(std::string_view stored)
{
    if (!stored.starts_with("away\n"))
        return stored;
    const std::string_view rest = stored.substr(5);
    const auto line = rest.find('\n');
    if (line == std::string_view::npos)
        return stored;
    std::size_t length = 0;
    for (const char c : rest.substr(0, line)) {
        if (c < '0' || c > '9')
            return stored;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return line + 1 + length > rest.size() ? stored : rest.substr(line + 1 + length);
}

/// What tells a file's content from another's, whatever its name or disk:
/// digests of its first and its last 64 KiB and its size ("head:size:tail",
/// the tail empty for a file of 64 KiB or less). Empty when it cannot be read.
std::string contentKey(const fs::path& path);
/// The digest of a key's last 64 KiB; empty for a small file or an older key.
std::string_view keyTail(std::string_view key);
/// A key of this version; older ones were "head:size" alone.
bool isWholeKey(std::string_view key);
/// "head:size": an older key's whole, a key of this version's start.
std::string_view keyHeadAndSize(std::string_view key);
/// Files whose keys are alike (a burst whose camera writes the same data
/// before and after each picture) are told apart by the digest of their
/// whole content, noted after the key: "head:size:tail#whole".
std::string_view keyBase(std::string_view key);
/// The whole content's digest of such a key; empty for another.
std::string_view keyWhole(std::string_view key);
/// The bytes digested at each end of a file.
constexpr std::int64_t keyPart = 64 * 1024;
/// The size a key notes; -1 for none.
std::int64_t keySize(std::string_view key);
/// The digest of a whole file (64 hexadecimal digits); empty when it cannot be read.
std::string wholeDigest(const fs::path& path);

/// The stored time of a file read without the library its kind is read with
/// (libheif, FFmpeg): unchanged until that library is installed, then read again.
inline constexpr std::int64_t awaitingLibrary = -2;

/// The file's metadata, else a blank of its kind with why (`unreadable`);
/// `libraryMissing` when that is a library not installed, not the file.
MediaMetadata readOrBlank(const fs::path& path, PhotoMediaType type, std::string& unreadable, bool& libraryMissing);
void bindMetadata(StoreStatement& statement, int first, const MediaMetadata& metadata);
std::optional<double> civilSeconds(const MediaMetadata& metadata);
void bindReading(StoreStatement& statement, int first, const MediaMetadata& metadata, const std::string& unreadable);

} // namespace PhotoIndex

struct PhotoLibrary::ScanMemory {
    std::unique_ptr<StoreConnection> connection;
    /// The rows as the index holds them, when nothing changed them since `version` (of `connection`).
    std::optional<PhotoIndex::IndexedRows> rows;
    std::int64_t version = -1;
};

} // namespace corvel
