// Blob encode and decode of 100,000 points with all seven columns, beside zlib
// alone deflating and inflating the same payload: the difference is the
// codec's own cost.
#include <benchmark/benchmark.h>

#include <random>

#include "CorvelCore/Platform/Deflate.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;

// The generator's seed is fixed, so every benchmark here works on the same points, and each
// optional column is filled so that none drops out of the measured work.
static std::vector<TrackPoint> fullTrack(std::size_t n)
{
    std::mt19937_64 rng(1);
    std::normal_distribution<double> step(0, 1e-5);
    std::vector<TrackPoint> pts;
    pts.reserve(n);
    double lat = 45.9, lon = 6.87, alt = 1200;
    for (std::size_t i = 0; i < n; ++i) {
        lat += step(rng);
        lon += step(rng);
        // The 1e-5 step scaled by 1e5 has a standard deviation of 1, so altitude wanders by about
        // one unit a point.
        alt += step(rng) * 1e5;
        // Timestamps advance one second a point and the last three columns cycle: point 100 gets
        // 140, 87 and 220.
        pts.push_back({lat, lon, alt, dateFromSeconds(1.7e9 + static_cast<double>(i)), 120.0 + static_cast<double>(i % 40),
                       85.0 + static_cast<double>(i % 7), 210.0 + static_cast<double>(i % 90)});
    }
    return pts;
}

static const std::size_t kPoints = 100000;

static void BM_Encode(benchmark::State& state)
{
    const auto pts = fullTrack(kPoints);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackPointCodec::encode(pts));
    // The count is multiplied by the iterations and divided by the elapsed time: at 5 ms an
    // iteration it reads 20 million points a second.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

static void BM_Decode(benchmark::State& state)
{
    // Built once before the loop, so generating and encoding the track stay out of the decode
    // time.
    const auto blob = TrackPointCodec::encode(fullTrack(kPoints));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackPointCodec::decodePointsOnly(blob));
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

static void BM_ZlibDeflateOnly(benchmark::State& state)
{
    const auto payload = TrackPointCodec::encodePayload(fullTrack(kPoints));
    for (auto _ : state)
        benchmark::DoNotOptimize(Deflate::compress(payload));
}
BENCHMARK(BM_ZlibDeflateOnly)->Unit(benchmark::kMillisecond);

static void BM_ZlibInflateOnly(benchmark::State& state)
{
    const auto payload = TrackPointCodec::encodePayload(fullTrack(kPoints));
    // The payload is kept beside its compressed form because its length gives both size arguments
    // of the inflate call.
    const auto blob = *Deflate::compress(payload);
    for (auto _ : state)
        benchmark::DoNotOptimize(Deflate::inflate(blob, payload.size(), payload.size()));
}
BENCHMARK(BM_ZlibInflateOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
