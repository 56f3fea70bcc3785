// The route editor on a long route: cutting a 200,000-point track into the
// legs of 500 waypoints (a load), and one waypoint move followed by the
// rebuild of the whole route's polyline (a drag's drop). Each must stay well
// within a frame (16 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "CorvelCore/Routing/RouteEdits.h"
#include "CorvelCore/Routing/RouteGeometry.h"

namespace {

using namespace corvel;

constexpr int trackPoints = 200'000;
constexpr int waypointCount = 500;

// A winding mountain track of about 400 km, with a point every 2 m.
std::vector<Coordinate> longTrack()
{
    std::vector<Coordinate> track;
    track.reserve(trackPoints);
    for (int j = 0; j < trackPoints; ++j) {
        const double t = j / 1000.0;
        track.push_back({45.0 + 0.00002 * j + 0.01 * std::sin(t), 6.0 + 0.015 * std::sin(t * 0.37) + 0.002 * std::cos(t * 3.1)});
    }
    return track;
}

std::vector<RouteWaypoint> waypointsAlong(const std::vector<Coordinate>& track)
{
    std::vector<RouteWaypoint> waypoints;
    for (int i = 0; i < waypointCount; ++i) {
        const auto& c = track[static_cast<std::size_t>(i) * (trackPoints - 1) / (waypointCount - 1)];
        // A little off the track, as placed by hand.
        waypoints.push_back({Uuid::random(), c.latitude + 0.00003, c.longitude - 0.00002, std::nullopt,
                             RouteWaypoint::Role::shaping});
    }
    return waypoints;
}

void BM_LegsFromTrack(benchmark::State& state)
{
    const auto track = longTrack();
    const auto waypoints = waypointsAlong(track);
    for (auto _ : state) {
        auto legs = RouteGeometry::legsFromTrack(track, waypoints);
        benchmark::DoNotOptimize(legs.data());
    }
}
BENCHMARK(BM_LegsFromTrack)->Unit(benchmark::kMillisecond);

void BM_PolylineAfterMove(benchmark::State& state)
{
    const auto track = longTrack();
    RouteEditState route;
    route.waypoints = waypointsAlong(track);
    route.segments = RouteGeometry::legsFromTrack(track, route.waypoints);
    const auto near = [](Coordinate, Coordinate) { return false; };
    int step = 0;
    for (auto _ : state) {
        const RouteWaypoint& moved = route.waypoints[static_cast<std::size_t>(250 + step % 2)];
        auto edit = RouteEdits::moveWaypoint(route, moved.id, {moved.latitude + 0.0001, moved.longitude}, near);
        auto line = RouteGeometry::routeCoordinates(edit->state.waypoints, edit->state.segments);
        benchmark::DoNotOptimize(line.data());
        ++step;
    }
}
BENCHMARK(BM_PolylineAfterMove)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
