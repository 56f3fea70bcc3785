// Placing 500 media items on a 50,000-point track (by capture time, by their
// own coordinate, and the coordinate at a distance), and snapping 200 route
// waypoints onto the same track. Every lookup is a pass over the points, so
// these are the costs a media screen or the stage store pays per track.
#include <benchmark/benchmark.h>

#include <random>

#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/RouteWaypoint.h"

using namespace corvel;

namespace {

// Times the lookups of MediaTrackResolver and the snapping of waypoints against one generated
// track. sharedTrack builds that track once for all benchmarks; mediaAlong derives the media from
// it, each benchmark then using only the fields its lookup takes. Inputs are made before the timed
// loop, and one iteration handles the whole batch, so a reported time is for 500 media or 200
// waypoints, not for one.
constexpr std::size_t kPoints = 50000;
constexpr std::size_t kMedia = 500;
constexpr std::size_t kWaypoints = 200;

// The seed is fixed, so runs are comparable. Latitude drifts by 1e-5 degrees a point, about 1.1 m,
// under a random step twice as large, so the line often doubles back on itself. Points are one
// second apart and all carry a timestamp, which mediaAlong relies on.
Track timedTrack()
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> step(0, 2e-5);
    Track track;
    track.reserve(kPoints);
    double lat = 45.9, lon = 6.87;
    for (std::size_t i = 0; i < kPoints; ++i) {
        lat += 1e-5 + step(rng);
        lon += step(rng);
        track.push_back({lat, lon, 1200.0, dateFromSeconds(1.7e9 + static_cast<double>(i)), {}, {}, {}});
    }
    return track;
}

struct Media {
    Date date;
    double latitude;
    double longitude;
    double meters;
};

// The track must not be empty: the upper bound of the index is inclusive, and size() - 1 would
// wrap around at zero.
std::vector<Media> mediaAlong(const Track& track, double total)
{
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<std::size_t> index(0, track.size() - 1);
    std::uniform_real_distribution<double> meters(0, total);
    std::vector<Media> media;
    for (std::size_t i = 0; i < kMedia; ++i) {
        const TrackPoint& p = track[index(rng)];
        // Close to a point but not on it: 0.4 s after it, so between two timestamps (or just past
        // the end for the last point), and about 11 m north and 8 m west. The distance is drawn on
        // its own and has no link to that point.
        media.push_back({addSeconds(*p.timestamp, 0.4), p.latitude + 1e-4, p.longitude - 1e-4, meters(rng)});
    }
    return media;
}

// Built on the first call, so the first benchmark to ask pays for it outside its timed loop.
const Track& sharedTrack()
{
    static const Track track = timedTrack();
    return track;
}

void BM_ResolverBuild(benchmark::State& state)
{
    const Track& track = sharedTrack();
    for (auto _ : state)
        benchmark::DoNotOptimize(MediaTrackResolver(track));
    // This counter kind multiplies by the iterations and divides by the time: 50,000 points in 2
    // ms show as 25 million per second.
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResolverBuild)->Unit(benchmark::kMillisecond);

void BM_ResolveMediaByDate(benchmark::State& state)
{
    const MediaTrackResolver resolver(sharedTrack());
    const auto media = mediaAlong(sharedTrack(), resolver.totalDistance());
    // Only the date is passed, so the coordinate cannot help to place the item.
    for (auto _ : state)
        for (const auto& m : media)
            benchmark::DoNotOptimize(resolver.resolveDistance(std::nullopt, m.date, std::nullopt, std::nullopt));
    state.counters["media/s"] =
        benchmark::Counter(static_cast<double>(kMedia), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResolveMediaByDate)->Unit(benchmark::kMillisecond);

void BM_ResolveMediaByCoordinate(benchmark::State& state)
{
    const MediaTrackResolver resolver(sharedTrack());
    const auto media = mediaAlong(sharedTrack(), resolver.totalDistance());
    // The reverse case: no date, so the position has to decide.
    for (auto _ : state)
        for (const auto& m : media)
            benchmark::DoNotOptimize(resolver.resolveDistance(std::nullopt, std::nullopt, m.latitude, m.longitude));
    state.counters["media/s"] =
        benchmark::Counter(static_cast<double>(kMedia), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResolveMediaByCoordinate)->Unit(benchmark::kMillisecond);

void BM_PositionGap(benchmark::State& state)
{
    const MediaTrackResolver resolver(sharedTrack());
    const auto media = mediaAlong(sharedTrack(), resolver.totalDistance());
    // Here the date and the position are both passed, as the gap needs the two.
    for (auto _ : state)
        for (const auto& m : media)
            benchmark::DoNotOptimize(resolver.positionGap(m.date, m.latitude, m.longitude));
    state.counters["media/s"] =
        benchmark::Counter(static_cast<double>(kMedia), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PositionGap)->Unit(benchmark::kMillisecond);

void BM_CoordinateAtDistance(benchmark::State& state)
{
    const MediaTrackResolver resolver(sharedTrack());
    const auto media = mediaAlong(sharedTrack(), resolver.totalDistance());
    for (auto _ : state)
        for (const auto& m : media)
            benchmark::DoNotOptimize(resolver.coordinate(m.meters));
    // The distances stay below the track's total length, so no lookup falls beyond its end.
    state.counters["media/s"] =
        benchmark::Counter(static_cast<double>(kMedia), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CoordinateAtDistance)->Unit(benchmark::kMicrosecond);

void BM_SnapWaypoints(benchmark::State& state)
{
    const Track& track = sharedTrack();
    std::mt19937_64 rng(13);
    std::uniform_int_distribution<std::size_t> index(0, track.size() - 1);
    std::vector<RouteWaypoint> waypoints;
    for (std::size_t i = 0; i < kWaypoints; ++i) {
        const TrackPoint& p = track[index(rng)];
        // About 22 m north of a track point. The indices are drawn at random, so the stops are not
        // in track order and two may share a point.
        waypoints.push_back({Uuid::random(), p.latitude + 2e-4, p.longitude, std::nullopt,
                             RouteWaypoint::Role::stageStop});
    }
    // Unlike the media lookups, the whole list goes into a single call.
    for (auto _ : state)
        benchmark::DoNotOptimize(RouteWaypoint::stageStopIndices(waypoints, track));
    state.counters["waypoints/s"] =
        benchmark::Counter(static_cast<double>(kWaypoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SnapWaypoints)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
