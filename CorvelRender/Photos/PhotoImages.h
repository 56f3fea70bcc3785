#pragma once
// Pictures of library items at the size a screen asks: read reduced by the
// decoder itself (QImageReader's scaled size, the file's orientation
// applied), HEIC through libheif, a video's first frame through FFmpeg.
// Thumbnails are kept in a disk cache keyed by the file's identity, size and
// modification time and the asked size. Blocking; call off the main thread.

#include <filesystem>
#include <optional>

#include <QImage>
#include <QSize>

#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel::PhotoImages {

enum class ContentMode {
    aspectFit,  ///< the whole picture inside the size
    aspectFill, ///< the picture covers the size (one side equal, the other at least as long)
};

/// Never larger than the picture itself. Nothing when the file cannot be read.
std::optional<QImage> load(const PhotoAsset& asset, QSize target, ContentMode mode);

/// `load` in aspect fill, through the cache folder (made when missing).
std::optional<QImage> thumbnail(const PhotoAsset& asset, QSize target, const std::filesystem::path& cacheFolder);

} // namespace corvel::PhotoImages
