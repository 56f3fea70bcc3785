// The route page of a 30-stage route (budget: under a second) and the site of
// a 10-stage raid, each built from a real store in a temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>

#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

// Builds synthetic tracks, saves them as activities in a throwaway store, and times how long the
// route page and the raid site take to render from that store. The track generator is
// deterministic, so runs can be compared: each point lies about 20 m north of the last and 5 s
// later, with slow and fast sine waves giving the altitude relief. Its start value shifts both the
// latitude, in metres, and the clock, in seconds. Each benchmark fills its own store before its
// timed loop, so only rendering is measured.
Track walk(int n, double start)
{
    Track track;
    for (int i = 0; i < n; ++i) {
        TrackPoint p;
        p.latitude = 45.0 + (start + i * 20.0) / 111195.0;
        p.longitude = 6.0 + 0.002 * std::sin(i / 400.0);
        p.altitude = 1200 + 600 * std::sin(i / 3000.0) + 8 * std::sin(i / 11.0);
        p.timestamp = dateFromSeconds(1.7e9 + start + i * 5.0);
        track.push_back(p);
    }
    return track;
}

struct Store {
    // Declaration order matters: the controller opens its file inside the folder and the
    // repository uses the controller, so destruction in reverse order lets go of both before the
    // folder.
    test::TempDir dir;
    PersistenceController controller{dir / "Corvel.sqlite"};
    SqliteActivityRepository repository{controller};

    // The track must hold at least one point, since its first and last points give the dates. The
    // summary returned is read back from the store.
    ActivitySummary add(const Track& track, const std::string& title, bool course)
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = title;
        p.activityType = ActivityType::hiking;
        p.origin = ActivityOrigin::manualImport;
        p.sourceFileName = "trace.gpx";
        p.sourceFileFormat = SourceFileFormat::gpx;
        p.startDate = track.front().timestamp.value_or(dateFromSeconds(1.7e9));
        p.endDate = track.back().timestamp.value_or(p.startDate);
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        p.isCourse = course;
        repository.createActivity(p);
        return repository.fetchSummary(p.id).value();
    }
};

void BM_RoutePage30Stages(benchmark::State& state)
{
    Store store;
    const Track track = walk(60000, 0);
    ActivitySummary route = store.add(track, "Grande traversée", true);
    std::vector<RouteWaypoint> waypoints;
    std::vector<Stage> stages;
    // 60,000 points over 30 stages gives 2,000 points each.
    const std::size_t per = track.size() / 30;
    waypoints.push_back({Uuid::random(), track[0].latitude, track[0].longitude, "Départ", RouteWaypoint::Role::shaping});
    for (std::size_t i = 0; i < 30; ++i) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = route.id;
        s.order = static_cast<std::int64_t>(i);
        s.startIndex = static_cast<std::int64_t>(i * per);
        // Neighbouring stages share their boundary point: stage 0 covers 0 to 2000, stage 1 covers
        // 2000 to 4000. The last one stops at 59999, as 60000 would be past the end of the track.
        s.endIndex = static_cast<std::int64_t>(i == 29 ? track.size() - 1 : (i + 1) * per);
        s.notes = "Étape " + std::to_string(i + 1);
        // The last stage gets no stop, as the arrival waypoint follows it: 29 stops plus the two
        // ends make 31 waypoints.
        if (i < 29) {
            const auto& p = track[(i + 1) * per];
            waypoints.push_back({Uuid::random(), p.latitude, p.longitude, "Halte " + std::to_string(i + 1),
                                 RouteWaypoint::Role::stageStop});
            s.stopWaypointId = waypoints.back().id;
        }
        stages.push_back(std::move(s));
    }
    waypoints.push_back({Uuid::random(), track.back().latitude, track.back().longitude, "Arrivée",
                         RouteWaypoint::Role::shaping});
    store.repository.updateRouteWaypointsData(route.id, RouteWaypointCodec::encode(waypoints));
    store.repository.replaceStages(route.id, stages);
    RoutePageRequest request;
    request.route = route;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = Pages::renderRoutePage(request, store.repository);
        bytes = static_cast<std::size_t>(out.files.at("index.html").size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["html_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_RoutePage30Stages)->Unit(benchmark::kMillisecond);

void BM_RaidSite10Stages(benchmark::State& state)
{
    Store store;
    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "Raid";
    request.raid.participants = {RaidParticipant{Uuid::random(), "Anne", std::nullopt}};
    for (int i = 0; i < 10; ++i)
        request.activities.push_back(store.add(walk(8000, i * 200000.0), "Étape " + std::to_string(i + 1), false));
    std::size_t files = 0;
    for (auto _ : state) {
        auto out = Pages::renderRaidSite(request, store.repository);
        files = out.files.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_RaidSite10Stages)->Unit(benchmark::kMillisecond);

} // namespace
