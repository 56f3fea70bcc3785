// The page builder at its budget sizes: a 50,000-point distance chart of about
// 5,000 slope runs drawn to a PNG, the profile data of a 100,000-point track,
// and the HTML of an interactive page.
#include <benchmark/benchmark.h>

#include <cmath>

#include <fmt/format.h>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelRender/Pages/ActivityPageDocument.h"
#include "CorvelRender/Pages/ChartImages.h"
#include "CorvelRender/Pages/PageProfileData.h"

using namespace corvel;

namespace {

// Builds a repeatable track heading north at 6 m per one-second step, about 21.6 km/h; 111195 is
// the metres in a degree of latitude. 100,000 points make 600 km, from 45° to about 50.4° north.
Track ride(int n)
{
    Track track;
    track.reserve(static_cast<std::size_t>(n));
    double north = 0;
    for (int i = 0; i < n; ++i) {
        north += 6;
        TrackPoint p;
        p.latitude = 45.0 + north / 111195.0;
        p.longitude = 6.0 + 0.0001 * std::sin(i / 300.0);
        // The long wave climbs at most 0.15 m per point (2.5 %), the short one about 0.71 m (12
        // %), so the slope changes sign every few dozen points instead of staying in one class.
        p.altitude = 800 + 300 * std::sin(i / 2000.0) + 5 * std::sin(i / 7.0);
        p.timestamp = dateFromSeconds(1.7e9 + i);
        p.heartRate = 120 + 30 * std::sin(i / 500.0);
        track.push_back(p);
    }
    return track;
}

// 50,000 samples whose slope class changes every 10 points.
std::vector<ProfileChartSample> runs(int n)
{
    std::vector<ProfileChartSample> out;
    int id = 0;
    // The inner loop includes the next run's first position, so neighbouring runs share a point
    // and their lines meet. Only the last run is cut at `n - 1`: for 50,000 positions that makes
    // 4,999 × 11 + 10 = 54,999 samples, each with its own id.
    for (int run = 0; run * 10 < n; ++run)
        for (int i = run * 10; i <= std::min(run * 10 + 10, n - 1); ++i)
            out.push_back({id++, i * 0.006, 800 + 300 * std::sin(i / 2000.0), fmt::format("{:05d}", run)});
    return out;
}

void BM_DistanceChartPng50k(benchmark::State& state)
{
    HTMLDistanceChart chart;
    chart.samples = runs(50000);
    const SlopeCategory cats[] = {SlopeCategory::gentle, SlopeCategory::steep, SlopeCategory::descent};
    // Keys are the run numbers padded to five digits, read back in base ten: "00007" gives 7, and
    // 7 % 3 = 1 picks steep. Neighbouring runs therefore never share a colour class.
    for (const auto& s : chart.samples)
        chart.scale[s.runKey] = ChartColors::slope(cats[std::stoi(s.runKey) % 3]);
    for (auto _ : state)
        benchmark::DoNotOptimize(Pages::renderDistanceChartImage(chart));
    state.counters["runs"] = static_cast<double>(chart.scale.size());
}
BENCHMARK(BM_DistanceChartPng50k)->Unit(benchmark::kMillisecond);

void BM_ProfileData100k(benchmark::State& state)
{
    // Built before the loop, so the timing covers only the conversion to page data, not the
    // profile itself.
    const ElevationProfile profile = ElevationProfileBuilder::build(ride(100000));
    ActivitySummary a;
    a.activityType = ActivityType::cyclingRoad;
    for (auto _ : state)
        benchmark::DoNotOptimize(Pages::profileData(profile, a, true));
}
BENCHMARK(BM_ProfileData100k)->Unit(benchmark::kMillisecond);

void BM_PageHtml(benchmark::State& state)
{
    const Track track = ride(100000);
    Pages::PageDocumentInput in;
    in.activity.title = "Sortie";
    in.activity.activityType = ActivityType::cyclingRoad;
    // Agrees with the track: 100,000 points at 6 m each.
    in.activity.distance = 600000;
    // The map coordinates and both colour lists are derived from this same reduced track, so they
    // describe the same points. The profile below is built from the full track instead. All of it
    // is prepared outside the loop, which times the HTML alone.
    auto reduced = Pages::reduceTrack(track, 2000);
    for (const auto& p : reduced)
        in.mapCoordinates.emplace_back(p.latitude, p.longitude);
    auto colors = Pages::trackColors(reduced, in.activity.activityType);
    in.speedColors = colors.speed;
    in.slopeColors = colors.slope;
    in.profileData = Pages::profileData(ElevationProfileBuilder::build(track), in.activity, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Pages::activityPageHTML(in));
}
BENCHMARK(BM_PageHtml)->Unit(benchmark::kMillisecond);

} // namespace
