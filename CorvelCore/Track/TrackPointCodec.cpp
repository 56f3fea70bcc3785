/*
 * Converts a track to and from its stored blob. Encoding lays the points out as a flat payload (a
 * ten-byte header, one fixed-width record per point, an optional list of part starts) and then
 * deflates it; decoding inflates the blob and reads the layout back in the same order. Both
 * directions take the columns of a record from the flags byte, so encodePayload and
 * decodePartedPayload must change together. Unreadable input throws TrackPointCodecError, except
 * in peekHeader, which returns nothing instead.
 */
#include "CorvelCore/Track/TrackPointCodec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "CorvelCore/Platform/Deflate.h"
#include "CorvelCore/Platform/HugePages.h"

namespace corvel {

std::string_view errorKindName(TrackPointCodecErrorKind kind) noexcept
{
    switch (kind) {
    case TrackPointCodecErrorKind::unsupportedVersion: return "unsupportedVersion";
    case TrackPointCodecErrorKind::dataTooShort: return "dataTooShort";
    case TrackPointCodecErrorKind::badMagic: return "badMagic";
    case TrackPointCodecErrorKind::compressionFailed: return "compressionFailed";
    case TrackPointCodecErrorKind::decompressionFailed: return "decompressionFailed";
    }
    return "unknown";
}

// Only unsupportedVersion passes the version on as text. The byte is promoted to int by
// std::to_string, so version 2 becomes "2" and not a control character.
TrackPointCodecError::TrackPointCodecError(TrackPointCodecErrorKind kind, std::uint8_t version)
    : ComponentError(kind, kind == TrackPointCodecErrorKind::unsupportedVersion ? std::to_string(version) : std::string())
    , version_(version)
{
}

namespace TrackPointCodec {

namespace {

constexpr std::uint8_t magic[4] = {0x47, 0x50, 0x58, 0x50}; // "GPXP"
// A NaN, written where a point lacks a value its column exists for. getOptional takes every NaN as
// missing, so a present value that is NaN also comes back absent.
constexpr std::uint64_t missingBits = 0x7FF8000000000000ull;
constexpr std::size_t headerSize = 10;
constexpr std::uint8_t partsMagic[4] = {0x50, 0x52, 0x54, 0x53}; // "PRTS"

// The bits are stored in blobs, so their meaning is fixed. Columns follow latitude and longitude
// in the order of these bits.
enum : std::uint8_t {
    flagAltitude = 1u << 0,
    flagTimestamp = 1u << 1,
    flagHeartRate = 1u << 2,
    flagCadence = 1u << 3,
    flagPower = 1u << 4,
};

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

inline void putU64(std::uint8_t* out, std::uint64_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(out, &v, 8);
}

inline std::uint64_t getU64(const std::uint8_t* in) noexcept
{
    // Copied with memcpy because the records start at byte 10, so their doubles are not aligned to
    // eight bytes.
    std::uint64_t v = 0;
    std::memcpy(&v, in, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Moves the caller's cursor past what it wrote, so successive calls fill a record in order.
inline void putDouble(std::uint8_t*& out, double d) noexcept
{
    putU64(out, std::bit_cast<std::uint64_t>(d));
    out += 8;
}

// Takes eight bytes with or without a value, which keeps every record of a payload the same width.
inline void putOptional(std::uint8_t*& out, const std::optional<double>& v) noexcept
{
    if (v) {
        putDouble(out, *v);
    } else {
        putU64(out, missingBits);
        out += 8;
    }
}

inline std::optional<double> getOptional(const std::uint8_t*& in) noexcept
{
    const double d = std::bit_cast<double>(getU64(in));
    in += 8;
    if (std::isnan(d))
        return std::nullopt;
    return d;
}

// Latitude and longitude are always there, plus one column per known flag: altitude and time
// (0x03) give 4. The mask leaves out the three high bits, which have no column.
inline int columnCount(std::uint8_t flags) noexcept
{
    return 2 + std::popcount(static_cast<unsigned>(flags & 0x1F));
}

inline void putU32(std::uint8_t* out, std::uint32_t v) noexcept
{
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t getU32(const std::uint8_t* in) noexcept
{
    // Each byte is widened before its shift; left as an int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16)
        | (std::uint32_t(in[3]) << 24);
}

// The part starts that mean something for `count` points: inside the track,
// after its first point, each after the one before.
std::vector<std::uint32_t> usableStarts(std::span<const std::size_t> starts, std::size_t count)
{
    // Applied both when writing and when reading. For 9 points, the starts 0, 5, 5, 3, 9 leave
    // only 5: 0 opens the track anyway, the second 5 and the 3 do not ascend, and 9 is past the
    // last point.
    std::vector<std::uint32_t> kept;
    for (const std::size_t s : starts)
        if (s > 0 && s < count && (kept.empty() || s > kept.back()))
            kept.push_back(static_cast<std::uint32_t>(s));
    return kept;
}

} // namespace

Bytes encodePayload(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts)
{
    // One point with a value is enough to give every record that column; a column no point fills
    // is not written at all.
    std::uint8_t flags = 0;
    for (const TrackPoint& p : points) {
        if (p.altitude) flags |= flagAltitude;
        if (p.timestamp) flags |= flagTimestamp;
        if (p.heartRate) flags |= flagHeartRate;
        if (p.cadence) flags |= flagCadence;
        if (p.power) flags |= flagPower;
    }
    const std::size_t columns = static_cast<std::size_t>(columnCount(flags));
    const std::size_t n = points.size();
    const std::vector<std::uint32_t> parts = usableStarts(partStarts, n);
    // Three points with altitude and time take 10 + 8 × 4 × 3 = 106 bytes; one part start adds 8 +
    // 4, giving 118. The buffer is sized once and written through a bare cursor, so this sum must
    // match the writes below exactly.
    const std::size_t trailer = parts.empty() ? 0 : 8 + 4 * parts.size();
    Bytes payload(headerSize + 8 * columns * n + trailer);
    std::uint8_t* out = payload.data();
    std::memcpy(out, magic, 4);
    out[4] = 1;
    out[5] = flags;
    const auto count = static_cast<std::uint32_t>(n);
    out[6] = static_cast<std::uint8_t>(count);
    out[7] = static_cast<std::uint8_t>(count >> 8);
    out[8] = static_cast<std::uint8_t>(count >> 16);
    out[9] = static_cast<std::uint8_t>(count >> 24);
    out += headerSize;
    for (const TrackPoint& p : points) {
        putDouble(out, p.latitude);
        putDouble(out, p.longitude);
        if (flags & flagAltitude) putOptional(out, p.altitude);
        if (flags & flagTimestamp) {
            // A time is stored as seconds since 1970, so it is converted here; an untimed point
            // still fills its column with the missing pattern.
            if (p.timestamp)
                putDouble(out, secondsSince1970(*p.timestamp));
            else
                putOptional(out, std::nullopt);
        }
        if (flags & flagHeartRate) putOptional(out, p.heartRate);
        if (flags & flagCadence) putOptional(out, p.cadence);
        if (flags & flagPower) putOptional(out, p.power);
    }
    if (!parts.empty()) {
        std::memcpy(out, partsMagic, 4);
        putU32(out + 4, static_cast<std::uint32_t>(parts.size()));
        out += 8;
        for (const std::uint32_t s : parts) {
            putU32(out, s);
            out += 4;
        }
    }
    return payload;
}

Bytes encode(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts)
{
    const Bytes payload = encodePayload(points, partStarts);
    auto compressed = Deflate::compress(payload);
    if (!compressed)
        throw TrackPointCodecError(TrackPointCodecErrorKind::compressionFailed);
    return std::move(*compressed);
}

Bytes encodePoints(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts)
{
    return encode(points, partStarts);
}

std::vector<TrackPoint> decodePayloadPointsOnly(std::span<const std::uint8_t> payload)
{
    return decodePartedPayload(payload).points;
}

PartedTrack decodePartedPayload(std::span<const std::uint8_t> payload)
{
    if (payload.size() < headerSize)
        throw TrackPointCodecError(TrackPointCodecErrorKind::dataTooShort);
    if (std::memcmp(payload.data(), magic, 4) != 0)
        throw TrackPointCodecError(TrackPointCodecErrorKind::badMagic);
    if (payload[4] != 1)
        throw TrackPointCodecError(TrackPointCodecErrorKind::unsupportedVersion, payload[4]);
    const std::uint8_t flags = payload[5];
    const std::uint32_t count = std::uint32_t(payload[6]) | (std::uint32_t(payload[7]) << 8)
        | (std::uint32_t(payload[8]) << 16) | (std::uint32_t(payload[9]) << 24);
    const auto columns = static_cast<std::uint64_t>(columnCount(flags));
    // Worked out in 64 bits: seven columns and the largest 32-bit count stay far below overflow.
    // Checking it before the reserve keeps a count larger than the payload can hold from driving
    // the allocation or the reads.
    const std::uint64_t needed = headerSize + 8 * columns * count;
    if (payload.size() < needed)
        throw TrackPointCodecError(TrackPointCodecErrorKind::dataTooShort);

    // Each point is written once, in place: a list sized up front would be cleared first.
    PartedTrack track;
    std::vector<TrackPoint>& points = track.points;
    points.reserve(count);
    // The reserve already covers every point, so emplace_back does not move the buffer and this
    // address holds for the whole loop.
    adviseHugePages(points.data(), count * sizeof(TrackPoint));
    const std::uint8_t* in = payload.data() + headerSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        TrackPoint& p = points.emplace_back();
        p.latitude = std::bit_cast<double>(getU64(in));
        p.longitude = std::bit_cast<double>(getU64(in + 8));
        in += 16;
        // The reads must follow the order of the writes in encodePayload, since nothing in a
        // record names its columns.
        if (flags & flagAltitude) p.altitude = getOptional(in);
        if (flags & flagTimestamp) {
            if (const auto t = getOptional(in))
                p.timestamp = dateFromSeconds(*t);
        }
        if (flags & flagHeartRate) p.heartRate = getOptional(in);
        if (flags & flagCadence) p.cadence = getOptional(in);
        if (flags & flagPower) p.power = getOptional(in);
    }
    // Bytes after the points are the parts, when they say so; anything else
    // there is left alone, as before parts were written.
    const std::size_t rest = payload.size() - static_cast<std::size_t>(needed);
    // The loop has left the cursor just after the last record. Eight bytes are needed for the mark
    // and the count before either is read.
    if (rest >= 8 && std::memcmp(in, partsMagic, 4) == 0) {
        const std::uint64_t listed = getU32(in + 4);
        // A list cut short is ignored as a whole: the points are still returned, as a track in one
        // part.
        if (rest - 8 >= 4 * listed) {
            std::vector<std::size_t> starts;
            starts.reserve(listed);
            for (std::uint64_t k = 0; k < listed; ++k)
                starts.push_back(getU32(in + 8 + 4 * k));
            // Starts read from the blob go through the same filter as on writing, so partStarts is
            // ascending and inside the track whatever the blob lists.
            for (const std::uint32_t s : usableStarts(starts, count))
                track.partStarts.push_back(s);
        }
    }
    return track;
}

namespace {

Bytes inflatedPayload(std::span<const std::uint8_t> blob)
{
    auto result = Deflate::inflate(blob, std::numeric_limits<std::size_t>::max() / 2, blob.size() * 3);
    if (result.status != Deflate::InflateStatus::ok)
        throw TrackPointCodecError(TrackPointCodecErrorKind::decompressionFailed);
    return std::move(result.data);
}

} // namespace

std::vector<TrackPoint> decodePointsOnly(std::span<const std::uint8_t> blob)
{
    return decodePayloadPointsOnly(inflatedPayload(blob));
}

PartedTrack decodeParted(std::span<const std::uint8_t> blob)
{
    return decodePartedPayload(inflatedPayload(blob));
}

// Inflates the whole blob but builds no points: the count and the time flag come from the header.
// The flag is set when at least one point was timed on encoding, not necessarily all of them.
std::optional<Header> peekHeader(std::span<const std::uint8_t> blob) noexcept
{
    try {
        auto inflated = Deflate::inflate(blob, std::numeric_limits<std::size_t>::max() / 2, blob.size() * 3);
        if (inflated.status != Deflate::InflateStatus::ok)
            return std::nullopt;
        const auto& p = inflated.data;
        if (p.size() < headerSize || std::memcmp(p.data(), magic, 4) != 0)
            return std::nullopt;
        Header h;
        h.count = std::uint32_t(p[6]) | (std::uint32_t(p[7]) << 8) | (std::uint32_t(p[8]) << 16)
            | (std::uint32_t(p[9]) << 24);
        h.hasTimestamps = (p[5] & flagTimestamp) != 0;
        return h;
    } catch (...) {
        // The function is noexcept, so an exception leaving it, such as a failed allocation, would
        // end the program.
        return std::nullopt;
    }
}

} // namespace TrackPointCodec
} // namespace corvel
