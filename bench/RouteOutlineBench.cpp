// The outline of a locked route of 100,000 points cut into 30 stages with 50
// stored points of interest: a paint of all its lines (budget: under 16 ms),
// the build after an edit that keeps the track (a stop renamed: the snapping
// and the stage figures are kept), and the first build of a newly loaded
// track (every point of interest snapped, every stage measured).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/RouteOutline.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Route/RouteOutlineView.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "bench/RouteBenchFixtures.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

constexpr std::size_t pointCount = 100'000;
constexpr int stageCount = 30;
constexpr int poiCount = 50;

/// A route that winds back close to itself, the hard case of snapping: a slow
/// northward drift with a 2 km swing east and west and a long climb.
Track windingRoute(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 44.8 + 0.000015 * s;
        t[i].longitude = 6.2 + 0.025 * std::cos(s / 800.0);
        t[i].altitude = 900 + 0.012 * s + 25 * std::cos(s / 300.0);
    }
    return t;
}

/// A locked route in a store on disk, opened in the route screen's model.
struct Route {
    Route()
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        track = windingRoute(pointCount);
        const Uuid routeId = bench::storeRoute(*hub, track);
        const auto series = RouteMath::series(track);
        auto stages = RouteMath::recalculateStages(pointCount, series.dists, series.cumGain,
                                                      series.dists.back() / stageCount, 0, routeId);
        std::vector<RouteWaypoint> pois;
        for (int i = 0; i < poiCount; ++i) {
            const auto& at = track[static_cast<std::size_t>(i) * pointCount / poiCount + 700];
            pois.push_back({Uuid::random(), at.latitude + 0.0001, at.longitude, "Point " + std::to_string(i),
                            RouteWaypoint::Role::poi});
        }
        hub->repository().saveStages(routeId, *stages, track, pois);
        calendar = std::make_unique<CalendarExportService>(hub->defaults(),
                                                           std::make_unique<IcsCalendarDatabase>(dir.path() / "c.ics"));
        screen = std::make_unique<RouteDetailModel>(RouteDetailModel::Inputs{
            *hub, routeId, nullptr, navigation, nullptr, true, false,
            [this]() -> CalendarExportService& { return *calendar; }});
        screen->start();
        while (screen->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<CalendarExportService> calendar;
    AppNavigationModel navigation;
    Track track;
    std::unique_ptr<RouteDetailModel> screen;
};

void BM_OutlinePaint(benchmark::State& state)
{
    Route r;
    RouteOutlineModel model(*r.screen);
    RouteOutlineView view(model);
    view.resize(720, view.contentHeight());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        view.render(&painter);
    }
    state.counters["lines"] = model.rowCount();
    state.counters["pois"] = static_cast<double>(r.screen->stagesModel().extraWaypoints().size());
}
BENCHMARK(BM_OutlinePaint)->Unit(benchmark::kMillisecond);

void BM_OutlineBuildAfterAStopRename(benchmark::State& state)
{
    Route r;
    RouteOutlineModel model(*r.screen);
    int k = 0;
    for (auto _ : state)
        r.screen->stagesModel().setStageName(0, "Gîte " + std::to_string(++k));
    state.counters["lines"] = model.rowCount();
}
BENCHMARK(BM_OutlineBuildAfterAStopRename)->Unit(benchmark::kMillisecond);

void BM_OutlineFirstBuildOfALoadedTrack(benchmark::State& state)
{
    Route r;
    for (auto _ : state) {
        RouteOutline outline;
        auto points = std::make_shared<const Track>(r.track);
        benchmark::DoNotOptimize(outline.build(r.screen->stagesModel().stages(), points, r.screen->stagesModel().extraWaypoints()));
    }
}
BENCHMARK(BM_OutlineFirstBuildOfALoadedTrack)->Unit(benchmark::kMillisecond);

} // namespace
