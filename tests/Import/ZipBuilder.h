/*
 * Everything is appended to a byte vector through the little-endian put helpers. makeZip writes
 * each member's local header and data to the output while collecting the matching directory
 * records in a second vector, then appends that directory and the end records. makeGzip wraps the
 * same raw deflate stream in a header and trailer. Overrides change only what is recorded, not the
 * data bytes, so a test can make an archive contradict itself.
 */
#pragma once
// Writes small zip archives and gzip files for the archive tests, with knobs
// to break them the way damaged or hostile files are broken.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "CorvelCore/Platform/Deflate.h"

namespace corvel::test {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first and drops bits above the sixteenth, so 65,536 is written as 0. Longer
// paths, comments or extra fields would thus get a wrapped length.
inline void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, so 0x04034b50 becomes the bytes 50 4b 03 04.
inline void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

inline void put64(Bytes& b, std::uint64_t v)
{
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The stream has to be bare deflate data, because it serves both as zip member data and as a gzip
// payload, whose own header and checksum makeGzip adds. If compression fails, value() throws and
// the test stops there.
inline Bytes rawDeflate(std::span<const std::uint8_t> content)
{
    return Deflate::compress(content).value();
}

// The constructor's defaults let a test list only the leading fields it needs, such as a path and
// its content.
struct ZipMember {
    std::string path;
    Bytes content;
    bool deflate = false;
    std::optional<std::uint64_t> recordedUncompressed; ///< instead of the content's size (32 bits without ZIP64)
    std::optional<std::uint16_t> method;               ///< instead of 0 or 8

    ZipMember(std::string p, Bytes c = {}, bool d = false, std::optional<std::uint64_t> r = {},
              std::optional<std::uint16_t> m = {})
        : path(std::move(p)), content(std::move(c)), deflate(d), recordedUncompressed(r), method(m)
    {
    }
};

/// How the archive's directory is recorded.
struct ZipLayout {
    /// Sizes and offsets in ZIP64 extra fields, and the ZIP64 end record and
    /// its locator before the end record, whose fields are then all ones.
    bool zip64 = false;
    /// The entry count of the end records instead of the members' (the
    /// 16-bit count otherwise wraps past 65,535, as some writers leave it).
    std::optional<std::uint64_t> recordedCount;
};

/// A zip archive of `members`, in order, with an optional archive comment.
inline Bytes makeZip(const std::vector<ZipMember>& members, std::string_view comment = {}, ZipLayout layout = {})
{
    Bytes out;
    Bytes directory;
    for (const auto& m : members) {
        const Bytes data = m.deflate ? rawDeflate(m.content) : m.content;
        // An override relabels the data without converting it: a member with deflate false and
        // method 8 holds plain bytes recorded as deflated.
        const std::uint16_t method = m.method.value_or(m.deflate ? 8 : 0);
        const std::uint64_t size = m.recordedUncompressed.value_or(m.content.size());
        // Taken before the local header is written, because the directory record must point at
        // that header and not at the data.
        const auto offset = static_cast<std::uint64_t>(out.size());
        const std::uint32_t allOnes = 0xffffffff;
        Bytes localExtra;
        Bytes directoryExtra;
        if (layout.zip64) {
            // Each extra field is id 1, its length, then 64-bit values: 16 bytes for two sizes, 24
            // when the offset follows. The uncompressed size comes first here, whereas the 32-bit
            // header fields put the compressed size first.
            put16(localExtra, 1); put16(localExtra, 16); put64(localExtra, size); put64(localExtra, data.size());
            put16(directoryExtra, 1); put16(directoryExtra, 24);
            put64(directoryExtra, size); put64(directoryExtra, data.size()); put64(directoryExtra, offset);
        }
        put32(out, 0x04034b50);
        // The two zero 32-bit fields are the time with date and the CRC-32; the content's checksum
        // is not recorded.
        put16(out, layout.zip64 ? 45 : 20); put16(out, 0); put16(out, method); put32(out, 0); put32(out, 0);
        put32(out, layout.zip64 ? allOnes : static_cast<std::uint32_t>(data.size()));
        put32(out, layout.zip64 ? allOnes : static_cast<std::uint32_t>(size));
        put16(out, static_cast<std::uint32_t>(m.path.size())); put16(out, static_cast<std::uint32_t>(localExtra.size()));
        out.insert(out.end(), m.path.begin(), m.path.end());
        out.insert(out.end(), localExtra.begin(), localExtra.end());
        out.insert(out.end(), data.begin(), data.end());

        // The directory record repeats the method and sizes of the local header, overrides
        // included, so the two copies agree with each other even when they misstate the content.
        put32(directory, 0x02014b50);
        put16(directory, 20); put16(directory, layout.zip64 ? 45 : 20); put16(directory, 0); put16(directory, method);
        put32(directory, 0); put32(directory, 0);
        put32(directory, layout.zip64 ? allOnes : static_cast<std::uint32_t>(data.size()));
        put32(directory, layout.zip64 ? allOnes : static_cast<std::uint32_t>(size));
        put16(directory, static_cast<std::uint32_t>(m.path.size()));
        put16(directory, static_cast<std::uint32_t>(directoryExtra.size())); put16(directory, 0);
        put16(directory, 0); put16(directory, 0); put32(directory, 0);
        put32(directory, layout.zip64 ? allOnes : static_cast<std::uint32_t>(offset));
        directory.insert(directory.end(), m.path.begin(), m.path.end());
        directory.insert(directory.end(), directoryExtra.begin(), directoryExtra.end());
    }
    // Must be read before the directory is appended, as it is the position where the directory
    // starts.
    const auto directoryOffset = static_cast<std::uint64_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    const std::uint64_t count = layout.recordedCount.value_or(members.size());
    if (layout.zip64) {
        const auto recordOffset = static_cast<std::uint64_t>(out.size());
        put32(out, 0x06064b50);
        // The record's length leaves out its signature and this length field: 2 + 2 + 4 + 4 + 4 x
        // 8 = 44 bytes follow.
        put64(out, 44); put16(out, 45); put16(out, 45); put32(out, 0); put32(out, 0);
        put64(out, count); put64(out, count); put64(out, directory.size()); put64(out, directoryOffset);
        put32(out, 0x07064b50);
        // The locator gives the position of the ZIP64 end record, which is why that position was
        // saved before the record was written.
        put32(out, 0); put64(out, recordOffset); put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    // With ZIP64 the all-ones value sends the reader to the 64-bit record. Otherwise only the low
    // 16 bits remain: a count of 70,000 is recorded as 4,464.
    const auto shortCount = layout.zip64 ? 0xffff : static_cast<std::uint32_t>(count & 0xffff);
    put16(out, shortCount); put16(out, shortCount);
    put32(out, layout.zip64 ? 0xffffffff : static_cast<std::uint32_t>(directory.size()));
    put32(out, layout.zip64 ? 0xffffffff : static_cast<std::uint32_t>(directoryOffset));
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

/// One gzip member of `content`; `flags` adds header fields (FEXTRA, FNAME, FCOMMENT, FHCRC).
inline Bytes makeGzip(std::span<const std::uint8_t> content, std::uint8_t flags = 0,
                      std::optional<std::uint32_t> isize = {})
{
    Bytes out{0x1f, 0x8b, 8, flags, 0, 0, 0, 0, 0, 3};
    // The optional fields must stay in the order the gzip format fixes: extra, name, comment,
    // header checksum. That is not the order of their flag bits.
    if (flags & 0x04) {
        put16(out, 3);
        out.insert(out.end(), {'a', 'b', 'c'});
    }
    if (flags & 0x08)
        out.insert(out.end(), {'n', '.', 'g', 'p', 'x', 0});
    if (flags & 0x10)
        out.insert(out.end(), {'c', 0});
    // Covers every header byte written so far, so it has to come after the other optional fields.
    // Only the low 16 bits are stored.
    if (flags & 0x02)
        put16(out, static_cast<std::uint16_t>(crc32_z(crc32_z(0, nullptr, 0), out.data(), out.size()) & 0xffff));
    const Bytes payload = rawDeflate(content);
    out.insert(out.end(), payload.begin(), payload.end());
    // The trailer describes the uncompressed content, not the payload; `isize` replaces just the
    // length.
    put32(out, static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), content.data(), content.size())));
    put32(out, isize.value_or(static_cast<std::uint32_t>(content.size())));
    return out;
}

} // namespace corvel::test
