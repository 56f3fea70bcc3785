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
#include "Corvel/Route/ParcoursDetailView.h"
#include "Corvel/Route/ParcoursMath.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

Track longRoute(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
        t[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
        t[i].altitude = 1200 + 400 * std::sin(s / 5000.0) + 3 * std::sin(s / 7.0);
    }
    return t;
}

void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void BM_RoutePlotJunctionDragStep(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    test::TempDir dir;
    AppServices hub(AppServices::Folders::under(dir.path()));
    const Track track = longRoute(n);
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Grande traversée";
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "route.gpx";
    p.stats = ActivityStats::fromPoints(track);
    p.trackData = TrackPointCodec::encode(track);
    p.isCourse = true;
    hub.repository().createActivity(p);
    const auto series = ParcoursMath::series(track);
    auto stages = ParcoursMath::recalculateStages(n, series.dists, series.cumGain, series.dists.back() / 10, 0, p.id);
    hub.repository().saveStages(p.id, *stages, track, std::nullopt);
    CalendarExportService calendar(hub.defaults(), std::make_unique<IcsCalendarDatabase>(dir.path() / "c.ics"));
    AppNavigationModel navigation;

    ParcoursDetailView view({hub, p.id, nullptr, navigation, nullptr, true, false,
                             [&calendar]() -> CalendarExportService& { return calendar; }});
    view.resize(1280, 800);
    view.show();
    while (view.model().isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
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
    QCoreApplication::processEvents();
}
BENCHMARK(BM_RoutePlotJunctionDragStep)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
