// The raid map of 30 stages of 20,000 points each, from a real store in a
// temporary folder: the stages' tracks read and decoded off the main thread
// by the raid screen's loader on its item session, handed to the map view one
// by one in the stages' order and drawn into an image as each arrives.
// Budgets, from the request: the first stage drawn under 150 ms, all 30
// under 1.5 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Raid/RaidScreenLoader.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/WaitFor.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

constexpr int kStages = 30;
constexpr int kPoints = 20'000;

// Stage `n`: a day's walk of 20,000 points, each stage starting where the one
// before ended, so that the whole raid spans about 120 km.
Track stageWalk(int n)
{
    Track track;
    track.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double along = (n * kPoints + i) * 0.2;
        TrackPoint p;
        p.latitude = 44.6 + along / 111195.0;
        p.longitude = 6.2 + 0.01 * std::sin(along / 900.0);
        p.altitude = 1500 + 500 * std::sin(along / 4000.0);
        p.timestamp = dateFromSeconds(1.7e9 + n * 86400.0 + i * 2.0);
        track.push_back(p);
    }
    return track;
}

struct RaidStore {
    test::TempDir dir;
    AppServices hub{AppServices::Folders::under(dir.path())};
    SqliteActivityRepository& repository = hub.repository();
    std::vector<ActivitySummary> stages;

    RaidStore()
    {
        for (int n = 0; n < kStages; ++n) {
            const Track track = stageWalk(n);
            ActivityCreationPayload p;
            p.id = Uuid::random();
            p.title = "Étape " + std::to_string(n + 1);
            p.activityType = ActivityType::hiking;
            p.origin = ActivityOrigin::manualImport;
            p.sourceFileName = "etape.gpx";
            p.sourceFileFormat = SourceFileFormat::gpx;
            p.startDate = *track.front().timestamp;
            p.endDate = *track.back().timestamp;
            p.stats = ActivityStats::fromPoints(track);
            p.trackData = TrackPointCodec::encode(track);
            repository.createActivity(p);
            stages.push_back(repository.fetchSummary(p.id).value());
        }
    }
};

RaidStore& store()
{
    static RaidStore s;
    return s;
}

/// Milliseconds from the request to the first stage drawn, and to the last.
struct Shown {
    double first = 0;
    double all = 0;
};

// The stages through the loader, each drawn as it arrives, as the raid
// screen's map card does.
Shown showStages(RaidStore& s)
{
    using Clock = std::chrono::steady_clock;
    ItemSession session(s.hub, ItemIdentity{ItemKind::raid, Uuid::random(), std::nullopt});
    RaidScreenLoader loader(session);
    TrackMapView map;
    map.resize(900, 360);
    map.show();
    QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
    TrackMapView::Inputs inputs;
    Shown shown;
    const auto start = Clock::now();
    const auto since = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    auto loading = loader.loadTracks(
        s.stages, TrackColorMode::uniform, PauseRule{},
        [&](TrackOverlayInput track, Pages::PageFigures) {
            inputs.tracks.push_back(std::move(track));
            std::string fit;
            for (const auto& t : inputs.tracks)
                fit += t.activityId.toString();
            inputs.fitTrigger = fit;
            map.apply(inputs);
            QPainter painter(&frame);
            map.render(painter, 1.0);
            painter.end();
            benchmark::DoNotOptimize(frame.constBits());
            if (inputs.tracks.size() == 1)
                shown.first = since();
        },
        [&] { shown.all = since(); });
    waitOrThrow(std::move(loading));
    return shown;
}

void BM_RaidMapFirstStage(benchmark::State& state)
{
    RaidStore& s = store();
    for (auto _ : state)
        state.SetIterationTime(showStages(s).first / 1000);
}
BENCHMARK(BM_RaidMapFirstStage)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RaidMapAllStages(benchmark::State& state)
{
    RaidStore& s = store();
    for (auto _ : state)
        state.SetIterationTime(showStages(s).all / 1000);
}
BENCHMARK(BM_RaidMapAllStages)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
