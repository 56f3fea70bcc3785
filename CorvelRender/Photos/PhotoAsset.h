#pragma once
// One item of the photo library: a photo or a video file in one of the
// library's folders, as the index knows it. The file is the item's only
// resource; its base name is the resource's file name.

#include <filesystem>
#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// Stored as these numbers in the index.
enum class PhotoMediaType { unknown = 0, image = 1, video = 2 };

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

    friend bool operator==(const PhotoAsset&, const PhotoAsset&) = default;
};

} // namespace corvel
