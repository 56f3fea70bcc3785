// The segments of the activity screen on a 200 km track (one point every
// 10 m, 20,000 points): a 100 m cut (2,000 segments) with the statistics of
// every piece, as a menu click computes them on the main thread, and the
// snapping of a profile drag by bisection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/SegmentRules.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"

using namespace corvel;

namespace {

Track longRide(std::size_t count)
{
    Track t(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double k = static_cast<double>(i);
        t[i].latitude = 44 + k * 0.0000899; // about 10 m a step
        t[i].longitude = 6 + 0.01 * std::sin(k / 500);
        t[i].altitude = 800 + 400 * std::sin(k / 1500);
        t[i].timestamp = dateFromSeconds(1.7e9 + 2.0 * k);
    }
    return t;
}

void BM_CutEvery100mWithStatistics(benchmark::State& state)
{
    const Track track = longRide(static_cast<std::size_t>(state.range(0)));
    std::size_t pieces = 0;
    for (auto _ : state) {
        const auto segments = TrackSegmentBuilder::splitByDistance(track, 100);
        std::unordered_map<Uuid, ActivityStats> stats;
        for (const TrackSegment& s : segments)
            stats.try_emplace(s.id, s.stats(track));
        pieces = segments.size();
        benchmark::DoNotOptimize(stats);
    }
    state.counters["segments"] = static_cast<double>(pieces);
}
BENCHMARK(BM_CutEvery100mWithStatistics)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_CumulativeDistances(benchmark::State& state)
{
    const Track track = longRide(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SegmentRules::cumulativeDistances(track));
}
BENCHMARK(BM_CumulativeDistances)->Arg(20'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_SnapADrag(benchmark::State& state)
{
    const auto cumulative = SegmentRules::cumulativeDistances(longRide(static_cast<std::size_t>(state.range(0))));
    double d = 0;
    for (auto _ : state) {
        d = std::fmod(d + 7919.0, cumulative.back());
        benchmark::DoNotOptimize(SegmentRules::segmentForRange(cumulative, d, d + 1500));
    }
}
BENCHMARK(BM_SnapADrag)->Arg(500'000);

} // namespace
BENCHMARK_MAIN();
