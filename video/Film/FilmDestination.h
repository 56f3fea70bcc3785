#pragma once
// Whether a film can be written where the user asked, checked before any
// rendering so that a read-only, missing or full destination is told at once
// and in words, not after the whole film as a failed write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "video/Film/TrackVideoExporter.h"

namespace corvel::FilmDestination {

/// A fair estimate of a film's size in bytes: `frames` of `width` × `height`
/// at 0.04 bit a pixel (over twice what the encoder writes for the busiest
/// maps), and 256 KiB.
std::uintmax_t estimatedBytes(int width, int height, int frames) noexcept;

/// Why the film cannot go to `output` (made first in `workFolder`, where its
/// muted and final copies take twice `bytes`), in French; nothing when it can.
/// Creates a file in each folder for a moment to know that it can.
std::optional<std::string> problem(const std::filesystem::path& output, std::uintmax_t bytes,
                                   const std::filesystem::path& workFolder);

struct Destination {
    std::filesystem::path output;
    std::optional<std::string> problem; ///< nothing: the film can be made
};
/// Where a film goes and whether it can: `output`, or for a film to publish
/// (an empty `output`) a new "<publishPrefix><UUID>.mp4" in the private folder
/// of `environment`, which is made when missing. Blocks on the disk.
Destination check(std::filesystem::path output, std::string_view publishPrefix, std::uintmax_t bytes,
                  const Film::ExportEnvironment& environment);

} // namespace corvel::FilmDestination
