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
    if (placements_.setShown(*identity, !isPhotoShownOnMap(id)))
        persistMediaState();
    emit placementsChanged();
    emit markersChanged();
}

QCoro::Task<std::optional<PhotoAsset>> ActivityMediaState::findAsset(std::string localIdentifier)
{
    PhotoLibrary* lib = library();
    if (!lib)
        co_return std::nullopt;
    auto finding = offMainThread([lib, localIdentifier] { return Service::asset(*lib, localIdentifier); });
    auto found = co_await finding;
    co_return found.value.value_or(std::nullopt);
}

QCoro::Task<> ActivityMediaState::importPickedItems(std::vector<std::string> localIdentifiers)
{
    QPointer<ActivityMediaState> self(this);
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    std::optional<std::vector<std::optional<PhotoAsset>>> found;
    auto finding = session_.load(
        this,
        [lib, localIdentifiers] {
            std::vector<std::optional<PhotoAsset>> items;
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
        assetIdentity_[asset->localIdentifier] = Service::mediaIdentity(*asset);
        picked.push_back(asset->localIdentifier);
        single = std::move(*asset);
    }
    const std::size_t attached = picked.size();
    // A picked item of the name and second of one shown is told apart from it before its choice is made.
    MediaPlacements::distinguish(assetIdentity_);
    placements_.fold(assetIdentity_, older_);
    for (const std::string& id : picked)
        placements_.attach(assetIdentity_.at(id));
    persistMediaState();
    emit placementsChanged();
    reloadPhotos();
    if (localIdentifiers.size() == 1 && attached == 1 && single) {
        const auto p = placement(single->localIdentifier);
        positioningMedia_ = PositioningMedia{single->localIdentifier, *single, p ? p->posMeters : std::nullopt};
        emit sheetsChanged();
    }
}

void ActivityMediaState::detachMedia(const PhotoAsset& asset)
{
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
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    const std::optional<MediaIdentity> identity = identityOf(asset.localIdentifier);
    auto deleting = Service::deleteAsset(*lib, {asset.localIdentifier});
    const bool deleted = co_await deleting;
    if (!self || !self->isCurrent(generation) || !deleted)
        co_return;
    if (identity && placements_.forget(*identity)) {
        persistMediaState();
        emit placementsChanged();
    }
    reloadPhotos();
}

QCoro::Task<> ActivityMediaState::openMediaPreview(PhotoAsset asset)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    PhotoLibrary* lib = library();
    if (!lib)
        co_return;
    auto exporting = Service::exportForPreview(*lib, std::move(asset));
    std::optional<std::filesystem::path> file = co_await exporting;
    if (!self || !self->isCurrent(generation))
        co_return;
    previewURL_ = std::move(file);
    emit previewChanged();
}

void ActivityMediaState::clearPreview()
{
    if (!previewURL_)
        return;
    previewURL_.reset();
    emit previewChanged();
}

void ActivityMediaState::editMedia(const PhotoAsset& asset)
{
    editingMedia_ = EditingMedia{asset.localIdentifier, asset};
    emit sheetsChanged();
}

void ActivityMediaState::adjustMediaPosition(const PhotoAsset& asset)
{
    const auto p = placement(asset.localIdentifier);
    positioningMedia_ = PositioningMedia{asset.localIdentifier, asset, p ? p->posMeters : std::nullopt};
    emit sheetsChanged();
}

QCoro::Task<bool> ActivityMediaState::setFavorite(PhotoAsset asset, bool favorite)
{
    PhotoLibrary* lib = library();
    if (!lib)
        co_return false;
    auto changing = Service::setFavorite(*lib, std::move(asset), favorite);
    co_return co_await changing;
}

QCoro::Task<std::optional<QImage>> ActivityMediaState::thumbnail(PhotoAsset asset, int side)
{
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
