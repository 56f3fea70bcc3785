#pragma once
// What the user decided about one photo or video of an activity: shown on the
// map or not, a position set by hand, whether the application created it and
// whether it was attached by hand. The media state of an activity is a
// dictionary of placements under their keys.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

struct MediaPlacement {
    std::string file;                ///< file name in the photo library (or its identifier)
    std::optional<double> date;      ///< capture time, seconds since 1970 UTC
    std::optional<bool> onMap;       ///< explicit show/hide choice
    std::optional<double> posMeters; ///< position set by hand along the track
    bool appCreated = false;
    bool attached = false;

    /// "file|whole seconds" (the fraction cut toward zero), or "file|" without
    /// a date. A non-finite date is keyed like no date; seconds beyond the
    /// signed 64-bit range are held at its ends.
    static std::string key(std::string_view file, std::optional<double> date);
    std::string key() const { return key(file, date); }

    /// No decision at all: such placements are never stored.
    bool isDefault() const noexcept { return !onMap && !posMeters && !appCreated && !attached; }

    friend bool operator==(const MediaPlacement&, const MediaPlacement&) = default;
};

using MediaState = std::map<std::string, MediaPlacement>;

} // namespace corvel
