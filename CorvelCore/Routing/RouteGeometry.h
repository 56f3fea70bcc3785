#pragma once
// What the route editor derives from its waypoints and legs: the legs cut out
// of a stored track, the polyline of the whole route, the stage numbers and
// marker labels, the loop test and the point of the route nearest to a click.
// Pure functions; any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/RouteWaypoint.h"

namespace corvel {

/// The path from waypoint i to waypoint i + 1; none while it is not routed.
using RouteLeg = std::optional<std::vector<Coordinate>>;
using RouteLegs = std::vector<RouteLeg>;

/// What a waypoint's marker shows besides its position and role.
struct WaypointMarkerFacts {
    std::optional<std::string> label;
    std::optional<int> stageIndex;
    bool isDeparture = false;
    bool isArrival = false;

    friend bool operator==(const WaypointMarkerFacts&, const WaypointMarkerFacts&) = default;
};

/// Where a click would insert a waypoint, and the route's point nearest to it.
struct RouteInsertion {
    std::size_t position = 0;
    Coordinate coordinate;

    friend bool operator==(const RouteInsertion&, const RouteInsertion&) = default;
};

namespace RouteGeometry {

/// Distance under which the departure and the arrival count as one place.
inline constexpr double loopClosedMetres = 20;

inline Coordinate coordinateOf(const RouteWaypoint& w) noexcept { return {w.latitude, w.longitude}; }

/// Legs cut out of a stored track: each waypoint matched, in route order and
/// never going back, to its nearest track point in plain degrees (the lowest
/// index among equals), the ends forced to the track's ends, the indices made
/// strictly increasing. n − 1 absent legs for a track of fewer than 2 points.
RouteLegs legsFromTrack(std::span<const Coordinate> track, std::span<const RouteWaypoint> waypoints);

/// The polyline of the whole route: each leg (a straight pair when absent or
/// shorter than 2 points), the junction kept once.
std::vector<Coordinate> routeCoordinates(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs);

/// Waypoint → number of the stage it ends (the arrival ends the last one);
/// empty without a stage stop strictly inside the route.
std::map<Uuid, int> stageStopNumbers(std::span<const RouteWaypoint> waypoints);

/// One entry per waypoint, in route order.
std::vector<WaypointMarkerFacts> markerFacts(std::span<const RouteWaypoint> waypoints);

/// Waypoint → short label of the route outline ("J1", "P1", "T1").
std::map<Uuid, std::string> waypointLabels(std::span<const RouteWaypoint> waypoints);

/// At least 2 waypoints, the first and the last less than 20 m apart.
bool isLoopClosed(std::span<const RouteWaypoint> waypoints);

/// The route's nearest point to `click` in a local plane, and the position
/// where a waypoint inserted there goes (0 before the departure, the waypoint
/// count beyond the arrival). None with fewer than 2 waypoints.
std::optional<RouteInsertion> insertionPoint(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs,
                                             Coordinate click);

} // namespace RouteGeometry

} // namespace corvel
