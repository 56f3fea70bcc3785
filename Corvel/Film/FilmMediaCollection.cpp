#include "Corvel/Film/FilmMediaCollection.h"

#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <memory>

#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "CorvelRender/Photos/PictureArena.h"

namespace corvel::FilmMedia {

namespace Service = PhotoLibraryService;

namespace {

/// An item that takes part, placed, before its pictures are read.
struct Chosen {
    PhotoAsset asset;
    Coordinate coordinate;
    std::optional<double> manualMeters;
};

/// The item's picture or video and its thumbnail, read on a worker; nothing
/// when the picture cannot be decoded or the video opened.
std::optional<TrackVideoMedia> readMedia(const Chosen& item, const std::filesystem::path& thumbnailCache,
                                        PictureArena& arena)
{
    TrackVideoMedia m;
    m.coordinate = item.coordinate;
    m.date = item.asset.creationDate;
    m.manualMeters = item.manualMeters;
    m.file = item.asset.path;
    if (item.asset.mediaType == PhotoMediaType::video) {
        std::optional<PlayableVideo> video = Service::videoFileNow(item.asset);
        if (!video)
            return std::nullopt;
        m.kind = TrackVideoMedia::Kind::video;
        m.file = video->path;
    } else {
        std::optional<QImage> image = Service::fullImageNow(item.asset);
        if (!image || image->isNull())
            return std::nullopt;
        m.kind = TrackVideoMedia::Kind::photo;
        m.image = arena.keep(*image);
    }
    if (std::optional<QImage> thumbnail = PhotoImages::thumbnail(item.asset, QSize(160, 160), thumbnailCache))
        m.thumbnail = arena.keep(*thumbnail);
    return m;
}

} // namespace

QCoro::Task<std::vector<TrackVideoMedia>> collect(const PhotoLibrary* library, std::vector<PhotoAsset> assets,
                                                  Track points, MediaState placements, Inclusion isIncluded,
                                                  bool byDefault, std::vector<std::size_t> partStarts)
{
    std::vector<TrackVideoMedia> media;
    if (!library)
        co_return media;
    auto access = Service::requestAccess(*library);
    if (co_await access != PhotoAuthorizationStatus::authorized)
        co_return media;
    const MediaTrackResolver resolver(points, partStarts);
    const MediaPlacements stored(std::move(placements));
    std::vector<MediaPlacement> list;
    list.reserve(stored.state().size());
    for (const auto& [key, placement] : stored.state())
        list.push_back(placement);
    std::vector<PhotoAsset> candidates = assets;
    for (PhotoAsset& attached : Service::fetchAttachedAssets(*library, list, assets))
        candidates.push_back(std::move(attached));

    // Which items take part and where is decided here, in order (the
    // predicate is the caller's, called on its thread) …
    std::vector<Chosen> chosen;
    for (const PhotoAsset& asset : candidates) {
        const MediaPlacement* placement = stored.find(Service::mediaIdentity(asset));
        const bool included = isIncluded ? isIncluded(asset)
                                         : (placement && placement->onMap ? *placement->onMap : byDefault);
        if (!included)
            continue;
        const std::optional<double> manual = placement ? placement->posMeters : std::nullopt;
        const std::optional<Coordinate> coordinate = Service::trackCoordinate(asset, resolver, manual);
        if (!coordinate)
            continue;
        // Its place along the track is settled here, on the times the points were recorded at: the
        // film's own times may be a copy's, mirrored.
        const std::optional<double> along =
            resolver.resolveDistance(manual, asset.creationDate, coordinate->latitude, coordinate->longitude);
        chosen.push_back({asset, *coordinate, along ? along : manual});
    }

    // … then their pictures are read on the pool, as many at a time as it
    // has threads, and taken back in that order. The film keeps them all
    // until it is rendered: they go into huge pages (`PictureArena`).
    auto arena = std::make_shared<PictureArena>();
    const std::filesystem::path cache = library->options().thumbnailCache;
    using Reading = QFuture<Outcome<std::optional<TrackVideoMedia>>>;
    std::deque<Reading> reading;
    const std::size_t width = static_cast<std::size_t>(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    std::size_t next = 0;
    while (next < chosen.size() || !reading.empty()) {
        for (; next < chosen.size() && reading.size() < width; ++next)
            reading.push_back(
                offMainThread([item = chosen[next], cache, arena] { return readMedia(item, cache, *arena); }));
        Reading first = std::move(reading.front());
        reading.pop_front();
        Outcome<std::optional<TrackVideoMedia>> read = co_await first;
        if (read.value && *read.value)
            media.push_back(std::move(**read.value));
    }
    co_return media;
}

} // namespace corvel::FilmMedia
