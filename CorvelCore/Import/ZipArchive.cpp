/*
 * Lists the members of a ZIP archive held in memory or in a file, and extracts them one at a time.
 * The constructors lead to readDirectory, which finds the end record near the end of the bytes,
 * takes the ZIP64 values where a locator announces them, and walks the central directory into
 * entries_. extract then goes from an Entry to its local header and copies or inflates the data
 * behind it. Both reach the bytes through the shared Source, whose readAt checks the range. Damage
 * to the directory makes construction throw, while damage to a member shows when it is extracted.
 */
#include "CorvelCore/Import/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

// Random access to the archive's bytes: a buffer in memory or a file read by offset.
class ZipArchive::Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const noexcept = 0;
    /// Fills `out` from `offset`; false when that range passes the end.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

namespace {

// Signatures are compared as little-endian integers: this one stands in the file as the bytes 50
// 4b 05 06, "PK" and two numbers.
constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::size_t zip64EndSize = 56;
constexpr std::uint16_t zip64ExtraId = 0x0001;
constexpr std::uint32_t directoryHeaderSignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::size_t endOfDirectorySize = 22;
// The end record closes with a comment whose length is a 16-bit field, so the record begins at
// most 65,535 + 22 = 65,557 bytes before the end.
constexpr std::size_t longestEndSearch = 65535 + endOfDirectorySize;
constexpr std::size_t chunkSize = std::size_t(1) << 16;

// Assembled byte by byte, so neither the host's byte order nor the alignment of `p` matters: the
// bytes 50 4b give 0x4b50. The caller guarantees that the bytes are there.
std::uint16_t le16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p) noexcept
{
    // Widened to unsigned before shifting: a top byte of 0x80 or more, shifted by 24 as a plain
    // int, would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

[[noreturn]] void incomplete(std::string why)
{
    throw ArchiveError(ArchiveErrorKind::incompleteDirectory, std::move(why));
}

// The 64-bit values of a ZIP64 extra field stand, in this order, for the
// fields recorded as all ones.
void applyZip64Extra(ZipArchive::Entry& entry, const std::uint8_t* extra, std::size_t length, bool uncompressed,
                     bool compressed, bool offset)
{
    // The extra area is a chain of fields, each a 2-byte id, a 2-byte size and its data. One that
    // claims to run past the area ends the walk.
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint16_t id = le16(extra + at);
        const std::uint16_t size = le16(extra + at + 2);
        const std::uint8_t* data = extra + at + 4;
        if (at + 4 + size > length)
            break;
        if (id == zip64ExtraId) {
            // A field too short for what it stands for leaves the rest as
            // recorded (all ones): that member alone is refused when extracted.
            std::size_t k = 0;
            // Takes the next eight bytes, if the field still has them. Values not recorded as all
            // ones are absent from the field, so the flags decide what each position means: with
            // only `offset` set, the first eight bytes are the local header's offset. Changing the
            // order of the calls below would mix up sizes and offset.
            const auto take = [&](std::uint64_t& into) {
                if (k + 8 > size)
                    return;
                into = le64(data + k);
                k += 8;
            };
            if (uncompressed)
                take(entry.uncompressedSize);
            if (compressed)
                take(entry.compressedSize);
            if (offset)
                take(entry.localHeaderOffset);
            return;
        }
        // The four header bytes count too, so even an empty field moves the walk forward and the
        // loop ends.
        at += 4u + size;
    }
    // Without the field the recorded values stand: a member recorded at
    // 4 GiB is then refused when extracted, not the whole archive.
}

class MemorySource final : public ZipArchive::Source {
public:
    explicit MemorySource(ZipArchive::Bytes data) : data_(std::move(data)) {}
    std::uint64_t size() const noexcept override { return data_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        // Written as a subtraction because offset + size could wrap around for an offset read from
        // a damaged archive. The first test keeps the subtraction from wrapping in turn.
        if (offset > data_.size() || out.size() > data_.size() - offset)
            return false;
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }

private:
    ZipArchive::Bytes data_;
};

class FileSource final : public ZipArchive::Source {
public:
    explicit FileSource(const std::filesystem::path& file)
    {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::filesystem::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
        struct stat st {};
        // The size and the reads by offset rely on a regular file. The descriptor is closed by
        // hand on failure, since a constructor that throws does not run its own destructor, and
        // errno is taken before close can change it.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int err = errno != 0 && !S_ISDIR(st.st_mode) ? errno : EISDIR;
            ::close(fd_);
            throw std::filesystem::filesystem_error("open", file, std::error_code(err, std::generic_category()));
        }
        // Fixed at opening: bytes appended later are not seen, and a file that has shrunk makes
        // readAt return false.
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override { ::close(fd_); }
    // A copy would hold the same descriptor, and the two destructors would close it twice.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const noexcept override { return size_; }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override
    {
        if (offset > size_ || out.size() > size_ - offset)
            return false;
        std::size_t done = 0;
        // pread may deliver less than asked, so it is repeated from where it stopped; a call
        // interrupted by a signal is simply made again. It leaves the descriptor's file position
        // alone, so reads do not depend on the one before.
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "pread");
            if (n == 0)
                return false; // the file shrank under us
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Sequential reads of small structures through a window, so that listing ten
// thousand members of a file costs a few reads rather than two per member.
class WindowReader {
public:
    explicit WindowReader(const ZipArchive::Source& source) : source_(source) {}

