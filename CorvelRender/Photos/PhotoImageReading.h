#pragma once
// What the pictures' files share inside the library: an item's picture read
// at a size, whole or, for a thumbnail, from its embedded preview.

#include <optional>

#include <QImage>
#include <QSize>

#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel::PhotoImages {

/// `load`, reading a JPEG's or HEIC's embedded preview in place of the
/// picture when `embeddedPreview` and the preview is large enough.
std::optional<QImage> loadAsset(const PhotoAsset& asset, QSize target, ContentMode mode, bool embeddedPreview);

} // namespace corvel::PhotoImages
