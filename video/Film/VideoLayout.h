#pragma once
// Where a film frame puts the map with the track, the photo and video inserts
// and the elevation profile: rectangles in fractions of the frame measured
// from its top-left corner, with their JSON forms. Plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Json.h"
#include "video/Film/FilmFormats.h"

namespace corvel {

struct LayoutZone {
    double x = 0; ///< left edge, fraction of the width from the left
    double y = 0; ///< top edge, fraction of the height from the top
    double w = 0; ///< width, fraction of the width
    double h = 0; ///< height, fraction of the height

    friend bool operator==(const LayoutZone&, const LayoutZone&) = default;
};

struct VideoLayout {
    LayoutZone trace;
    LayoutZone media;
    std::optional<LayoutZone> profile; ///< none: no profile is drawn

    friend bool operator==(const VideoLayout&, const VideoLayout&) = default;

    /// The default zones of a format.
    static VideoLayout defaultLayout(VideoFormat format);
};

/// {"x", "y", "w", "h"}.
Json toJson(const LayoutZone& zone);
/// All four numbers required.
std::optional<LayoutZone> layoutZoneFromJson(const Json& json);
/// {"trace", "media", "profile"}, "profile" left out when there is none.
Json toJson(const VideoLayout& layout);
/// "trace" and "media" required; a missing or null "profile" is none (so is
/// an unreadable one).
std::optional<VideoLayout> videoLayoutFromJson(const Json& json);

/// The stored form (an activity's "videoLayoutData"): UTF-8 JSON text; nothing
/// when a number is not finite (the stored layout is then left as it is).
std::optional<std::vector<std::uint8_t>> videoLayoutBytes(const VideoLayout& layout);
/// The stored form read back; nothing when it is no layout.
std::optional<VideoLayout> videoLayoutFromBytes(std::span<const std::uint8_t> bytes);

} // namespace corvel
