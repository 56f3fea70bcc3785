// Saving a route edited through its waypoints (the line becomes its track,
// routed here leg by leg when the editor gives none), the waypoints the editor
// opens with, and the routed path between two points of a stage connector.
#include "Corvel/Services/TrackEdits.h"

#include "Corvel/Services/AppServices.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "CorvelQt/Pause.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Routing/RoutingProvider.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

/// The wait between two legs for the providers that ask for pacing.
constexpr std::chrono::milliseconds legPause{350};

/// The profile stored by the route editor; car when absent or unknown.
RouteProfile storedRouteProfile(const Settings& defaults)
{
    return fromRawValue<RouteProfile>(defaults.value(PreferenceKeys::routeProfile))
        .value_or(RouteProfile::car);
}

Track pointsOf(const std::vector<Coordinate>& line)
{
    Track points;
    points.reserve(line.size());
    for (const Coordinate& c : line) {
        TrackPoint point;
        point.latitude = c.latitude;
        point.longitude = c.longitude;
        points.push_back(point);
    }
    return points;
}

Coordinate coordinateOf(const RouteWaypoint& waypoint) { return {waypoint.latitude, waypoint.longitude}; }

/// What a successful save stored.
struct SavedRoute {
    Track points;
    std::optional<std::vector<std::uint8_t>> waypointsData;
};

} // namespace

QCoro::Task<bool> TrackEdits::rerouteRoute(Uuid id, std::vector<RouteWaypoint> waypoints,
                                            std::vector<Coordinate> line)
{
    if (waypoints.size() < 2) {
        hub_.setImportError(QStringLiteral("Au moins 2 points de passage requis."));
        co_return false;
    }

    if (line.size() < 2) {
        // Every waypoint, whatever its role, is a point the line passes through.
        const RouteProfile profile = storedRouteProfile(hub_.defaults());
        ConnectorRouter* router = &hub_.router();
        line.clear();
        for (std::size_t k = 0; k + 1 < waypoints.size(); ++k) {
            const Coordinate from = coordinateOf(waypoints[k]);
            const Coordinate to = coordinateOf(waypoints[k + 1]);
            if (k > 0) {
                auto asking = offMainThread([router] { return router->needsPacing(); });
                auto paced = co_await asking;
                if (paced && *paced.value) {
                    auto pausing = timerPause(legPause);
                    co_await pausing;
                }
            }
            auto routing = offMainThread([router, profile, from, to] { return router->route(profile, from, to); });
            auto routed = co_await routing;
            std::vector<Coordinate> leg;
            if (routed)
                leg = std::move(routed.value->coordinates);
            if (leg.size() < 2)
                leg = {from, to};
            // Each leg starts where the previous one ended.
            const auto first = line.empty() ? leg.begin() : leg.begin() + 1;
            line.insert(line.end(), first, leg.end());
        }
        if (line.size() < 2) {
            hub_.setImportError(QStringLiteral("Itinéraire vide."));
            co_return false;
        }
    }

    SqliteActivityRepository* repository = &hub_.repository();
    auto saving = offMainThread([repository, id, waypoints = std::move(waypoints), line = std::move(line)] {
        SavedRoute saved{pointsOf(line), std::nullopt};
        const auto trackData = TrackPointCodec::encode(saved.points);
        // Encoded before anything is written, so waypoints that cannot be
        // stored leave the route as it was.
        saved.waypointsData = RouteWaypointCodec::encode(waypoints);
        // One write: a reader never finds the new track beside the former waypoints.
        repository->saveEditedRoute(id, saved.points, trackData, waypoints, *saved.waypointsData);
        return saved;
    });
    auto saved = co_await saving;
    if (!saved) {
        hub_.setImportError(QStringLiteral("Échec du routage : ") +
                       QString::fromStdString(describeFailure(saved.error).description));
        co_return false;
    }
    // A routed line is one line: no part of the recording it replaced survives.
    auto keeping = hub_.libraryJobs().keepStoredFileInStep(id, {saved.value->points, {}});
    co_await keeping;
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    scheduleElevationRefresh(id, std::move(saved.value->points), std::move(saved.value->waypointsData));
    co_return true;
}

QCoro::Task<std::vector<RouteWaypoint>> TrackEdits::loadRouteWaypoints(Uuid id)
{
    SqliteActivityRepository* repository = &hub_.repository();
    auto loading = offMainThread([repository, id] {
        try {
            if (const auto data = repository->fetchRouteWaypointsData(id)) {
                auto stored = RouteWaypointCodec::decode(*data);
                if (!stored.empty())
                    return stored;
            }
        } catch (...) {
            // An unreadable list is derived from the track instead.
        }
        try {
            if (const auto blob = repository->fetchTrackData(id)) {
                const Track track = TrackPointCodec::decode(*blob);
                if (track.size() >= 2)
                    return RouteWaypoint::waypointsFromTrack(track);
            }
        } catch (...) {
            // Nothing to edit.
        }
        return std::vector<RouteWaypoint>{};
    });
    auto loaded = co_await loading;
    co_return loaded ? std::move(*loaded.value) : std::vector<RouteWaypoint>{};
}

QCoro::Task<Track> TrackEdits::routeBetween(Coordinate start, Coordinate end)
{
    const RouteProfile profile = storedRouteProfile(hub_.defaults());
    ConnectorRouter* router = &hub_.router();
    const ElevationEnricher* enricher = &hub_.elevationEnricher();
    auto routing = offMainThread([router, enricher, profile, start, end] {
        std::vector<Coordinate> coordinates = router->route(profile, start, end).coordinates;
        if (coordinates.size() < 2)
            coordinates = {start, end};
        return enricher->fetchElevations(pointsOf(coordinates)).points;
    });
    auto routed = co_await routing;
    co_return routed ? std::move(*routed.value) : pointsOf({start, end});
}

} // namespace corvel
