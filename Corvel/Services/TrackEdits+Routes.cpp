// Operations on a route as a whole: an empty new route, a full copy of a route
// (track, waypoints, stages, flags) and a route reversed in place.
#include "Corvel/Services/TrackEdits.h"
#include "CorvelCore/Track/TitleLimit.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/RoutingProvider.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

QString routeFailureText(const char* prefix, const std::exception_ptr& error)
{
    return QString::fromUtf8(prefix) + QString::fromStdString(describeFailure(error).description);
}

ActivityCreationPayload emptyRoutePayload(const Uuid& id, Date created)
{
    ActivityCreationPayload payload;
    payload.id = id;
    payload.title = "Nouveau parcours";
    payload.activityType = ActivityType::hiking;
    payload.origin = ActivityOrigin::manualImport;
    payload.sourceFileName = std::string();
    payload.sourceFileFormat = SourceFileFormat::gpx;
    payload.startDate = created;
    payload.endDate = created;
    payload.stats = ActivityStats::zero();
    try {
        payload.trackData = TrackPointCodec::encode({});
    } catch (const TrackPointCodecError&) {
        payload.trackData.clear();
    }
    payload.isCourse = true;
    payload.isEditableRoute = true;
    return payload;
}

} // namespace

QCoro::Task<std::optional<Uuid>> TrackEdits::newRoute()
{
    static constexpr const char* prefix = "Échec de la création du parcours : ";
    SqliteActivityRepository* repository = &hub_.repository();
    const Uuid id = Uuid::random();
    const ActivityCreationPayload payload = emptyRoutePayload(id, corvel::now());

    auto creating = offMainThread([repository, payload] { repository->createActivity(payload); });
    auto created = co_await creating;
    if (!created) {
        hub_.setImportError(routeFailureText(prefix, created.error));
        co_return std::nullopt;
    }
    // Its first type says how it is travelled, as a type chosen later does:
    // a new hike is routed on foot, not by the road.
    if (const auto profile = travelledProfile(payload.activityType))
        hub_.defaults().set(PreferenceKeys::routeProfile, std::string(rawValue(*profile)));
    auto staging = offMainThread([repository, id] { repository->updateIsStagedRoute(id, true); });
    auto staged = co_await staging;
    // The route exists from here on: the lists must show it even when the
    // staged flag could not be set.
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    if (!staged) {
        hub_.setImportError(routeFailureText(prefix, staged.error));
        co_return std::nullopt;
    }
    co_return id;
}

QCoro::Task<bool> TrackEdits::duplicateRoute(ActivitySummary route)
{
    static constexpr const char* prefix = "Échec de la duplication : ";
    SqliteActivityRepository* repository = &hub_.repository();
    ImportService* importer = &hub_.importer();

    auto reading = offMainThread([repository, id = route.id] {
        const auto blob = repository->fetchTrackData(id);
        return RecordingCopies::Recording{blob ? TrackPointCodec::decodeParted(*blob) : TrackPointCodec::PartedTrack{},
                                          DeviceTotalsCodec::decode(repository->fetchDeviceTotals(id))};
    });
    auto read = co_await reading;
    if (!read) {
        hub_.setImportError(routeFailureText(prefix, read.error));
        co_return false;
    }
    if (read.value->track.points.size() < 2) {
        hub_.setImportError(QStringLiteral("Parcours sans tracé à dupliquer."));
        co_return false;
    }

    // The copy's track takes the import road, so it gets a stored GPX file of
    // its own and the dates and statistics the import derives from it.
    const std::string title = markedTitle(route.title, " (copie)");
    auto importing = offMainThread([importer, route, title, track = std::move(*read.value)] {
        return importAsCopy(*importer, title, route.activityType, track, route.isCourse);
    });
    auto copy = co_await importing;
    if (!copy) {
        hub_.setImportError(routeFailureText(prefix, copy.error));
        co_return false;
    }
    const Uuid copyId = *copy.value;

    // What the import road does not carry over: the editable flag, the
    // waypoints (byte for byte, so the stages' stop identifiers still match),
    // the stages and the staged flag.
    auto completing = offMainThread([repository, route, copyId] {
        if (route.isEditableRoute)
            repository->updateIsEditableRoute(copyId, true);
        if (const auto waypoints = repository->fetchRouteWaypointsData(route.id))
            repository->updateRouteWaypointsData(copyId, *waypoints);
        const std::vector<Stage> stages = repository->fetchStages(route.id);
        if (!stages.empty() || route.isStagedRoute) {
            repository->updateIsStagedRoute(copyId, true);
            const Date stamp = corvel::now();
            std::vector<Stage> copies;
            copies.reserve(stages.size());
            for (const Stage& stage : stages)
                copies.push_back(copyStage(stage, copyId, stamp));
            repository->replaceStages(copyId, copies);
        }
    });
    auto completed = co_await completing;
    // The copy exists whatever happened since: the lists must show it.
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    if (!completed) {
        hub_.setImportError(routeFailureText(prefix, completed.error));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TrackEdits::reverseRoute(Uuid id)
{
    static constexpr const char* prefix = "Échec de l'inversion : ";
    SqliteActivityRepository* repository = &hub_.repository();

    // A blob that does not decode stops everything before any write: reversing
    // only the waypoints would leave them at odds with the track.
    const PauseRule pauses = PauseRule::read(hub_.defaults());
    auto reversing = offMainThread([repository, id, pauses]() -> std::optional<TrackPointCodec::PartedTrack> {
        const auto blob = repository->fetchTrackData(id);
        if (!blob)
            return std::nullopt;
        const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
        if (track.points.size() < 2)
            return std::nullopt;
        TrackPointCodec::PartedTrack reversed = TrackOperations::reverseParts(track);
        const auto data = TrackPointCodec::encode(reversed.points, reversed.partStarts);
        const auto summary = repository->fetchSummary(id);
        const ActivityStatsCalculator::FigureRule rule{pauses, summary ? summary->activityType : ActivityType::other};
        repository->updateTrack(id, data, ActivityStatsCalculator::compute(reversed.points, reversed.partStarts, rule));
        return reversed;
    });
    auto reversed = co_await reversing;
    if (!reversed) {
        hub_.setImportError(routeFailureText(prefix, reversed.error));
        co_return false;
    }
    if (*reversed.value) {
        auto keeping = hub_.libraryJobs().keepStoredFileInStep(id, std::move(**reversed.value));
        co_await keeping;
    }

    auto rest = offMainThread([repository, id] {
        const auto data = repository->fetchRouteWaypointsData(id);
        auto waypoints = data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{};
        if (!waypoints.empty()) {
            std::reverse(waypoints.begin(), waypoints.end());
            repository->updateRouteWaypointsData(id, RouteWaypointCodec::encode(waypoints));
        }
        // The stage cuts no longer follow the reversed track.
        repository->replaceStages(id, {});
    });
    auto done = co_await rest;
    if (!done) {
        hub_.setImportError(routeFailureText(prefix, done.error));
        co_return false;
    }
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return true;
}

} // namespace corvel
