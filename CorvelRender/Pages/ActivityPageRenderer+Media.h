#pragma once
// What the files of ActivityPageRenderer share: the photos' and videos' reads
// a build starts first and takes once the page's text is made, and the
// clearing of the vector registers before arithmetic. Internal to them.

#include <cstddef>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QFuture>

#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"

namespace corvel::Pages::pagemedia {

/// Qt's raster drawing (a QImage filled or painted: the charts, the map and
/// photo pictures, the application's own screens) leaves the upper halves of
/// the AVX registers dirty on x86-64, and a thread started afterwards inherits
/// them. Until a vzeroupper every SSE instruction of the thread then waits on
/// them: the pause rule's distances over a 100,000-point track took 1.9 s
/// instead of 0.11 s. The builder clears them before its arithmetic.
void clearUpperVectorState();

/// What the pool gives for one photo or video: its bytes, and a video's still.
struct MediaBytes {
    QByteArray data;
    std::optional<QByteArray> poster;
};

/// The photos' and videos' reads, started together on the pool (each read
/// and encoded on its own thread) while the builder works on the track. The
/// reads use the caller's sources, so none may outlive the build: whatever
/// ends it, it waits for every read first.
class MediaReads {
public:
    MediaReads(const ActivityPageRequest& request, const PageSources& sources);
    MediaReads(const MediaReads&) = delete;
    MediaReads& operator=(const MediaReads&) = delete;
    ~MediaReads();

    bool empty() const { return reads_.empty(); }
    /// The read of the request's item `index`; nothing when it gave nothing or threw.
    std::optional<MediaBytes> take(std::size_t index);

private:
    std::vector<QFuture<Outcome<std::optional<MediaBytes>>>> reads_;
};

/// The page's photos and videos, in the request's order, each placed on the
/// track (its placement, its time, its own position); those that gave no bytes left out.
std::vector<PhotoItem> mediaItems(const ActivityPageRequest& request, const MediaPlacements& placements,
                                  const MediaTrackResolver& resolver, MediaReads& reads);

} // namespace corvel::Pages::pagemedia
