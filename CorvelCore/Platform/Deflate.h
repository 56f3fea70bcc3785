#pragma once
// Raw DEFLATE streams (RFC 1951: no zlib header, no checksum) over zlib with
// windowBits −15. Used by the track-point blob and by the zip and gzip readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvel::Deflate {

using Bytes = std::vector<std::uint8_t>;

/// Compresses `input` into a raw DEFLATE stream; nothing when zlib fails.
std::optional<Bytes> compress(std::span<const std::uint8_t> input, int level = 6);

enum class InflateStatus {
    ok,        ///< the stream ended cleanly
    corrupt,   ///< not a valid raw DEFLATE stream, or it stops before its end
    tooLarge,  ///< the output would pass `maxOutput`
};

struct InflateResult {
    InflateStatus status = InflateStatus::corrupt;
    Bytes data;
    std::size_t consumed = 0; ///< input bytes read up to the end of the stream
};

/// Inflates one raw DEFLATE stream from the start of `input`. Bytes after the
/// end of the stream are left unread (see `consumed`). Output is capped at
/// `maxOutput` bytes so that untrusted input cannot exhaust memory.
InflateResult inflate(std::span<const std::uint8_t> input,
                      std::size_t maxOutput = std::size_t(1) << 31,
                      std::size_t sizeHint = 0);

} // namespace corvel::Deflate
