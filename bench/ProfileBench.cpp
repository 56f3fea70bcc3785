// The profile's derivations at their budget sizes: the load of a
// 100,000-point track (decode and derive, what the worker does), and a metric
// or mode switch on a 20,000-point profile.
#include <benchmark/benchmark.h>

#include <cmath>

#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;

namespace {

/// A hilly ride: a point a second, 6 m apart, altitudes waving, heart rate, a stop every 10,000 points.
Track ride(int n)
{
    Track track;
    track.reserve(static_cast<std::size_t>(n));
    double t = 1.7e9, north = 0;
    for (int i = 0; i < n; ++i) {
        const bool stopped = (i / 1000) % 10 == 9 && i % 1000 < 400;
        if (!stopped)
            north += 6;
        TrackPoint p;
        p.latitude = 45.0 + north / 111195.0;
        p.longitude = 6.0 + 0.0001 * std::sin(i / 300.0);
        p.altitude = 800 + 300 * std::sin(i / 2000.0) + 5 * std::sin(i / 7.0);
        p.timestamp = dateFromSeconds(t += 1);
        p.heartRate = 120 + 30 * std::sin(i / 500.0);
        track.push_back(p);
    }
    return track;
}

void BM_LoadAndDerive100k(benchmark::State& state)
{
    const auto blob = TrackPointCodec::encode(ride(100000));
    for (auto _ : state) {
        const Track track = TrackPointCodec::decodePointsOnly(blob);
        auto derived = ProfileDerivation::derive(track, {}, {PauseRule{}, ActivityType::cyclingRoad});
        auto chart = ProfileChartBuilder::build(derived.trimmedProfile, ProfileMetric::altitude, ProfileMode::distance,
                                                ActivityType::cyclingRoad, derived.pausedRanges);
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_LoadAndDerive100k)->Unit(benchmark::kMillisecond);

void BM_MetricOrModeSwitch20k(benchmark::State& state)
{
    const auto derived = ProfileDerivation::derive(ride(20000), {}, {PauseRule{}, ActivityType::cyclingRoad});
    const ProfileMetric metric = state.range(0) ? ProfileMetric::speed : ProfileMetric::altitude;
    const ProfileMode mode = state.range(1) ? ProfileMode::time : ProfileMode::distance;
    for (auto _ : state) {
        auto chart = ProfileChartBuilder::build(derived.trimmedProfile, metric, mode, ActivityType::cyclingRoad,
                                                derived.pausedRanges);
        benchmark::DoNotOptimize(chart);
    }
}
BENCHMARK(BM_MetricOrModeSwitch20k)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
