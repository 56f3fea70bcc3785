// The segments of the activity screen on a 200 km track (one point every
// 10 m, 20,000 points): a 100 m cut (2,000 segments) with the statistics of
// every piece, as a menu click computes them on the main thread, and the
// snapping of a profile drag by bisection. Then the activity screen's
// segments table with 500 rows (the same ride cut every 400 m, from the store
// on disk) in a 1100 × 800 scrolling column on the offscreen platform: the
// table made and shown with one frame painted, the list replaced in a shown
// table (a new cut) with its frame, and a scroll step of three rows with its
// frame. Budget: a frame under 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Activity/ActivitySegmentsTable.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/WaitFor.h"
#include "tests/support/TempDir.h"
#include "CorvelCore/Track/SegmentRules.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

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
            stats.try_emplace(s.id, s.stats(track, {}, {}));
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
        benchmark::DoNotOptimize(ElevationProfileBuilder::trackDistances(track));
}
BENCHMARK(BM_CumulativeDistances)->Arg(20'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_SnapADrag(benchmark::State& state)
{
    const auto cumulative = ElevationProfileBuilder::trackDistances(longRide(static_cast<std::size_t>(state.range(0))));
    double d = 0;
    for (auto _ : state) {
        d = std::fmod(d + 7919.0, cumulative.back());
        benchmark::DoNotOptimize(SegmentRules::segmentForRange(cumulative, d, d + 1500));
    }
}
BENCHMARK(BM_SnapADrag)->Arg(500'000);

/// A 200 km ride in a store on disk, its screen model with 500 segments, and
/// a scrolling column of the window's size to show the table in.
struct SegmentsScreen {
    static constexpr std::size_t rows = 500;

    SegmentsScreen()
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        const Track track = longRide(20'050);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Traversée des Alpes";
        p.activityType = ActivityType::cyclingRoad;
        p.sourceFileName = "ride.gpx";
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        hub->repository().createActivity(p);
        ActivityDetailModel::Environment env;
        env.services = hub.get();
        screen = std::make_unique<ActivityDetailModel>(env, *hub->repository().fetchSummary(p.id));
        waitOrThrow(screen->segments().loadSegments());
        waitOrThrow(screen->segments().splitByDistance(400));
        scroll.setWidgetResizable(true);
        scroll.resize(1100, 800);
        scroll.show();
        settle();
    }
    ~SegmentsScreen()
    {
        scroll.takeWidget();
        table.reset();
        waitOrThrow(screen->segments().whenSaved());
        screen.reset();
        settle();
    }
    bool whole() const { return screen->segments().segments().size() == rows; }
    /// Layout and polish requests handled, as the event loop would before painting.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    /// One frame of the window, painted now.
    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll.repaint();
    }
    void show()
    {
        scroll.takeWidget();
        table = std::make_unique<ActivitySegmentsTable>(*screen);
        scroll.setWidget(table.get());
        frame();
    }

    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<ActivityDetailModel> screen;
    QScrollArea scroll;
    std::unique_ptr<ActivitySegmentsTable> table;
};

void BM_SegmentsTableShown(benchmark::State& state)
{
    SegmentsScreen s;
    if (!s.whole()) {
        state.SkipWithError(("the cut made " + std::to_string(s.screen->segments().segments().size()) + " segments").c_str());
        return;
    }
    for (auto _ : state) {
        s.show();
        benchmark::DoNotOptimize(s.table->height());
    }
    state.counters["rows"] = static_cast<double>(s.table->tableModel().rowCount());
}
BENCHMARK(BM_SegmentsTableShown)->Unit(benchmark::kMillisecond);

void BM_SegmentsTableListReplaced(benchmark::State& state)
{
    SegmentsScreen s;
    s.show();
    for (auto _ : state) {
        // What a new cut makes the shown table do: reset, refit its height, paint.
        emit s.screen->segments().segmentsChanged();
        s.frame();
    }
}
BENCHMARK(BM_SegmentsTableListReplaced)->Unit(benchmark::kMillisecond);

void BM_SegmentsTableScrollStep(benchmark::State& state)
{
    SegmentsScreen s;
    s.show();
    QScrollBar* bar = s.scroll.verticalScrollBar();
    if (bar->maximum() < 10'000)
        state.SkipWithError("the table does not take its full height");
    for (auto _ : state) {
        const int next = bar->value() + 84; // three rows, a wheel step
        bar->setValue(next > bar->maximum() ? 0 : next);
        s.frame();
    }
}
BENCHMARK(BM_SegmentsTableScrollStep)->Unit(benchmark::kMillisecond);

} // namespace
