// Simplification and cleaning on generated tracks of 10,000 and 100,000
// points: a plain recorded ride, a pathological recording (long stationary
// stretches with jitter, sparse timestamps, times running backwards, GPS
// jumps), and an exact zig-zag, the worst case of the simplification.
#include <benchmark/benchmark.h>

#include <random>

#include "CorvelCore/Track/TrackOperations.h"

using namespace corvel;

namespace {

Track ride(std::size_t n)
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> turn(0, 0.08);
    std::normal_distribution<double> noise(0, 2e-6);
    Track t;
    t.reserve(n);
    double lat = 45.9, lon = 6.87, heading = 0.3, alt = 1000;
    for (std::size_t i = 0; i < n; ++i) {
        heading += turn(rng);
        lat += 6e-5 * std::cos(heading) + noise(rng);
        lon += 8e-5 * std::sin(heading) + noise(rng);
        alt += turn(rng) * 5;
        t.push_back({lat, lon, alt, dateFromSeconds(1.7e9 + static_cast<double>(i)), 130.0, 85.0, 200.0});
    }
    return t;
}

Track pathological(std::size_t n)
{
    std::mt19937_64 rng(11);
    std::normal_distribution<double> turn(0, 0.3);
    std::normal_distribution<double> jitter(0, 3e-5); // a few metres
    std::uniform_real_distribution<double> unit(0, 1);
    Track t;
    t.reserve(n);
    double lat = 45.9, lon = 6.87, heading = 0, time = 1.7e9;
    for (std::size_t i = 0; i < n; ++i) {
        const bool stationary = (i / 2000) % 3 == 1; // a third of the track standing still
        if (!stationary) {
            heading += turn(rng);
            lat += 5e-5 * std::cos(heading);
            lon += 5e-5 * std::sin(heading);
        }
        TrackPoint p{lat, lon, std::nullopt, std::nullopt, {}, {}, {}};
        if (stationary && i % 4 != 0) {
            p.latitude += jitter(rng);
            p.longitude += jitter(rng);
        }
        if (unit(rng) < 0.01) { // a GPS jump of a few kilometres
            p.latitude += 0.03;
        }
        time += unit(rng) < 0.02 ? -30 : 1; // times now and then running backwards
        if (i % 7 == 0 || unit(rng) < 0.1) // sparse timestamps
            p.timestamp = dateFromSeconds(time);
        t.push_back(p);
    }
    return t;
}

Track zigzag(std::size_t n)
{
    Track t;
    t.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        t.push_back({i % 2 ? 0.001 : 0.0, static_cast<double>(i) * 1e-4, {}, {}, {}, {}, {}});
    return t;
}

template <Track (*Make)(std::size_t)>
void simplifyBench(benchmark::State& state, double tolerance)
{
    const auto track = Make(static_cast<std::size_t>(state.range(0)));
    std::size_t kept = 0;
    for (auto _ : state) {
        auto r = TrackOperations::simplify(track, tolerance);
        kept = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetComplexityN(state.range(0));
}

template <Track (*Make)(std::size_t)>
void cleanBench(benchmark::State& state)
{
    const auto track = Make(static_cast<std::size_t>(state.range(0)));
    std::size_t removed = 0;
    for (auto _ : state) {
        auto r = TrackOperations::clean(track, 30);
        removed = r.removedIndices.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["removed"] = static_cast<double>(removed);
    state.SetComplexityN(state.range(0));
}

void BM_SimplifyRide(benchmark::State& s) { simplifyBench<ride>(s, 10); }
void BM_SimplifyPathological(benchmark::State& s) { simplifyBench<pathological>(s, 10); }
void BM_SimplifyZigZag(benchmark::State& s) { simplifyBench<zigzag>(s, 1); }
void BM_CleanRide(benchmark::State& s) { cleanBench<ride>(s); }
void BM_CleanPathological(benchmark::State& s) { cleanBench<pathological>(s); }

} // namespace

BENCHMARK(BM_SimplifyRide)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SimplifyPathological)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
// Every offset of a range ties within rounding, so each one must be evaluated
// to find the first of the largest: quadratic, the price of the rule itself.
BENCHMARK(BM_SimplifyZigZag)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNSquared);
BENCHMARK(BM_CleanRide)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_CleanPathological)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK_MAIN();
