/*
 * Gathers the photos and videos a film can show along its track. The given assets are joined by
 * those the placements attach, then each one passes the inclusion test, is resolved to a
 * coordinate and has its picture or video loaded, one after another in candidate order. An item
 * that fails a step is left out and the rest go on; without a library or full access the result is
 * empty.
 */
#include "Corvel/Activity/FilmMediaCollection.h"

#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel::FilmMedia {

namespace Service = PhotoLibraryService;

bool selectedByDefault(const Settings& defaults)
{
    // A stored value that is not a bool counts as no value, so the answer is then true.
    const std::optional<SettingValue> stored = defaults.object("photosSelectedByDefault");
    if (stored)
        if (const bool* value = std::get_if<bool>(&*stored))
            return *value;
    return true;
}

// The lists are taken by value because the coroutine goes on using them after it suspends; the
// library is only pointed to and must outlive the task.
QCoro::Task<std::vector<TrackVideoMedia>> collect(const PhotoLibrary* library, std::vector<PhotoAsset> assets,
                                                  Track points, MediaState placements, Inclusion isIncluded,
                                                  bool byDefault)
{
    std::vector<TrackVideoMedia> media;
    if (!library)
        co_return media;
    auto access = Service::requestAccess(*library);
    if (co_await access != PhotoAuthorizationStatus::authorized)
        co_return media;
    const MediaTrackResolver resolver(points);
    std::vector<MediaPlacement> list;
    list.reserve(placements.size());
    for (const auto& [key, placement] : placements)
        list.push_back(placement);
    // Copied, not moved: the fetch of attached assets below still needs the original list.
    std::vector<PhotoAsset> candidates = assets;
    for (PhotoAsset& attached : Service::fetchAttachedAssets(*library, list, assets))
        candidates.push_back(std::move(attached));

    for (const PhotoAsset& asset : candidates) {
        const auto found = placements.find(Service::mediaIdentity(asset).key);
        const MediaPlacement* placement = found == placements.end() ? nullptr : &found->second;
        // The caller's test, when given, decides alone. Otherwise the placement's own choice wins
        // over the default: onMap false with byDefault true leaves the item out, and onMap unset
        // takes byDefault.
        const bool included = isIncluded ? isIncluded(asset)
                                         : (placement && placement->onMap ? *placement->onMap : byDefault);
        if (!included)
            continue;
        const std::optional<double> manual = placement ? placement->posMeters : std::nullopt;
        const std::optional<Coordinate> coordinate = Service::trackCoordinate(asset, resolver, manual);
        // Tested before any loading, so no picture or video is opened for an item without a place
        // on the track.
        if (!coordinate)
            continue;
        auto thumbnailing = Service::thumbnail(*library, asset, QSize(160, 160));
        std::optional<QImage> thumbnail = co_await thumbnailing;
        TrackVideoMedia m;
        // A missing thumbnail becomes a null image and the item stays, whereas a missing video or
        // full image drops it below.
        m.thumbnail = thumbnail.value_or(QImage());
        m.coordinate = *coordinate;
        m.date = asset.creationDate;
        m.manualMeters = manual;
        if (asset.mediaType == PhotoMediaType::video) {
            auto opening = Service::avAsset(asset);
            std::optional<PlayableVideo> video = co_await opening;
            if (!video)
                continue;
            m.kind = TrackVideoMedia::Kind::video;
            m.file = video->path;
        } else {
            auto loading = Service::fullImage(asset);
            std::optional<QImage> image = co_await loading;
            if (!image || image->isNull())
                continue;
            m.kind = TrackVideoMedia::Kind::photo;
            m.file = asset.path;
            m.image = std::move(*image);
        }
        media.push_back(std::move(m));
    }
    co_return media;
}

} // namespace corvel::FilmMedia
