// A junction drag step on the route screen's elevation plot over a
// 100,000-point route of ten stages: the pointer's move handled by the whole
// screen (the boundary moved, every section that follows the stages brought
// up to date) and the updates it asked for painted. Budget: under 16 ms a step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <cmath>
#include <memory>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "bench/RouteBenchFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void BM_RoutePlotJunctionDragStep(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    // The maps (the section's and the inspector's) take their tiles from a
    // loopback server, so the figure does not depend on the network.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
    test::TempDir dir;
    AppServices hub(AppServices::Folders::under(dir.path()));
    const Track track = bench::longRoute(n);
    const Uuid routeId = bench::storeRoute(hub, track);
    const auto series = RouteMath::series(track);
    auto stages = RouteMath::recalculateStages(n, series.dists, series.cumGain, series.dists.back() / 10, 0, routeId);
    hub.repository().saveStages(routeId, *stages, track, std::nullopt);
    CalendarExportService calendar(hub.defaults(), std::make_unique<IcsCalendarDatabase>(dir.path() / "c.ics"));
    AppNavigationModel navigation;

    RouteDetailView view({hub, routeId, nullptr, navigation, nullptr, true, false,
                             [&calendar]() -> CalendarExportService& { return calendar; }},
                            nullptr, RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    view.resize(1280, 800);
    view.show();
    while (view.model().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The first tiles come in before the steps are timed.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SlopeProfileChart& chart = view.profileSection().plot().slopeChart();
    chart.repaint();
    const auto junctions = chart.junctions();
    if (junctions.size() != 9) {
        state.SkipWithError("the route's ten stages are not on the plot");
        return;
    }
    // Junction 4 held and moved back and forth over a tenth of the route.
    const double y = chart.height() / 2.0;
    const double from = chart.positionOfX(junctions[4]);
    const double span = chart.positionOfX(junctions[5]) - from;
    send(chart, QEvent::MouseButtonPress, QPointF(from, y), Qt::LeftButton, Qt::LeftButton);
    std::int64_t step = 0;
    for (auto _ : state) {
        const double x = from + span * 0.8 * static_cast<double>(step % 20) / 20.0;
        ++step;
        QElapsedTimer timer;
        timer.start();
        send(chart, QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::LeftButton);
        // The screen's pending updates, the plot's paint among them.
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    send(chart, QEvent::MouseButtonRelease, QPointF(from, y), Qt::LeftButton, Qt::NoButton);
    // The drop's save and the maps' tile requests end before the server goes.
    while (!view.model().stageWriter().isIdle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    settle.restart();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
BENCHMARK(BM_RoutePlotJunctionDragStep)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