    /// The `n` bytes at `offset`, valid until the next call; nothing past the end.
    const std::uint8_t* get(std::uint64_t offset, std::size_t n)
    {
        const std::uint64_t total = source_.size();
        if (offset > total || n > total - offset)
            return nullptr;
        // A range that is not wholly inside the window makes it start anew at `offset`. With
        // 65,536 bytes loaded from 0, a 46-byte header at 65,530 ends at 65,576, so the window
        // restarts at 65,530 and the header lies in one piece.
        if (offset < start_ || offset + n > start_ + buffer_.size()) {
            // At least `n` bytes, and a whole chunk where the source has that many left; the check
            // above ensures that the cap at the end never cuts below `n`.
            const std::uint64_t length = std::min<std::uint64_t>(std::max(n, chunkSize), total - offset);
            buffer_.resize(static_cast<std::size_t>(length));
            if (!source_.readAt(offset, buffer_)) {
                // Emptied so that a later call cannot take the bytes of a failed read for a loaded
                // window.
                buffer_.clear();
                return nullptr;
            }
            start_ = offset;
        }
        return buffer_.data() + (offset - start_);
    }

private:
    const ZipArchive::Source& source_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
};

// Inflates one member's raw DEFLATE data, read in chunks from the source, into
// at most `expected` bytes: a longer content is cut there.
ZipArchive::Bytes inflateMember(const ZipArchive::Source& source, std::uint64_t start,
                                std::uint64_t compressedSize, std::uint64_t expected)
{
    // An empty member needs no stream, and the final check for `outPos == 0` would otherwise
    // refuse it.
    if (expected == 0)
        return {};
    z_stream zs;
    // Null allocator fields make zlib use its own allocation functions.
    std::memset(&zs, 0, sizeof zs);
    // The negative window size asks for raw DEFLATE, as ZIP stores it, without zlib's header and
    // checksum; 15 is the largest window, 32 KiB.
    if (inflateInit2(&zs, -15) != Z_OK)
        throw ArchiveError(ArchiveErrorKind::inflateFailed);

    // Grown as needed, so that a lying recorded size costs no memory up front.
    ZipArchive::Bytes out(static_cast<std::size_t>(
        std::min<std::uint64_t>(expected, std::max<std::uint64_t>(compressedSize * 4, chunkSize))));
    std::vector<std::uint8_t> in(static_cast<std::size_t>(std::min<std::uint64_t>(compressedSize, chunkSize)));
    std::uint64_t inRead = 0;
    std::size_t outPos = 0;
    int rc = Z_OK;
    // Reading and growing the buffer can throw, and zlib's state has no destructor to release it.
    try {
        while (true) {
            // Refilled only when zlib has used up the chunk before, because next_in points into
            // `in`.
            if (zs.avail_in == 0 && inRead < compressedSize) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), compressedSize - inRead));
                if (!source.readAt(start + inRead, std::span(in.data(), n)))
                    break;
                inRead += n;
                zs.next_in = in.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            if (outPos == out.size()) {
                if (out.size() >= expected)
                    break; // filled to the recorded size
                // Doubled up to the recorded size: 100,000 compressed bytes recorded as 1,000,000
                // start with 400,000 bytes of room, then 800,000, then 1,000,000. The position is
                // kept as an index because resizing may move the buffer.
                out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, std::uint64_t(out.size()) * 2)));
            }
            // zlib counts room in a 32-bit uInt, so a larger buffer is offered in parts.
            const std::size_t room = std::min<std::size_t>(out.size() - outPos, UINT_MAX);
            zs.next_out = out.data() + outPos;
            zs.avail_out = static_cast<uInt>(room);
            rc = ::inflate(&zs, Z_NO_FLUSH);
            outPos += room - zs.avail_out;
            if (rc == Z_STREAM_END)
                break;
            // Z_BUF_ERROR only says that no progress was possible. It is worth another round when
            // the loop can supply more room or more input; with all input read and room left, the
            // stream has broken off and the loop ends.
            if (rc == Z_BUF_ERROR && (zs.avail_out == 0 || (zs.avail_in == 0 && inRead < compressedSize)))
                continue;
            if (rc != Z_OK)
                break;
        }
    } catch (...) {
        inflateEnd(&zs);
        throw;
    }
    inflateEnd(&zs);
    // A stream that breaks off or is not DEFLATE yields nothing: partial
    // content would pass for a whole track file.
    if ((rc != Z_STREAM_END && outPos < expected) || outPos == 0)
        throw ArchiveError(ArchiveErrorKind::inflateFailed);
    // Drops the unused room. A stream that ends properly before the recorded size is accepted at
    // its real length: 300 bytes where 1,000 were recorded give 300.
    out.resize(outPos);
    return out;
}

} // namespace

