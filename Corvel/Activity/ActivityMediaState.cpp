/*
 * Keeps the placements, found items and identities of the activity shown in step with the stored
 * state. A new activity identifier leads to reset, which makes the work under way stale, clears
 * the members and starts loadStoredState; once that has delivered the placements, a search runs
 * and its result comes back through setPhotoAssets. A placement is then read in two steps, from
 * local identifier to identity in assetIdentity_ and from identity to choice in placements_.
 * persistMediaState saves the placements whole, through a writer made on first use for the
 * activity.
 */
#include "Corvel/Activity/ActivityMediaState.h"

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

} // namespace

ActivityMediaState::ActivityMediaState(AppServices& hub, ItemSession& session, ActivitySummary activity,
                                       QObject* parent)
    : QObject(parent), hub_(hub), session_(session), activity_(std::move(activity))
{
    // The library kept itself up to date under the section: the section follows, keeping what it shows meanwhile.
    connect(&hub_.photoLibrary(), &PhotoLibraryJobs::indexChanged, this, [this] {
        emit availabilityChanged();
        // Before the stored state is read there is nothing to redo: its delivery starts a search
        // itself, with the attached items.
        if (stateLoaded_)
            searchShowing(false);
    });
    reset();
}

ActivityMediaState::~ActivityMediaState() = default;

void ActivityMediaState::setActivity(ActivitySummary activity)
{
    // Compared before activity_ is overwritten. The new value must be in place before reset, since
    // loadStoredState reads its identifier there.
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
    // This writer is bound to the previous identifier; dropping it makes writer() create one for
    // the new activity.
    writer_.reset();
    // Remembered before clearing, so that assetsChanged goes out further down only if items
    // disappeared, and after the members are emptied. hadMarkers does the same for markersChanged.
    const bool hadAssets = !photoAssets_.empty();
    photoAssets_.clear();
    assetIdentity_.clear();
    placements_ = {};
    incoherentPhotoIDs_.clear();
    const bool hadMarkers = !photoMapItems_.empty();
    photoMapItems_.clear();
    markerPicturesToStart_.clear();
    markerPicturesToShow_.clear();
    markerPicturesLanding_.clear();
    stateLoaded_ = false;
    // The older records are this computer's, read once per activity shown.
    older_.hidden = storedIdentifiers(hub_.defaults(), Keys::photosHiddenOnMap.name);
    older_.shown = storedIdentifiers(hub_.defaults(), Keys::photosShownExplicit.name);
    older_.appCreated = storedIdentifiers(hub_.defaults(), Keys::appCreatedAssets.name);
    setLoading(true);
    // A section opening on an index not brought up to date for a minute has it rescanned.
    hub_.photoLibrary().rescanIfStale();
    if (hadAssets)
        emit assetsChanged();
    emit placementsChanged();
    if (hadMarkers)
        emit markersChanged();
    loadStoredState();
}

QCoro::Task<> ActivityMediaState::loadStoredState()
{
    const Uuid id = activity_.id;
    // The work gets the repository and a copied identifier rather than this, since it runs off the
    // main thread while the activity shown may change.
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
            // The placements are set before search, which copies them for its fetch. From
            // stateLoaded_ on, a change of the library's index may start searches too.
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
    // Text that does not parse, or is not an array, gives an empty set. In an array, entries other
    // than strings are skipped: ["a", 3, "a"] gives just a.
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
    // Flags are looked up through assetIdentity_, which matches the new list once this call has
    // run; the placementsChanged it emits is the signal to read them again.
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
    // An identifier absent from the last list has no placement here, even if a choice is stored
    // for its item.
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
    // Presence counts, not the value: a position of 0 m is still one set by hand.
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
    // visibleMarkers depends on this setting, so the maps must read it again although
    // photoMapItems_ is unchanged.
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
    // Runs on the complete table: items sharing a name and second can be told apart only once all
    // of them are in it.
    MediaPlacements::distinguish(table);
    return table;
}

void ActivityMediaState::rebuildAssetIdentity(const std::vector<PhotoAsset>& assets)
{
    assetIdentity_ = identities(assets);
    // Stored only when fold reports a change. The signal below goes out in both cases, because the
    // identities behind the flags are new.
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
    // Made on first use for the activity then shown and kept until reset, so that successive
    // writes go through the same object.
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
    // The lambda owns the bytes and the identifier and holds nothing of this object, so a later
    // reset or change of placements_ does not alter what it writes.
    writer()->write({[id, stored = std::move(bytes)](SqliteActivityRepository& repository) {
                         repository.updateMediaState(id, stored);
                     },
                     {}});
}

} // namespace corvel
