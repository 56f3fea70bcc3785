#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include <fmt/format.h>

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

namespace Keys = PreferenceKeys;
namespace Service = PhotoLibraryService;

namespace {

constexpr const char* columnName = "mediaState";

/// What a search found, and the stored choices whose item now has another key.
struct FoundMedia {
    std::vector<PhotoAsset> assets;
    std::vector<std::pair<std::string, MediaIdentity>> rekeyed;
};

// A choice stored under a key no item found has any more (the file renamed,
// its time read anew) follows its item: the key changes, the stored format
// stays. On the pool.
std::vector<std::pair<std::string, MediaIdentity>> rekeyedPlacements(const PhotoLibrary& library,
                                                                     const MediaPlacements& placements,
                                                                     const std::vector<PhotoAsset>& found)
{
    std::vector<std::pair<std::string, MediaIdentity>> rekeyed;
    MediaItems foundById = ActivityMediaState::identities(found);
    for (const auto& [key, placement] : placements.strays(foundById)) {
        const std::optional<PhotoAsset> item = Service::resolvePlacement(library, placement);
        if (!item)
            continue;
        const auto identity = foundById.find(item->localIdentifier);
        if (identity != foundById.end() && identity->second.key != key)
            rekeyed.emplace_back(key, identity->second);
    }
    return rekeyed;
}

} // namespace

ActivityMediaState::ActivityMediaState(AppServices& hub, ItemSession& session, ActivitySummary activity,
                                       QObject* parent)
    : QObject(parent), hub_(hub), session_(session), activity_(std::move(activity))
{
    // The library kept itself up to date under the section: the section follows, keeping what it shows meanwhile.
    connect(&hub_.photoLibrary(), &PhotoLibraryJobs::indexChanged, this, [this] {
        emit availabilityChanged();
        if (stateLoaded_)
            searchShowing(false);
    });
    reset();
}

ActivityMediaState::~ActivityMediaState() = default;

void ActivityMediaState::setActivity(ActivitySummary activity)
{
    const bool newId = activity.id != activity_.id;
    activity_ = std::move(activity);
    if (newId)
        reset();
}

void ActivityMediaState::reset()
{
    // What the previous activity's searches and builds find lands nowhere.
    ++searchTicket_;
    ++markerTicket_;
    writer_.reset();
    const bool hadAssets = !photoAssets_.empty();
    photoAssets_.clear();
    assetIdentity_.clear();
    placements_ = {};
    incoherentPhotoIDs_.clear();
    const bool hadMarkers = !photoMapItems_.empty();
    photoMapItems_.clear();
    stateLoaded_ = false;
    // The older records are this computer's, read once per activity shown.
    older_.hidden = storedIdentifiers(hub_.defaults(), Keys::photosHiddenOnMap.name);
    older_.shown = storedIdentifiers(hub_.defaults(), Keys::photosShownExplicit.name);
    older_.appCreated = storedIdentifiers(hub_.defaults(), Keys::appCreatedAssets.name);
    editingMedia_.reset();
    positioningMedia_.reset();
    previewURL_.reset();
    setLoading(true);
    // A section opening on an index not brought up to date for a minute has it rescanned.
    hub_.photoLibrary().rescanIfStale();
    if (hadAssets)
        emit assetsChanged();
    emit placementsChanged();
    if (hadMarkers)
        emit markersChanged();
    emit sheetsChanged();
    loadStoredState();
}

QCoro::Task<> ActivityMediaState::loadStoredState()
{
    const Uuid id = activity_.id;
    auto loading = session_.load(
        this,
        [repository = &hub_.repository(), id] {
            try {
                if (auto data = repository->fetchMediaState(id))
                    return MediaStateCodec::decode(*data);
            } catch (const std::exception&) {
                // A failed read is an empty state.
            }
            return MediaState{};
        },
        [this](MediaState state) {
            placements_ = MediaPlacements(std::move(state));
            stateLoaded_ = true;
            emit placementsChanged();
            // The attached items are known now: the section searches with them.
            search();
        });
    co_await loading;
}

std::set<std::string> ActivityMediaState::storedIdentifiers(const Settings& defaults, std::string_view key)
{
    std::set<std::string> ids;
    const std::optional<std::string> text = defaults.string(key);
    if (!text || text->empty())
        return ids;
    const std::optional<Json> json = JsonText::parse(*text);
    if (!json || !json->is_array())
        return ids;
    for (const Json& entry : *json)
        if (entry.is_string())
            ids.insert(entry.get<std::string>());
    return ids;
}

// ---- Found items

void ActivityMediaState::setPhotoAssets(std::vector<PhotoAsset> assets)
{
    photoAssets_ = std::move(assets);
    emit assetsChanged();
    rebuildAssetIdentity(photoAssets_);
    refreshPhotoMapItems(photoAssets_);
}

