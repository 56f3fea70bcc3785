/*
 * Finds the photos and videos of the current activity and hands them to setPhotoAssets. A search
 * waits in turn for the library, the access status, the session's track and the fetch, and
 * compares its ticket with searchTicket_ before it changes what is shown, so that a result
 * overtaken by a newer search or another activity is counted and dropped. The fetch works on
 * copies of the placements and also reports choices whose item changed key; these are moved and
 * persisted before the new list is published.
 */
#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>
#include <QStringList>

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

namespace {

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
        // The new key is taken from the found list, so a choice whose item resolves outside it
        // keeps its old key. With a choice under A and its item found under B, the pair of A and
        // B's identity is reported.
        const auto identity = foundById.find(item->localIdentifier);
        if (identity != foundById.end() && identity->second.key != key)
            rekeyed.emplace_back(key, identity->second);
    }
    return rekeyed;
}

} // namespace

// ---- Search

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
    // Taking a number makes a search still waiting stale: if 4 waits and this one takes 5, 4 fails
    // current() at its next check and leaves what is shown alone.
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
    // Without an open library the status stays denied, so the search ends below with an empty list
    // and loading off.
    PhotoAuthorizationStatus status = PhotoAuthorizationStatus::denied;
    if (lib) {
        auto asking = Service::requestAccess(*lib);
        status = co_await asking;
    }
    if (!current()) {
        drop();
        co_return;
    }
    // loadingChanged also announces a new access status, which has no signal of its own.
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
    // A track of another activity is not used: the time window then gives nothing, but the
    // attached items are still fetched.
    if (track && track->id != id)
        track.reset();
    std::optional<FoundMedia> found;
    auto finding = session_.load(
        this,
        [lib, start, end, track, attached = attachedPlacements(), placements = placements_] {
            FoundMedia result;
            result.assets =
                track ? Service::fetchOutingAssets(*lib, start, end, track->points) : std::vector<PhotoAsset>{};
            // The first list is passed along so that an attached item already found near the track
            // is not added twice.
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
    // Keys move first, because setPhotoAssets rebuilds the identities and looks choices up by
    // them; one still under its old key would not be found.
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
    // The task is not awaited: QCoro starts it at once and lets it run on after the handle is
    // gone.
    search();
}

} // namespace corvel
