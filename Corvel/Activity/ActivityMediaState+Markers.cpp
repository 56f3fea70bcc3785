/*
 * Turns the activity's photos into map markers in two stages: refreshPhotoMapItems computes the
 * places on a worker and publishes them, then loadMarkerPicture fetches the missing pictures one
 * by one. A ticket, raised at each refresh, travels with every picture so that late results of an
 * older refresh are dropped. While photo cells are awaited, pictures are parked in two lists,
 * those to start and those already made, and releaseMarkerPictures sends them on once the hold
 * ends.
 */
#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel {

// ---- Markers

std::vector<PhotoMapItem> ActivityMediaState::visibleMarkers() const
{
    // The choice is applied on reading, so showing or hiding one photo takes a markersChanged
    // signal and no rebuild of photoMapItems_.
    std::vector<PhotoMapItem> shown;
    if (!photosOnMapEnabled())
        return shown;
    for (const PhotoMapItem& item : photoMapItems_)
        if (isPhotoShownOnMap(item.id.toStdString()))
            shown.push_back(item);
    return shown;
}

QCoro::Task<> ActivityMediaState::refreshPhotoMapItems(std::vector<PhotoAsset> assets)
{
    QPointer<ActivityMediaState> self(this);
    // The newest refresh wins. If one takes ticket 4 and another takes 5 during its wait, the
    // first finds 5 on waking, counts itself in droppedResults_ and stops.
    const std::uint64_t ticket = ++markerTicket_;
    const Uuid id = activity_.id;
    auto current = [&] { return self && self->markerTicket_ == ticket; };

    // One entry per asset in the same order, empty ones included, because the build matches the
    // two lists by index. Placements are read here, before the worker starts.
    std::vector<std::optional<double>> manual;
    manual.reserve(assets.size());
    for (const PhotoAsset& asset : assets) {
        const auto p = placement(asset.localIdentifier);
        manual.push_back(p ? p->posMeters : std::nullopt);
    }
    std::optional<std::filesystem::path> cache;
    if (PhotoLibrary* lib = library())
        cache = lib->options().thumbnailCache;

    auto tracking = session_.track();
    std::shared_ptr<const LoadedTrack> track = co_await tracking;
    if (!current()) {
        if (self)
            ++self->droppedResults_;
        co_return;
    }
    // The session may hand over the track of another activity than the one noted before the wait.
    // The build then gets an empty track rather than points that do not belong to these photos.
    if (track && track->id != id)
        track.reset();
    // The places first, at once: a picture of each follows as it is made,
    // in parallel, so that the markers never wait for the slowest decode.
    std::optional<ActivityMediaMarkers::Markers> built;
    // Taken here so that the worker does not reach through `this`, which may be gone by then. The
    // other captures are copies or shared ownership for the same reason.
    SqliteActivityRepository* repository = &hub_.repository();
    auto building = session_.load(
        this,
        [track, repository, id, items = assets, positions = std::move(manual)] {
            if (!track)
                return ActivityMediaMarkers::build({}, {}, items, positions);
            // By the times the rider was at each point: a reversed copy's own
            // are mirrored, and would put a photo where it was not taken.
            const Track recorded = RecordedTimes::ofCopy(*repository, id, track->points);
            return ActivityMediaMarkers::build(recorded, track->partStarts, items, positions);
        },
        [&built](ActivityMediaMarkers::Markers markers) { built = std::move(markers); });
    co_await building;
    if (!current()) {
        if (self)
            ++self->droppedResults_;
        co_return;
    }
    // Without a result the previous markers stay as they are.
    if (!built)
        co_return;
    incoherentPhotoIDs_ = std::move(built->incoherent);
    // Pictures already made are carried over by identifier, so a refresh does not blank them or
    // decode them again. This empties the images of the old items, so the list must be replaced
    // without a suspension in between.
    std::map<QString, QImage> pictures;
    for (PhotoMapItem& item : photoMapItems_)
        if (!item.image.isNull())
            pictures.emplace(item.id, std::move(item.image));
    photoMapItems_ = std::move(built->items);
    std::vector<PhotoAsset> missing;
    for (PhotoMapItem& item : photoMapItems_) {
        if (auto kept = pictures.find(item.id); kept != pictures.end()) {
            item.image = std::move(kept->second);
            continue;
        }
        for (const PhotoAsset& asset : assets)
            if (QString::fromStdString(asset.localIdentifier) == item.id) {
                missing.push_back(asset);
                break;
            }
    }
    emit placementsChanged();
    emit markersChanged();
    if (!cache)
        co_return;
    // The returned tasks are not awaited: the loads run side by side, and a slow one does not
    // delay the others.
    for (PhotoAsset& asset : missing)
        loadMarkerPicture(std::move(asset), *cache, ticket);
}

