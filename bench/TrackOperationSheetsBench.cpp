// One slider step of the simplify, clean and split sheets on tracks of 10,000,
// 100,000 and 500,000 points: the slider moved to a value not met before, the
// model's preview recomputed, and the preview map drawn into an image at the
// sheet's size (its tiles from a loopback server). Budget: under 16 ms at
// 100,000 points; the simplify sheet's step, which counts the climb of what
// it keeps a few times over, under 50 ms. Also the load-time derivation each
// sheet does once (the simplification's tree and the track's climb,
// cumulative distances), off the main thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QSlider>

#include <cmath>
#include <map>
#include <memory>

#include "Corvel/TrackOperations/CleanTrackModel.h"
#include "Corvel/TrackOperations/SimplifyTrackModel.h"
#include "Corvel/TrackOperations/SplitTrackModel.h"
#include "Corvel/TrackOperations/TrackOperationSheets.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

using namespace corvel;

namespace {

// A ride of one point a second with GPS noise and, every 5,000 points, a
// jump; its altitude climbs and descends over rolling ground, 5 m from crest
// to hollow every few hundred metres, with half a metre of noise: the climb
// counts each roll, which a shape within a few metres flattens, so the
// simplification refills most of the track.
Track noisyRide(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + 0.00005 * s / 10 + 0.01 * std::sin(s / 1500.0) + 0.00002 * std::sin(s * 1.7);
        t[i].longitude = 6.0 + 0.02 * std::sin(s / 3100.0) + 0.00002 * std::cos(s * 2.3);
        const double noise = std::sin(s * 12.9898) * 43758.5453;
        t[i].altitude = 800 + 40 * std::sin(s / 3000.0) + 2.5 * std::sin(s / 45.0) + (noise - std::floor(noise)) - 0.5;
        t[i].timestamp = dateFromSeconds(1.6e9 + s);
        if (i % 5000 == 2500)
            t[i].latitude += 0.01;
    }
    return t;
}

struct Library {
    explicit Library(std::size_t n)
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        track = noisyRide(n);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Longue sortie";
        p.activityType = ActivityType::cyclingRoad;
        p.sourceFileName = "ride.gpx";
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        hub->repository().createActivity(p);
        activity = *hub->repository().fetchSummary(p.id);
        TileSessionConfiguration configuration;
        configuration.cacheFolder = QString::fromStdString((dir.path() / "tiles").string());
        session = std::make_unique<TileSession>(configuration);
    }
    ~Library() { drain(200); }
    TrackMapView::TileSource tiles() { return {session.get(), TileServers::allAt(server.baseUrl())}; }
    static void drain(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    /// Shows the sheet and waits for its track and first tiles.
    static void ready(TrackOperationSheet& sheet)
    {
        sheet.show();
        while (sheet.shownState() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        drain(400);
    }

    test::TempDir dir;
    test::TileServer server;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<TileSession> session;
    Track track;
    ActivitySummary activity;
};

/// The libraries by size, made once: writing 500,000 points takes a while.
Library& library(std::size_t n)
{
    static std::map<std::size_t, std::unique_ptr<Library>> made;
    auto& slot = made[n];
    if (!slot)
        slot = std::make_unique<Library>(n);
    return *slot;
}

/// Moves the slider to the next value of its range, then draws the map.
template <typename Sheet>
void step(benchmark::State& state, Sheet& sheet, int first, int last)
{
    QSlider& slider = *sheet.slider();
    QImage image(sheet.map()->size(), QImage::Format_ARGB32_Premultiplied);
    int value = first;
    for (auto _ : state) {
        value = value >= last ? first : value + 1;
        slider.setValue(value);
        static_cast<QWidget*>(sheet.map())->render(&image); // the widget, overlays included
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_SimplifySliderStep(benchmark::State& state)
{
    Library& lib = library(static_cast<std::size_t>(state.range(0)));
    SimplifyTrackSheet sheet(*lib.hub, lib.activity, lib.tiles());
    Library::ready(sheet);
    step(state, sheet, 50, SimplifyTrackSheet::sliderSteps);
    state.counters["kept"] = static_cast<double>(sheet.model().simplifiedCount());
}

void BM_CleanSliderStep(benchmark::State& state)
{
    Library& lib = library(static_cast<std::size_t>(state.range(0)));
    CleanTrackSheet sheet(*lib.hub, lib.activity, lib.tiles());
    Library::ready(sheet);
    // Values not met before: the removals of each speed are kept once computed.
    step(state, sheet, sheet.slider()->minimum(), sheet.slider()->maximum());
    state.counters["removed"] = static_cast<double>(sheet.model().removalCount());
}

void BM_SplitSliderStep(benchmark::State& state)
{
    Library& lib = library(static_cast<std::size_t>(state.range(0)));
    SplitTrackSheet sheet(*lib.hub, lib.activity, lib.tiles());
    Library::ready(sheet);
    step(state, sheet, 0, SplitTrackSheet::sliderSteps);
}

void BM_SimplifyThresholdsOnLoad(benchmark::State& state)
{
    const Track& track = library(static_cast<std::size_t>(state.range(0))).track;
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackOperationPreview::SimplificationLadder(track));
}

void BM_CumulativeDistancesOnLoad(benchmark::State& state)
{
    const Track& track = library(static_cast<std::size_t>(state.range(0))).track;
    for (auto _ : state)
        benchmark::DoNotOptimize(ElevationProfileBuilder::trackDistances(track));
}

} // namespace

BENCHMARK(BM_SimplifySliderStep)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanSliderStep)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitSliderStep)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyThresholdsOnLoad)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumulativeDistancesOnLoad)->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);
