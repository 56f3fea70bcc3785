#pragma once
// The track-point blob: the only stored form of a track. A raw DEFLATE stream
// of a little-endian payload: "GPXP", version 1, column flags, point count,
// then one record of 8-byte doubles per point. Reproduced to the byte because
// blobs travel between machines. A track recorded in several parts adds, after
// the points, "PRTS", a 32-bit count and the 32-bit index of each point that
// opens a part: a reader that only knows the points reads past it, and a track
// of one part is written exactly as before.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

enum class TrackPointCodecErrorKind {
    unsupportedVersion,
    dataTooShort,
    badMagic,
    compressionFailed,
    decompressionFailed,
};
std::string_view errorKindName(TrackPointCodecErrorKind kind) noexcept;

class TrackPointCodecError : public ComponentError<TrackPointCodecErrorKind> {
public:
    explicit TrackPointCodecError(TrackPointCodecErrorKind kind, std::uint8_t version = 0);
    /// The version byte read, for unsupportedVersion.
    std::uint8_t version() const noexcept { return version_; }
    friend bool operator==(const TrackPointCodecError& a, const TrackPointCodecError& b) noexcept
    {
        return a.kind() == b.kind()
            && (a.kind() != TrackPointCodecErrorKind::unsupportedVersion || a.version_ == b.version_);
    }

private:
    std::uint8_t version_;
};

namespace TrackPointCodec {

using Bytes = std::vector<std::uint8_t>;

struct Header {
    std::uint32_t count = 0;
    bool hasTimestamps = false;
    bool operator==(const Header&) const = default;
};

/// Points → compressed blob; `partStarts` (ascending, within the points, never
/// 0) are the points after which the recording resumed. Throws
/// TrackPointCodecError(compressionFailed).
Bytes encode(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts = {});
Bytes encodePoints(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts = {});
/// Blob → points, the parts dropped: right only where the track is not drawn,
/// measured or written back (a route's legs, a place's name, a photo's time).
/// Throws TrackPointCodecError.
std::vector<TrackPoint> decodePointsOnly(std::span<const std::uint8_t> blob);

/// A stored track with the points that open its parts (none for one part).
struct PartedTrack {
    std::vector<TrackPoint> points;
    std::vector<std::size_t> partStarts;
};
/// Blob → points and parts. Throws TrackPointCodecError.
PartedTrack decodeParted(std::span<const std::uint8_t> blob);
/// Point count and timestamp flag, or nothing when the blob cannot be read. Never throws.
std::optional<Header> peekHeader(std::span<const std::uint8_t> blob) noexcept;

/// The uncompressed payload, and its reading; exposed for tests and benchmarks.
Bytes encodePayload(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts = {});
std::vector<TrackPoint> decodePayloadPointsOnly(std::span<const std::uint8_t> payload);
PartedTrack decodePartedPayload(std::span<const std::uint8_t> payload);

} // namespace TrackPointCodec
} // namespace corvel
