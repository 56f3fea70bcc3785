// The route map of an editable route of 500 waypoints over a 100,000-point
// line: one step of a marker drag on the map (a move of the pointer while the
// marker is held, and the frame it draws), and the drop (the waypoint moved in
// the editor, the map brought in line with it and the frame drawn). Each must
// stay within a frame (16 ms). No network: the map's tiles come from a
// loopback server and the routing provider draws straight lines.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QElapsedTimer>
#include <QThread>

#include <cmath>
#include <memory>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Route/RouteMapSection.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "bench/RouteBenchFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

/// Serves the event loop until `done` holds or `ms` went by.
template <class F>
bool waitFor(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void serve(int ms)
{
    waitFor([] { return false; }, ms);
}

constexpr std::size_t trackPoints = 100'000;
constexpr std::size_t waypointCount = 500;

Track longRoute()
{
    Track t(trackPoints);
    for (std::size_t i = 0; i < trackPoints; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
        t[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
        t[i].altitude = 1200 + 400 * std::sin(s / 5000.0);
    }
    return t;
}

struct EditableRoute {
    EditableRoute()
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        hub->defaults().set(PreferenceKeys::routingProvider, std::string("line"));
        const Track track = longRoute();
        const Uuid routeId = bench::storeRoute(*hub, track, true);
        std::vector<RouteWaypoint> waypoints;
        for (std::size_t i = 0; i < waypointCount; ++i) {
            const TrackPoint& c = track[i * (trackPoints - 1) / (waypointCount - 1)];
            waypoints.push_back({Uuid::random(), c.latitude, c.longitude, std::nullopt,
                                 i % 50 == 25 ? RouteWaypoint::Role::stageStop : RouteWaypoint::Role::shaping});
        }
        hub->repository().updateRouteWaypointsData(routeId, RouteWaypointCodec::encode(waypoints));
        screen = std::make_unique<RouteDetailModel>(RouteDetailModel::Inputs{
            *hub, routeId, nullptr, navigation, nullptr, true, true, []() -> CalendarExportService& { std::abort(); }});
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        RouteMapOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl()), timerPause};
        section = std::make_unique<RouteMapSection>(*screen, options);
        hub->defaults().set(PreferenceKeys::parcShowShaping, true);
        section->resize(1100, 700);
        section->show();
        screen->start();
        waitFor([&] { return !screen->isLoading() && screen->routeModel().waypoints().size() == waypointCount; },
                30000);
        section->mapModel().setMapHeight(600);
        serve(50);
        section->refreshMap();
    }
    ~EditableRoute()
    {
        auto& editor = screen->routeModel();
        waitFor([&] { return !editor.isRouting() && !editor.isSaving() && !editor.hasPendingAutoSave(); }, 30000);
        section.reset();
        screen.reset();
        serve(3200); // the autosaves' timers end
    }

    test::TileServer tiles;
    test::TempDir dir;
    TileSession session{TileSessionConfiguration{}};
    std::unique_ptr<AppServices> hub;
    AppNavigationModel navigation;
    std::unique_ptr<RouteDetailModel> screen;
    std::unique_ptr<RouteMapSection> section;
};

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void BM_MarkerDragStep(benchmark::State& state)
{
    EditableRoute route;
    TrackMapView* map = route.section->trackMap();
    const auto& editor = route.screen->routeModel();
    // Framed on a stretch of the route around the held waypoint.
    const RouteWaypoint& held = editor.waypoints()[250];
    map->showMapRect(RouteMapRules::searchRegion({held.latitude, held.longitude}), 0, false);
    const QPointF from = map->pointFor({held.latitude, held.longitude});
    send(map, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QImage frame(map->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const QPointF at = from + QPointF(10 + step % 40, 12 + step % 30);
        send(map, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        QPainter painter(&frame);
        map->render(painter, 1.0);
        ++step;
    }
    send(map, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_MarkerDragStep)->Unit(benchmark::kMillisecond);

void BM_MarkerDrop(benchmark::State& state)
{
    EditableRoute route;
    TrackMapView* map = route.section->trackMap();
    RouteMapModel& model = route.section->mapModel();
    auto& editor = route.screen->routeModel();
    QImage frame(map->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const RouteWaypoint w = editor.waypoints()[250];
        model.waypointMoved(w.id, {w.latitude + (step % 2 ? -0.0002 : 0.0002), w.longitude});
        route.section->refreshMap();
        QPainter painter(&frame);
        map->render(painter, 1.0);
        painter.end();
        ++step;
        // The straight legs the drop asked for land before the next drop.
        state.PauseTiming();
        waitFor([&] { return !editor.isRouting(); }, 10000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MarkerDrop)->Unit(benchmark::kMillisecond);

} // namespace
