// The page's photos and videos: read and encoded on the pool while the rest
// of the page is built, then placed on the track in the request's order.
#include "CorvelRender/Pages/ActivityPageRenderer+Media.h"

#include <utility>

namespace corvel::Pages::pagemedia {

// Acts only on x86-64 builds by GCC or Clang and does nothing elsewhere. The processor is asked at
// run time because vzeroupper is itself an AVX instruction and would stop the program on one
// without AVX.
void clearUpperVectorState()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("avx"))
        __asm__ volatile("vzeroupper");
#endif
}

namespace {

// Tries the placement's distance along the track, then the capture time, then the item's own
// position. The first two need a track, so an empty one goes straight to the last. A given
// distance is final: its result is returned without trying the others.
std::optional<MediaTrackResolver::Coordinate> placeOf(const PageMediaAsset& asset, const MediaTrackResolver& resolver,
                                                      std::optional<double> posMeters)
{
    if (!resolver.cumulative().empty()) {
        if (posMeters)
            return resolver.coordinate(*posMeters);
        if (asset.captureDate)
            if (auto c = resolver.resolveCoordinate(std::nullopt, asset.captureDate, std::nullopt, std::nullopt))
                return c;
    }
    if (asset.latitude && asset.longitude)
        return MediaTrackResolver::Coordinate{*asset.latitude, *asset.longitude};
    return std::nullopt;
}

std::optional<MediaBytes> readPageMedia(const PageMediaAsset& asset, const PageSources& sources)
{
    clearUpperVectorState();
    MediaBytes bytes;
    // A video without bytes is dropped, but one without a still is kept with no poster.
    if (asset.isVideo) {
        auto video = sources.exportVideo ? sources.exportVideo(asset) : std::nullopt;
        if (!video || video->isEmpty())
            return std::nullopt;
        bytes.data = std::move(*video);
        if (auto still = sources.fullImage ? sources.fullImage(asset) : std::nullopt)
            bytes.poster = jpegData(*still, 0.8);
        return bytes;
    }
    auto picture = sources.fullImage ? sources.fullImage(asset) : std::nullopt;
    auto jpeg = picture ? jpegData(*picture, 0.82) : std::nullopt;
    if (!jpeg)
        return std::nullopt;
    bytes.data = std::move(*jpeg);
    return bytes;
}

} // namespace

MediaReads::MediaReads(const ActivityPageRequest& request, const PageSources& sources)
{
    if (!request.options.includePhotos)
        return;
    reads_.reserve(request.assets.size());
    // One read per asset, in the request's order, so index k means the same item in both lists.
    // The asset and the sources are captured by value, since the task outlives this loop.
    for (const auto& asset : request.assets)
        reads_.push_back(offMainThread([asset, sources] { return readPageMedia(asset, sources); }));
}

MediaReads::~MediaReads()
{
    // Destroying a QFuture neither waits for its task nor cancels it, hence the explicit wait.
    for (auto& read : reads_)
        read.waitForFinished();
}

std::optional<MediaBytes> MediaReads::take(std::size_t index)
{
    // Blocks until this read has finished. Two levels are then tested: the outcome may hold no
    // value, or hold a read that found nothing.
    Outcome<std::optional<MediaBytes>> outcome = reads_.at(index).result();
    if (!outcome.value || !*outcome.value)
        return std::nullopt;
    return std::move(**outcome.value);
}

std::vector<PhotoItem> mediaItems(const ActivityPageRequest& request, const MediaPlacements& placements,
                                  const MediaTrackResolver& resolver, MediaReads& reads)
{
    std::vector<PhotoItem> items;
    if (reads.empty())
        return items;
    for (std::size_t k = 0; k < request.assets.size(); ++k) {
        const auto& asset = request.assets[k];
        auto bytes = reads.take(k);
        if (!bytes)
            continue;
        std::optional<double> pos;
        if (const MediaPlacement* placement = placements.find(asset.media))
            pos = placement->posMeters;
        PhotoItem item;
        // An item with no place keeps its spot in the gallery, just without coordinates.
        if (auto place = placeOf(asset, resolver, pos)) {
            item.lat = place->latitude;
            item.lon = place->longitude;
        }
        item.data = std::move(bytes->data);
        item.isVideo = asset.isVideo;
        item.poster = std::move(bytes->poster);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace corvel::Pages::pagemedia