std::vector<MediaPlacement> ActivityMediaState::attachedPlacements() const { return placements_.attached(); }

void ActivityMediaState::setLoading(bool loading)
{
    if (setIfChanged(isLoading_, loading))
        emit loadingChanged();
}

// ---- Flags

std::optional<MediaPlacement> ActivityMediaState::placement(const std::string& id) const
{
    const auto identity = assetIdentity_.find(id);
    if (identity == assetIdentity_.end())
        return std::nullopt;
    const MediaPlacement* found = placements_.find(identity->second);
    return found ? std::optional<MediaPlacement>(*found) : std::nullopt;
}

bool ActivityMediaState::isPhotoShownOnMap(const std::string& id) const
{
    return placements_.isShown(id, assetIdentity_, older_, photosSelectedByDefault());
}

bool ActivityMediaState::isAppCreated(const std::string& id) const
{
    return placements_.isAppCreated(id, assetIdentity_, older_);
}

bool ActivityMediaState::isManuallyPlaced(const std::string& id) const
{
    const auto p = placement(id);
    return p && p->posMeters.has_value();
}

bool ActivityMediaState::isAttached(const std::string& id) const
{
    const auto p = placement(id);
    return p && p->attached;
}

// ---- Settings

bool ActivityMediaState::photosOnMapEnabled() const { return hub_.defaults().value(Keys::photosOnMapEnabled); }

void ActivityMediaState::setPhotosOnMapEnabled(bool enabled)
{
    if (enabled == photosOnMapEnabled())
        return;
    hub_.defaults().set(Keys::photosOnMapEnabled, enabled);
    emit settingsChanged();
    emit markersChanged();
}

bool ActivityMediaState::photosSelectedByDefault() const
{
    return hub_.defaults().value(Keys::photosSelectedByDefault);
}

bool ActivityMediaState::expanded() const { return hub_.defaults().value(Keys::detailSectionPhotos); }

void ActivityMediaState::setExpanded(bool expanded)
{
    if (expanded == this->expanded())
        return;
    hub_.defaults().set(Keys::detailSectionPhotos, expanded);
    emit settingsChanged();
}

// ---- Identities and the older records

MediaItems ActivityMediaState::identities(const std::vector<PhotoAsset>& assets)
{
    MediaItems table;
    for (const PhotoAsset& asset : assets)
        table[asset.localIdentifier] = Service::mediaIdentity(asset);
    MediaPlacements::distinguish(table);
    return table;
}

void ActivityMediaState::rebuildAssetIdentity(const std::vector<PhotoAsset>& assets)
{
    assetIdentity_ = identities(assets);
    if (placements_.fold(assetIdentity_, older_))
        persistMediaState();
    emit placementsChanged();
}

std::optional<MediaIdentity> ActivityMediaState::identityOf(const std::string& id) const
{
    const auto found = assetIdentity_.find(id);
    return found == assetIdentity_.end() ? std::nullopt : std::optional<MediaIdentity>(found->second);
}

std::shared_ptr<ColumnWriter> ActivityMediaState::writer() const
{
    if (!writer_)
        writer_ = ColumnWriter::forItem(hub_.repository(), columnName, activity_.id);
    return writer_;
}

void ActivityMediaState::persistMediaState()
{
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = MediaStateCodec::encode(placements_.state());
    } catch (const std::exception&) {
        // A value that cannot be stored leaves the stored one as it was.
        return;
    }
    // The identifier is taken now: a write never lands in another activity's row.
    const Uuid id = activity_.id;
    writer()->write({[id, stored = std::move(bytes)](SqliteActivityRepository& repository) {
                         repository.updateMediaState(id, stored);
                     },
                     {}});
}

// ---- Markers

std::vector<PhotoMapItem> ActivityMediaState::visibleMarkers() const
{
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
    const std::uint64_t ticket = ++markerTicket_;
    const Uuid id = activity_.id;
    auto current = [&] { return self && self->markerTicket_ == ticket; };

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
    if (track && track->id != id)
        track.reset();
    // The places first, at once: a picture of each follows as it is made,
    // in parallel, so that the markers never wait for the slowest decode.
    std::optional<ActivityMediaMarkers::Markers> built;
    auto building = session_.load(
        this,
        [track, items = assets, positions = std::move(manual)] {
            return ActivityMediaMarkers::build(track ? track->points : Track{}, items, positions);
        },
        [&built](ActivityMediaMarkers::Markers markers) { built = std::move(markers); });
    co_await building;
    if (!current()) {
        if (self)
            ++self->droppedResults_;
        co_return;
    }
    if (!built)
        co_return;
    incoherentPhotoIDs_ = std::move(built->incoherent);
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
    for (PhotoAsset& asset : missing)
        loadMarkerPicture(std::move(asset), *cache, ticket);
}

