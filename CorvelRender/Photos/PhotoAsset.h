#pragma once
// One item of the photo library: a photo or a video file in one of the
// library's folders, as the index knows it. The file is the item's only
// resource; its base name is the resource's file name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// Stored as these numbers in the index.
enum class PhotoMediaType { unknown = 0, image = 1, video = 2 };

/// Where an item's capture time comes from. Stored as these numbers.
enum class PhotoDateSource {
    none = 0,         ///< no date
    offset = 1,       ///< the file's own offset from UTC
    gpsStamp = 2,     ///< the photo's GPS UTC stamp (no offset written)
    computerZone = 3, ///< a civil time read in this computer's zone
    utc = 4,          ///< a time the format writes in UTC (a video's creation time)
    // Never stored: given by the searches of an activity.
    placeZone = 5,        ///< a civil time read in the zone of the activity's place, not the computer's
    modificationTime = 6, ///< no date in the file: its modification time, for an item attached by hand
};

struct PhotoAsset {
    /// Canonical upper-case UUID text; kept across rescans.
    std::string localIdentifier;
    /// The resource's file name (the on-disk base name); empty: no resource.
    std::string fileName;
    std::filesystem::path path;
    PhotoMediaType mediaType = PhotoMediaType::unknown;
    int pixelWidth = 0;  ///< as displayed (orientation applied)
    int pixelHeight = 0; ///< as displayed
    double duration = 0; ///< seconds; 0 for a photo
    bool isFavorite = false;
    std::optional<Date> creationDate;
    std::optional<Coordinate> location;
    PhotoDateSource dateSource = PhotoDateSource::none;
    /// False while the folder holding the file cannot be listed (a disk away).
    bool available = true;
    /// Why the file could not be read, in French; empty when it was read.
    std::string unreadableReason;
    /// The file's size in bytes when it was read.
    std::int64_t byteSize = 0;
    /// The other files of the library that hold the same bytes, shown as this item.
    std::vector<std::filesystem::path> copies;

    friend bool operator==(const PhotoAsset&, const PhotoAsset&) = default;
};

} // namespace corvel