std::optional<std::size_t> ZipArchive::findEndOfCentralDirectory(std::span<const std::uint8_t> data)
{
    const std::size_t length = data.size();
    if (length < endOfDirectorySize)
        return std::nullopt;
    const std::size_t lowest = length > longestEndSearch ? length - longestEndSearch : 0;
    // Searched backwards, so the last signature wins. The decrement in the condition makes the
    // first position tried length - 22, the last place a whole record fits, and the last one
    // `lowest` itself; it also lets the unsigned index stop at 0.
    for (std::size_t pos = length - endOfDirectorySize + 1; pos-- > lowest;) {
        if (le32(data.data() + pos) == endOfDirectorySignature)
            return pos;
    }
    return std::nullopt;
}

ZipArchive::ZipArchive(Bytes data) : ZipArchive(std::make_shared<MemorySource>(std::move(data))) {}

ZipArchive::ZipArchive(std::shared_ptr<const Source> source) : source_(std::move(source))
{
    readDirectory();
}

ZipArchive ZipArchive::open(const std::filesystem::path& file)
{
    // The descriptor stays open as long as the source lives, so extract reads the same file even
    // if its path is renamed meanwhile.
    return ZipArchive(std::make_shared<FileSource>(file));
}

void ZipArchive::readDirectory()
{
    const std::uint64_t length = source_->size();
    if (length < endOfDirectorySize)
        throw ArchiveError(ArchiveErrorKind::notAZipFile);
    // Only the stretch that can hold the end record is loaded: for 1,000,000 bytes, it begins at
    // 934,443.
    const std::uint64_t tailStart = length > longestEndSearch ? length - longestEndSearch : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(length - tailStart));
    if (!source_->readAt(tailStart, tail))
        throw ArchiveError(ArchiveErrorKind::notAZipFile);
    const auto end = findEndOfCentralDirectory(tail);
    if (!end)
        throw ArchiveError(ArchiveErrorKind::notAZipFile);
    const std::uint8_t* record = tail.data() + *end;
    std::uint64_t count = le16(record + 10);
    std::uint64_t directorySize = le32(record + 12);
    std::uint64_t pos = le32(record + 16);
    bool zip64 = false;
    // A ZIP64 archive (past 65,535 members or 4 GiB) says where its own end
    // record lies in a locator just before the classic one.
    const std::uint64_t endOffset = tailStart + *end;
    // The first test keeps the look back of 20 bytes inside `tail`.
    if (*end >= zip64LocatorSize && le32(record - zip64LocatorSize) == zip64LocatorSignature) {
        const std::uint64_t recordOffset = le64(record - zip64LocatorSize + 8);
        std::uint8_t zip64End[zip64EndSize];
        if (recordOffset > endOffset || !source_->readAt(recordOffset, zip64End)
            || le32(zip64End) != zip64EndSignature)
            incomplete("l’enregistrement de fin ZIP64 est illisible");
        // All three values come from the ZIP64 record, whatever the classic one says.
        count = le64(zip64End + 32);
        directorySize = le64(zip64End + 40);
        pos = le64(zip64End + 48);
        zip64 = true;
    } else if (count == 0xffff && directorySize == 0xffffffff) {
        incomplete("l’enregistrement de fin ZIP64 est introuvable");
    } else if (pos == 0xffffffff || directorySize == 0xffffffff) {
        // All ones mean that the value is in the ZIP64 record, so without a locator the directory
        // cannot be placed. A count of 65,535 alone is not refused, as it may be the true number.
        incomplete("l’enregistrement de fin ZIP64 est introuvable");
    }
    // Frees the tail before the walk; `record` points into it and must not be used from here on.
    tail = {};
    const std::uint64_t directoryEnd = pos + directorySize;
    // The first test catches a 64-bit sum that wrapped around, which the second would let through.
    if (directoryEnd < pos || directoryEnd > length)
        incomplete("le répertoire central dépasse la fin du fichier");

    // The directory is walked to its recorded end, not to the recorded
    // count: a count that wrapped past 65,535 (written so by many tools)
    // would otherwise drop members silently. The two must then agree.
    WindowReader reader(*source_);
    // A directory header takes at least 46 bytes, so the directory's size bounds what an
    // exaggerated count can reserve: 4,600 bytes make room for at most 100 entries.
    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, directorySize / 46)));
    while (pos < directoryEnd) {
        const std::uint8_t* h = reader.get(pos, 46);
        if (h == nullptr || le32(h) != directoryHeaderSignature)
            throw ArchiveError::corrupted("central directory header invalide");
        Entry entry;
        entry.compressionMethod = le16(h + 10);
        entry.compressedSize = le32(h + 20);
        entry.uncompressedSize = le32(h + 24);
        const std::uint16_t nameLength = le16(h + 28);
        const std::uint16_t extraLength = le16(h + 30);
        const std::uint16_t commentLength = le16(h + 32);
        entry.localHeaderOffset = le32(h + 42);
        // This call may reload the window and leave `h` dangling, so the header's fields are
        // copied out first.
        const std::uint8_t* name = reader.get(pos + 46, nameLength);
        if (name == nullptr)
            throw ArchiveError::corrupted("nom d'entrée tronqué");
        // extract finds a member by its offset and uses the path only in messages, so a name
        // changed here does not affect reading.
        entry.path = Text::sanitizedUtf8(std::string_view(reinterpret_cast<const char*>(name), nameLength));
        const std::uint64_t next = pos + 46u + nameLength + extraLength + commentLength;
        if (next > directoryEnd)
            incomplete("une entrée dépasse la fin du répertoire central");
        // Noted before applyZip64Extra overwrites the values, since the three flags together
        // decide how its field is read.
        const bool wideUncompressed = entry.uncompressedSize == 0xffffffff;
        const bool wideCompressed = entry.compressedSize == 0xffffffff;
        const bool wideOffset = entry.localHeaderOffset == 0xffffffff;
        if (wideUncompressed || wideCompressed || wideOffset) {
            const std::uint8_t* extra = reader.get(pos + 46 + nameLength, extraLength);
            if (extra == nullptr)
                throw ArchiveError::corrupted("champ ZIP64 tronqué : " + entry.path);
            applyZip64Extra(entry, extra, extraLength, wideUncompressed, wideCompressed, wideOffset);
        }
        entries_.push_back(std::move(entry));
        pos = next;
    }
    const std::uint64_t found = entries_.size();
    // The classic count has 16 bits, so only the low 16 are compared: 70,000 members recorded as
    // 4,464 agree. The ZIP64 count is wide enough to have to match exactly.
    const bool agrees = zip64 ? found == count : (found & 0xffff) == count;
    if (!agrees)
        incomplete("son répertoire central annonce " + std::to_string(count) + " entrées et en contient "
                   + std::to_string(found));
}

