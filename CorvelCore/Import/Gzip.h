#pragma once
// Reader of gzip files (RFC 1952) held in memory, such as the .gpx.gz and
// .fit.gz activity files of a Strava export.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CorvelCore/Import/ArchiveError.h"

namespace corvel::Gzip {

/// What one file may decompress to; more is refused as corrupted.
inline constexpr std::size_t defaultMaxOutput = std::size_t(512) << 20;

/// Whether the bytes begin as a gzip file does (1F 8B): how a compressed
/// track file is told, whatever its name says.
inline bool hasGzipMagic(std::span<const std::uint8_t> head) noexcept
{
    return head.size() >= 2 && head[0] == 0x1F && head[1] == 0x8B;
}

/// The error of a content that would exceed `maxOutput`.
ArchiveError outputTooLarge();

/// The content of a gzip file; throws ArchiveError. A file of several members
/// (concatenated gzip streams) gives the members' contents one after another.
/// A member whose CRC-32 or length disagrees with its content, one cut before
/// its trailer, one whose header sets a reserved flag or whose header CRC
/// disagrees with it, or bytes after the last member that are no member,
/// throw `damagedMember` with a French detail.
std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> data,
                                     std::size_t maxOutput = defaultMaxOutput);

} // namespace corvel::Gzip
