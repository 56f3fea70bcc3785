/*
 * Carries out what the user does to an activity's photos and videos: show on the map, attach,
 * detach, delete, preview, position, favourite. Choices are recorded in placements_ under a media
 * identity rather than the library's local identifier, then persisted, then announced by signals.
 * Work on the library is awaited in coroutines, and its results come back through the session or
 * straight to the caller. Without a library these coroutines end early.
 */
#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel {

namespace Service = PhotoLibraryService;

// ---- Actions

void ActivityMediaState::toggleMediaOnMap(const std::string& id)
{
    const std::optional<MediaIdentity> identity = identityOf(id);
    if (!identity)
        return;
    // Saved only when setShown returns true; both signals go out either way.
    if (placements_.setShown(*identity, !isPhotoShownOnMap(id)))
        persistMediaState();
    emit placementsChanged();
    emit markersChanged();
}

QCoro::Task<> ActivityMediaState::importPickedItems(std::vector<std::string> localIdentifiers)
{
    // The object can be destroyed while the coroutine is suspended, so `self` is tested after the
    // wait before any member is touched.
    QPointer<ActivityMediaState> self(this);
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    std::optional<std::vector<std::optional<PhotoAsset>>> found;
    auto finding = session_.load(
        this,
        [lib, localIdentifiers] {
            std::vector<std::optional<PhotoAsset>> items;
            // An empty identifier gives an empty entry instead of a library lookup; the loop after
            // the wait skips such entries.
            for (const std::string& id : localIdentifiers)
                items.push_back(id.empty() ? std::nullopt : Service::asset(*lib, id));
            return items;
        },
        [&found](std::vector<std::optional<PhotoAsset>> items) { found = std::move(items); });
    co_await finding;
    if (!self || !found)
        co_return;
    std::optional<PhotoAsset> single;
    std::vector<std::string> picked;
    for (std::optional<PhotoAsset>& asset : *found) {
        if (!asset)
            continue;
        // The identity and identifier are read before the asset is moved into `single`, which ends
        // up holding the last item found.
        assetIdentity_[asset->localIdentifier] = Service::mediaIdentity(*asset);
        picked.push_back(asset->localIdentifier);
        single = std::move(*asset);
    }
    const std::size_t attached = picked.size();
    // A picked item of the name and second of one shown is told apart from it before its choice is made.
    MediaPlacements::distinguish(assetIdentity_);
    placements_.fold(assetIdentity_, older_);
    // The identity is read back from the map instead of being kept from the loop above, because
    // distinguish works on the map and may have changed it.
    for (const std::string& id : picked)
        placements_.attach(assetIdentity_.at(id));
    persistMediaState();
    emit placementsChanged();
    reloadPhotos();
    // The position editor opens only for one item asked and one found. Two picked with one missing
    // gives sizes 2 and 1, so nothing opens, although `single` is set.
    if (localIdentifiers.size() == 1 && attached == 1 && single)
        adjustMediaPosition(*single);
}

void ActivityMediaState::detachMedia(const PhotoAsset& asset)
{
    // An item absent from the identity map is identified from the asset itself, so it can still be
    // detached.
    const MediaIdentity identity = identityOf(asset.localIdentifier).value_or(Service::mediaIdentity(asset));
    if (!placements_.find(identity))
        return;
    if (placements_.detach(identity))
        persistMediaState();
    emit placementsChanged();
    reloadPhotos();
}

QCoro::Task<> ActivityMediaState::deleteMedia(PhotoAsset asset)
{
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    // Looked up before the deletion starts, since the identity map may have changed by the time
    // the callback runs. Unlike detachMedia there is no fallback: with no identity, the placement
    // is left alone and the photos are just reloaded.
    const std::optional<MediaIdentity> identity = identityOf(asset.localIdentifier);
    auto deleting = Service::deleteAsset(*lib, {asset.localIdentifier});
    // A refused or failed deletion arrives as false and must leave the placement as it is, because
    // the item still exists.
    auto landing = session_.land(this, std::move(deleting), [this, identity](bool deleted) {
        if (!deleted)
            return;
        if (identity && placements_.forget(*identity)) {
            persistMediaState();
            emit placementsChanged();
        }
        reloadPhotos();
    });
    co_await landing;
}

QCoro::Task<> ActivityMediaState::openMediaPreview(PhotoAsset asset)
{
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    auto exporting = Service::exportForPreview(*lib, std::move(asset));
    // No file means no signal, so whoever waits for previewReady is not told of a failed export.
    auto landing = session_.land(this, std::move(exporting), [this](std::optional<std::filesystem::path> file) {
        if (file)
            emit previewReady(*file);
    });
    co_await landing;
}

void ActivityMediaState::editMedia(const PhotoAsset& asset) { emit editRequested(asset); }

void ActivityMediaState::adjustMediaPosition(const PhotoAsset& asset)
{
    const auto p = placement(asset.localIdentifier);
    // An item without a placement and one whose placement has no position both give an empty value
    // here.
    emit positionRequested(asset, p ? p->posMeters : std::nullopt);
}

QCoro::Task<bool> ActivityMediaState::setFavorite(PhotoAsset asset, bool favorite)
{
    PhotoLibrary* lib = library();
    if (!lib)
        co_return false;
    // The result goes to the caller and no signal is emitted. False also stands for a missing
    // library, so the two cases look the same from outside.
    auto changing = Service::setFavorite(*lib, std::move(asset), favorite);
    co_return co_await changing;
}

QCoro::Task<std::optional<QImage>> ActivityMediaState::thumbnail(PhotoAsset asset, int side)
{
    // The cache path is read before the wait and no member is used after it, which is why this
    // coroutine needs no QPointer.
    PhotoLibrary* lib = library();
    if (!lib)
        co_return std::nullopt;
    // On the pictures' own pool, before the markers' pictures: what is asked here is on screen.
    auto making = PhotoImages::thumbnailInTurn(std::move(asset), QSize(side, side), lib->options().thumbnailCache,
                                               PhotoImages::inViewPriority);
    std::optional<QImage> image = co_await making;
    co_return image;
}

} // namespace corvel
