// Statistics, elevation profile, pause detection and every segment cut on a
// regular ride (one point a second, moving) and on a pathological recording:
// long stretches standing still with GPS jitter, times that are sparse, that
// repeat and that jump backwards. Both at 10,000 and 100,000 points. Then the
// ground rule of positions alone (excursions, still stretches, the distance
// filter: StillStretches::ground) beside a plain sum of the steps, at
// 1,000,000 points of a ride and of a walk with a 10 min stop every hour, and
// the position estimate (PositionEstimate::ground) beside them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PositionEstimate.h"
#include "CorvelCore/Track/StillStretches.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"

using namespace corvel;

namespace {

constexpr double metresPerDegree = 6371000.0 * std::numbers::pi / 180;

Track regularTrack(std::size_t n)
{
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0, 1);
    Track t;
    t.reserve(n);
    double north = 0, east = 0, alt = 800, heading = 0;
    for (std::size_t i = 0; i < n; ++i) {
        heading += noise(rng) * 0.05;
        north += std::cos(heading) * 6;
        east += std::sin(heading) * 6;
        alt += std::sin(static_cast<double>(i) / 400) * 0.4 + noise(rng) * 0.2;
        t.push_back({45 + north / metresPerDegree, 6 + east / (metresPerDegree * 0.7), alt,
                     dateFromSeconds(1.7e9 + static_cast<double>(i)), 120.0 + static_cast<double>(i % 40), {}, {}});
    }
    return t;
}

Track pathologicalTrack(std::size_t n)
{
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> unit(0, 1);
    Track t;
    t.reserve(n);
    double north = 0, alt = 800, time = 1.7e9;
    for (std::size_t i = 0; i < n; ++i) {
        // Stand still for a fifth of every stretch of 5,000 points... then a
        // quarter of the track in one long stationary block.
        const bool still = (i % 5000) < 1000 || (i > n / 2 && i < n / 2 + n / 4);
        double jitterN = 0, jitterE = 0;
        if (still) {
            jitterN = (unit(rng) - 0.5) * 10;
            jitterE = (unit(rng) - 0.5) * 10;
        } else {
            north += 5;
            alt += (unit(rng) - 0.45) * 1.5;
        }
        const double r = unit(rng);
        if (r < 0.02)
            time -= 30;            // clock jumps back
        else if (r < 0.3)
            ;                      // repeated time
        else
            time += 1;
        TrackPoint p{45 + (north + jitterN) / metresPerDegree, 6 + jitterE / (metresPerDegree * 0.7), alt, {},
                     130.0, {}, {}};
        if (i % 7 != 3 && !(still && i % 3 != 0))
            p.timestamp = dateFromSeconds(time);  // sparse times, rarer still when standing
        t.push_back(p);
    }
    return t;
}

// A walk at 1 Hz and 1.4 m/s along streets, its fixes scattering 1–2 m,
// standing 10 min of every hour at a café where they drift and jump 30 m
// every 90 s for 3 s.
Track walkWithStops(std::size_t n)
{
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise(0, 1);
    Track t;
    t.reserve(n);
    double north = 0, east = 0, heading = 0, driftN = 0, driftE = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool standing = i % 3600 >= 3000;
        double offN = 0;
        if (standing) {
            driftN = 0.99 * driftN + 0.4 * noise(rng);
            driftE = 0.99 * driftE + 0.4 * noise(rng);
            if (i % 90 < 3)
                offN = 30;
        } else {
            if (i % 200 == 0)
                heading += std::numbers::pi / 2 * (noise(rng) > 0 ? 1 : -1);
            north += std::cos(heading) * 1.4;
            east += std::sin(heading) * 1.4;
        }
        const double n0 = north + driftN + offN + noise(rng) * 1.5;
        const double e0 = east + driftE + noise(rng) * 1.5;
        t.push_back({45 + n0 / metresPerDegree, 6 + e0 / (metresPerDegree * 0.7), {},
                     dateFromSeconds(1.7e9 + static_cast<double>(i)), {}, {}, {}});
    }
    return t;
}

const Track& track(std::int64_t kind, std::int64_t n)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, Track> cache;
    auto& t = cache[{kind, n}];
    if (t.empty()) {
        const auto count = static_cast<std::size_t>(n);
        t = kind == 0 ? regularTrack(count) : kind == 1 ? pathologicalTrack(count) : walkWithStops(count);
    }
    return t;
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (std::int64_t kind : {0, 1})
        for (std::int64_t n : {10000, 100000})
            b->Args({kind, n});
    b->ArgNames({"pathological", "points"})->Unit(benchmark::kMillisecond);
}

void BM_Statistics(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityStatsCalculator::compute(t, {}, {}));
}
BENCHMARK(BM_Statistics)->Apply(arguments);

void BM_Profile(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(ElevationProfileBuilder::build(t));
}
BENCHMARK(BM_Profile)->Apply(arguments);

void BM_PhaseDurations(benchmark::State& state)
{
    const auto profile = ElevationProfileBuilder::build(track(state.range(0), state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ElevationProfileBuilder::phaseDurations(profile, 300, 20, 1.0));
}
BENCHMARK(BM_PhaseDurations)->Apply(arguments);

void BM_SplitByDistance(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackSegmentBuilder::splitByDistance(t, 5000));
}
BENCHMARK(BM_SplitByDistance)->Apply(arguments);

void BM_SplitByElevationGain(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackSegmentBuilder::splitByElevationGain(t, 100));
}
BENCHMARK(BM_SplitByElevationGain)->Apply(arguments);

void BM_SplitByDuration(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackSegmentBuilder::splitByDuration(t, 600));
}
BENCHMARK(BM_SplitByDuration)->Apply(arguments);

void BM_SplitByPhase(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackSegmentBuilder::splitByPhase(t, 300, 20, 1.0, 90));
}
BENCHMARK(BM_SplitByPhase)->Apply(arguments);

void groundArguments(benchmark::internal::Benchmark* b)
{
    for (std::int64_t kind : {0, 2})
        b->Args({kind, 1000000});
    b->ArgNames({"walk", "points"})->Unit(benchmark::kMillisecond);
}

// The steps' lengths summed, nothing else: the floor the ground rule is measured against.
void BM_PlainSum(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state) {
        std::vector<double> along(t.size(), 0.0);
        for (std::size_t i = 1; i < t.size(); ++i)
            along[i] = along[i - 1] + GeoMath::haversineDistance(t[i - 1], t[i]);
        benchmark::DoNotOptimize(along.data());
    }
}
BENCHMARK(BM_PlainSum)->Apply(groundArguments);

void BM_Ground(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(StillStretches::ground(t, {}));
}
BENCHMARK(BM_Ground)->Apply(groundArguments);

// The position estimate meant to take the ground rule's place, at the same tracks.
void BM_Estimate(benchmark::State& state)
{
    const Track& t = track(state.range(0), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(PositionEstimate::ground(t, {}));
}
BENCHMARK(BM_Estimate)->Apply(groundArguments);

} // namespace
BENCHMARK_MAIN();