bool ActivityMediaState::markerPicturesComplete() const
{
    return !markerPicturesPending_
           && std::all_of(photoMapItems_.begin(), photoMapItems_.end(), [](const PhotoMapItem& m) { return !m.image.isNull(); });
}

QCoro::Task<> ActivityMediaState::loadMarkerPicture(PhotoAsset asset, std::filesystem::path cache,
                                                    std::uint64_t ticket)
{
    QPointer<ActivityMediaState> self(this);
    const int side = markerThumbnailSide;
    auto making = PhotoImages::thumbnailInTurn(asset, QSize(side, side), cache, PhotoImages::markerPriority);
    std::optional<QImage> image = co_await making;
    if (!self || markerTicket_ != ticket || !image)
        co_return;
    const QString id = QString::fromStdString(asset.localIdentifier);
    for (PhotoMapItem& item : photoMapItems_)
        if (item.id == id)
            item.image = std::move(*image);
    // Pictures landing together are one change of the maps.
    if (!markerPicturesPending_) {
        markerPicturesPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                markerPicturesPending_ = false;
                emit markersChanged();
            },
            Qt::QueuedConnection);
    }
}

// ---- Search

bool ActivityMediaState::isCurrent(std::uint64_t generation) const { return session_.isCurrent(generation); }

PhotoLibrary* ActivityMediaState::library() const { return hub_.photoLibrary().library(); }

QCoro::Task<> ActivityMediaState::search() { return searchShowing(true); }

std::vector<std::filesystem::path> ActivityMediaState::unavailableFolders() const
{
    return hub_.photoLibrary().unavailableFolders();
}

QString ActivityMediaState::unavailableText() const
{
    const auto folders = unavailableFolders();
    if (folders.empty())
        return {};
    QStringList names;
    for (const std::filesystem::path& folder : folders)
        names << QString::fromStdString(folder.string());
    return (folders.size() == 1 ? QStringLiteral("Dossier de photos indisponible : ")
                                : QStringLiteral("Dossiers de photos indisponibles : "))
           + names.join(QStringLiteral(", "));
}

QCoro::Task<> ActivityMediaState::searchShowing(bool showLoading)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t ticket = ++searchTicket_;
    const Uuid id = activity_.id;
    const Date start = activity_.startDate;
    const Date end = activity_.endDate;
    auto current = [&] { return self && self->searchTicket_ == ticket; };
    auto drop = [&] {
        if (self)
            ++self->droppedResults_;
    };
    if (showLoading)
        setLoading(true);

    auto opening = hub_.photoLibrary().opened();
    PhotoLibrary* lib = co_await opening;
    if (!self)
        co_return;
    PhotoAuthorizationStatus status = PhotoAuthorizationStatus::denied;
    if (lib) {
        auto asking = Service::requestAccess(*lib);
        status = co_await asking;
    }
    if (!current()) {
        drop();
        co_return;
    }
    if (status_ != status) {
        status_ = status;
        emit loadingChanged();
    }
    if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited) {
        setPhotoAssets({});
        setLoading(false);
        co_return;
    }

    auto tracking = session_.track();
    std::shared_ptr<const LoadedTrack> track = co_await tracking;
    if (!current()) {
        drop();
        co_return;
    }
    if (track && track->id != id)
        track.reset();
    std::optional<FoundMedia> found;
    auto finding = session_.load(
        this,
        [lib, start, end, track, attached = attachedPlacements(), placements = placements_] {
            FoundMedia result;
            result.assets =
                track ? Service::fetchOutingAssets(*lib, start, end, track->points) : std::vector<PhotoAsset>{};
            std::vector<PhotoAsset> more = Service::fetchAttachedAssets(*lib, attached, result.assets);
            result.assets.insert(result.assets.end(), std::make_move_iterator(more.begin()),
                                 std::make_move_iterator(more.end()));
            result.rekeyed = rekeyedPlacements(*lib, placements, result.assets);
            return result;
        },
        [&found](FoundMedia result) { found = std::move(result); });
    co_await finding;
    // Another activity shown, or a newer search: this one lands nowhere.
    if (!current()) {
        drop();
        co_return;
    }
    if (found && !found->rekeyed.empty())
        applyRekeys(found->rekeyed);
    setPhotoAssets(found ? std::move(found->assets) : std::vector<PhotoAsset>{});
    setLoading(false);
}

void ActivityMediaState::applyRekeys(const std::vector<std::pair<std::string, MediaIdentity>>& rekeyed)
{
    if (placements_.rekey(rekeyed)) {
        persistMediaState();
        emit placementsChanged();
    }
}

void ActivityMediaState::reloadPhotos()
{
    ++photosReload_;
    search();
}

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

