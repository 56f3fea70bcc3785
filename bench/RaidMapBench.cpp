// The raid map of 30 stages of 20,000 points each, from a real store in a
// temporary folder: the stages' tracks read and decoded off the main thread
// by the raid screen's loader, handed to the map view and drawn into an
// image. Budgets: the first stage drawn under 150 ms, all 30 under 1.5 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Raid/RaidScreenLoader.h"
#include "CorvelCore/Store/PersistenceController.h"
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
    PersistenceController controller{dir / "Corvel.sqlite"};
    SqliteActivityRepository repository{controller};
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

// The stages' tracks through the loader, then one frame of the map with them.
void showStages(SqliteActivityRepository& repository, std::vector<ActivitySummary> stages)
{
    RaidScreenLoader loader(repository);
    TrackMapView map;
    map.resize(900, 360);
    map.show();
    std::vector<TrackOverlayInput> tracks;
    waitOrThrow(loader.loadTracks(std::move(stages), TrackColorMode::uniform,
                                  [&tracks](std::vector<TrackOverlayInput> read) { tracks = std::move(read); }));
    TrackMapView::Inputs inputs;
    inputs.tracks = std::move(tracks);
    inputs.fitTrigger = std::string("raid");
    map.apply(inputs);
    QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    map.render(painter, 1.0);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_RaidMapFirstStage(benchmark::State& state)
{
    RaidStore& s = store();
    for (auto _ : state)
        showStages(s.repository, {s.stages.front()});
}
BENCHMARK(BM_RaidMapFirstStage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RaidMapAllStages(benchmark::State& state)
{
    RaidStore& s = store();
    for (auto _ : state)
        showStages(s.repository, s.stages);
}
BENCHMARK(BM_RaidMapAllStages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