bool ActivityMediaState::markerPicturesComplete() const
{
    // True for an empty list as well. A picture that could not be made keeps this false, since its
    // marker's image stays null.
    return !markerPicturesPending_
           && std::all_of(photoMapItems_.begin(), photoMapItems_.end(), [](const PhotoMapItem& m) { return !m.image.isNull(); });
}

QCoro::Task<> ActivityMediaState::loadMarkerPicture(PhotoAsset asset, std::filesystem::path cache,
                                                    std::uint64_t ticket)
{
    // Parked before any decoding, with its ticket; releaseMarkerPictures calls this method again
    // from the start.
    if (markerPicturesHeld()) {
        markerPicturesToStart_.push_back({std::move(asset), std::move(cache), ticket});
        co_return;
    }
    QPointer<ActivityMediaState> self(this);
    const int side = markerThumbnailSide;
    // The asset is copied, not moved, because its identifier is needed after the wait.
    auto making = PhotoImages::thumbnailInTurn(asset, QSize(side, side), cache, PhotoImages::markerPriority);
    std::optional<QImage> image = co_await making;
    if (!self || markerTicket_ != ticket || !image)
        co_return;
    const QString id = QString::fromStdString(asset.localIdentifier);
    // One started before the cells were asked for shows after them.
    if (markerPicturesHeld()) {
        markerPicturesToShow_.push_back({id, std::move(*image), ticket});
        co_return;
    }
    showMarkerPicture(id, std::move(*image), ticket);
}

void ActivityMediaState::showMarkerPicture(const QString& id, QImage image, std::uint64_t ticket)
{
    // Pictures gather here until the queued call below runs. If three land before the event loop
    // gets to it, the first queues the call, the other two return at the pending flag, and the
    // maps get one markersChanged instead of three.
    markerPicturesLanding_.push_back({id, std::move(image), ticket});
    // Pictures landing together are one change of the maps.
    if (markerPicturesPending_)
        return;
    markerPicturesPending_ = true;
    // With `this` as the context object, Qt drops the queued call if the object is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            markerPicturesPending_ = false;
            // Cells that came into view meanwhile (the sections above the
            // grid settled) still come first.
            if (markerPicturesHeld()) {
                for (MadeMarkerPicture& made : std::exchange(markerPicturesLanding_, {}))
                    markerPicturesToShow_.push_back(std::move(made));
                return;
            }
            // Tickets are compared again because a refresh may have replaced the items between
            // queuing and delivery.
            for (MadeMarkerPicture& made : std::exchange(markerPicturesLanding_, {}))
                if (made.ticket == markerTicket_)
                    for (PhotoMapItem& item : photoMapItems_)
                        if (item.id == made.id)
                            item.image = made.image;
            emit markersChanged();
        },
        Qt::QueuedConnection);
}

void ActivityMediaState::setCellsWaiting(std::function<bool()> waiting)
{
    // Released at once, as the new test may answer no where the former one held the pictures back.
    cellsWaiting_ = std::move(waiting);
    releaseMarkerPictures();
}

void ActivityMediaState::expectCells(bool expected)
{
    if (expected == cellsExpected_)
        return;
    cellsExpected_ = expected;
    releaseMarkerPictures();
}

std::shared_ptr<void> ActivityMediaState::cellOnItsWay()
{
    // The count stays raised until the last copy of the returned handle is dropped. The handle
    // holds a null pointer but still runs its deleter, so it tests as false even while it counts.
    // It may outlive this object, hence the QPointer.
    ++cellsMaking_;
    return {nullptr, [self = QPointer<ActivityMediaState>(this)](void*) {
                if (!self)
                    return;
                --self->cellsMaking_;
                self->releaseMarkerPictures();
            }};
}

void ActivityMediaState::releaseMarkerPictures()
{
    if (markerPicturesHeld())
        return;
    // Finished pictures go first, then the loads not yet started. Entries with an old ticket are
    // discarded.
    for (MadeMarkerPicture& made : std::exchange(markerPicturesToShow_, {}))
        if (made.ticket == markerTicket_)
            showMarkerPicture(made.id, std::move(made.image), made.ticket);
    // The list is emptied before the loop because loadMarkerPicture may append to it again if the
    // hold returns meanwhile; looping over the member itself would then break the iteration.
    for (HeldMarkerPicture& held : std::exchange(markerPicturesToStart_, {}))
        if (held.ticket == markerTicket_)
            loadMarkerPicture(std::move(held.asset), std::move(held.cache), held.ticket);
}

} // namespace corvel