// ---- Sheets

void ActivityMediaState::cancelEditing()
{
    if (!editingMedia_)
        return;
    editingMedia_.reset();
    emit sheetsChanged();
}

std::optional<PhotoAsset> ActivityMediaState::sourceAsset(const std::string& id) const
{
    for (const PhotoAsset& a : photoAssets_)
        if (a.localIdentifier == id)
            return a;
    return std::nullopt;
}

QCoro::Task<> ActivityMediaState::saveCroppedPhoto(QByteArray jpeg)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    std::optional<EditingMedia> source = editingMedia_;
    cancelEditing();
    PhotoLibrary* lib = library();
    if (!lib || !source)
        co_return;
    // The crop keeps what the camera wrote in the photo it came from.
    const bool attached = isAttached(source->id);
    const std::vector<std::filesystem::path> folders = lib->options().folders;
    auto saving = Service::saveImage(*lib, std::move(jpeg), source->asset.creationDate, source->asset.location,
                                     source->asset.path);
    std::optional<std::string> created = co_await saving;
    if (!self)
        co_return;
    if (!created && isCurrent(generation)) {
        const std::string folder = folders.empty() ? std::string() : folders.front().string();
        saveFailure_ = !folders.empty() && ::access(folders.front().c_str(), W_OK) != 0
                           ? QStringLiteral("La photo recadrée n’a pas été enregistrée : le dossier « %1 » est en lecture seule.")
                                 .arg(QString::fromStdString(folder))
                           : QStringLiteral("La photo recadrée n’a pas pu être enregistrée dans la photothèque.");
        emit sheetsChanged();
    }
    auto adopting = adoptCopy(std::move(created), generation, attached);
    co_await adopting;
}

void ActivityMediaState::clearSaveFailure()
{
    saveFailure_.clear();
}

QCoro::Task<> ActivityMediaState::adoptCopy(std::optional<std::string> created, std::uint64_t generation,
                                            bool attached)
{
    QPointer<ActivityMediaState> self(this);
    if (!isCurrent(generation))
        co_return;
    if (created) {
        auto marking = markAppCreated(*created, attached);
        co_await marking;
        if (!self || !self->isCurrent(generation))
            co_return;
    }
    // The section searches again and finds the copy by its source's date and place.
    reloadPhotos();
}

QCoro::Task<> ActivityMediaState::saveEditedVideo(QString path)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    std::optional<EditingMedia> source = editingMedia_;
    cancelEditing();
    const std::filesystem::path file(path.toStdString());
    PhotoLibrary* lib = library();
    if (!lib || !source) {
        consoleLine("Corvel: vidéo modifiée conservée, photothèque indisponible : " + file.string());
        co_return;
    }
    const bool attached = isAttached(source->id);
    auto saving = Service::saveVideo(*lib, file, source->asset.creationDate, source->asset.location);
    std::optional<std::string> created = co_await saving;
    if (!created) {
        // The user's edit is all there is of it: it stays where it is, and the console says where.
        consoleLine("Corvel: la photothèque a refusé la vidéo modifiée, conservée ici : " + file.string());
    } else {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    if (!self)
        co_return;
    auto adopting = adoptCopy(std::move(created), generation, attached);
    co_await adopting;
}

QCoro::Task<> ActivityMediaState::markAppCreated(std::string localIdentifier, bool attached)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    auto finding = findAsset(std::move(localIdentifier));
    std::optional<PhotoAsset> asset = co_await finding;
    if (!self || !self->isCurrent(generation) || !asset)
        co_return;
    const MediaIdentity identity = identityOf(asset->localIdentifier).value_or(Service::mediaIdentity(*asset));
    // The copy of an item attached by hand is found as its source was: attached too.
    if (placements_.markAppCreated(identity, attached))
        persistMediaState();
    emit placementsChanged();
}

void ActivityMediaState::positionSaved(std::optional<double> meters)
{
    if (positioningMedia_) {
        const PhotoAsset asset = positioningMedia_->asset;
        setManualPosition(asset, meters);
    }
    cancelPositioning();
}

void ActivityMediaState::setManualPosition(const PhotoAsset& asset, std::optional<double> meters)
{
    const std::optional<MediaIdentity> identity = identityOf(asset.localIdentifier);
    if (!identity)
        return;
    if (placements_.setManualPosition(*identity, meters))
        persistMediaState();
    emit placementsChanged();
    refreshPhotoMapItems(photoAssets_);
}

void ActivityMediaState::cancelPositioning()
{
    if (!positioningMedia_)
        return;
    positioningMedia_.reset();
    emit sheetsChanged();
}

QString ActivityMediaState::durationText(double seconds)
{
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::fromStdString(fmt::format("{}:{:02}", whole / 60, whole % 60));
}

} // namespace corvel
