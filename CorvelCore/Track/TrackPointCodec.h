#pragma once
// The track-point blob: the only stored form of a track. A raw DEFLATE stream
// of a little-endian payload: "GPXP", version 1, column flags, point count,
// then one record of 8-byte doubles per point. Reproduced to the byte because
// blobs travel between machines.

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

/// Points → compressed blob. Throws TrackPointCodecError(compressionFailed).
Bytes encode(std::span<const TrackPoint> points);
Bytes encodePoints(std::span<const TrackPoint> points);
/// Blob → points. Throws TrackPointCodecError.
std::vector<TrackPoint> decode(std::span<const std::uint8_t> blob);
/// Point count and timestamp flag, or nothing when the blob cannot be read. Never throws.
std::optional<Header> peekHeader(std::span<const std::uint8_t> blob) noexcept;

/// The uncompressed payload, and its reading; exposed for tests and benchmarks.
Bytes encodePayload(std::span<const TrackPoint> points);
std::vector<TrackPoint> decodePayload(std::span<const std::uint8_t> payload);

} // namespace TrackPointCodec
} // namespace corvel
