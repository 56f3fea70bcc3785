#pragma once
// What the user decided about one photo or video of an activity: shown on the
// map or not, a position set by hand, whether the application created it and
// whether it was attached by hand. The media state of an activity is a
// dictionary of placements under their keys.

#include <cstdint>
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
    /// The file's size in bytes, kept only where it tells this item from
    /// another of the same name taken in the same second (two cameras'
    /// IMG_0001.JPG); placements without it match by name and second alone.
    std::optional<std::int64_t> size = std::nullopt;

    /// "file|whole seconds" (the fraction cut toward zero), or "file|" without
    /// a date, then "/size" with a size (a file name never holds a '/'). A
    /// non-finite date is keyed like no date; seconds beyond the signed 64-bit
    /// range are held at its ends.
    static std::string key(std::string_view file, std::optional<double> date,
                           std::optional<std::int64_t> size = std::nullopt);
    std::string key() const { return key(file, date, size); }

    /// No decision at all: such placements are never stored.
    bool isDefault() const noexcept { return !onMap && !posMeters && !appCreated && !attached; }

    friend bool operator==(const MediaPlacement&, const MediaPlacement&) = default;
};

using MediaState = std::map<std::string, MediaPlacement>;

/// The identity under which an activity remembers a library item: its file's
/// name, capture time and size, and the key of its placement, which holds the
/// size only where another item of the activity shares its name and second.
struct MediaIdentity {
    std::string key;
    std::string file;
    std::optional<double> date;       ///< capture time, seconds since 1970 UTC
    std::optional<std::int64_t> size = std::nullopt; ///< the file's size in bytes, when known

    /// A placement of the item without any decision, keyed as the item is.
    MediaPlacement placement() const;

    friend bool operator==(const MediaIdentity&, const MediaIdentity&) = default;
};

} // namespace corvel
