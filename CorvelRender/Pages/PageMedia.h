#pragma once
// The photo library's items as a page's photos and videos: each item's page
// record, and the page sources that read its picture or its video from the
// library's files. The sources run on the page builder's worker thread, so
// they read the files directly, one item at a time.

#include <span>
#include <vector>

#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel::PageMedia {

/// The item as a page knows it; its media key finds its stored placement.
PageMediaAsset pageAsset(const PhotoAsset& asset);
std::vector<PageMediaAsset> pageAssets(std::span<const PhotoAsset> assets);

/// Points `sources.fullImage` and `sources.exportVideo` at `assets` in the
/// library: the picture fitted in 1280 × 1280 (a video's first frame), and a
/// medium-quality MP4 of a video. An item not among `assets`, or whose file
/// cannot be read, gives nothing. `library` must outlive the build.
void readFromLibrary(PageSources& sources, const PhotoLibrary& library, std::vector<PhotoAsset> assets);

} // namespace corvel::PageMedia