ZipArchive::Bytes ZipArchive::extract(const Entry& entry) const
{
    const std::uint64_t length = source_->size();
    std::uint8_t local[30];
    if (entry.localHeaderOffset > length || length - entry.localHeaderOffset < 30
        || !source_->readAt(entry.localHeaderOffset, local) || le32(local) != localHeaderSignature)
        throw ArchiveError::corrupted("local header invalide: " + entry.path);
    // The name and extra lengths are taken from the local header, because its extra field may
    // differ in length from the directory's; the sizes come from the directory entry.
    const std::uint64_t dataStart = entry.localHeaderOffset + 30 + le16(local + 26) + le16(local + 28);
    const std::uint64_t dataEnd = dataStart + entry.compressedSize;
    if (dataEnd > length)
        throw ArchiveError::corrupted("entrée tronquée: " + entry.path);

    switch (entry.compressionMethod) {
    case 0: {
        // Stored data is copied as it stands, so the compressed size is what gets allocated and
        // what the limit applies to.
        if (entry.compressedSize > maxMemberSize_)
            throw ArchiveError::corrupted("entrée trop volumineuse: " + entry.path);
        Bytes out(static_cast<std::size_t>(entry.compressedSize));
        if (!source_->readAt(dataStart, out))
            throw ArchiveError::corrupted("entrée tronquée: " + entry.path);
        return out;
    }
    case 8:
        // Here the limit applies to the recorded uncompressed size, which inflateMember does not
        // exceed, however much the stream holds.
        if (entry.uncompressedSize > maxMemberSize_)
            throw ArchiveError::corrupted("entrée trop volumineuse: " + entry.path);
        return inflateMember(*source_, dataStart, entry.compressedSize, entry.uncompressedSize);
    default:
        // An unknown method is refused only here, so the archive can still be listed and its other
        // members extracted.
        throw ArchiveError::unsupportedCompression(entry.compressionMethod);
    }
}

} // namespace corvel
