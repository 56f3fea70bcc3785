// Pictures of the Profil section over a real GPX route cut into stages: the
// slope plot with its junctions and the dating row, then zoomed in with a
// junction being dragged, each at device pixel ratio 1 and 2.
#include <QApplication>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/AppFixture.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

// Delivers one mouse event straight to the widget, with `pos` in its own coordinates. `button` is
// the one that caused the event and `buttons` those held just after it: Left/Left for a press,
// None/Left for a drag move, Left/None for a release.
void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    // sendEvent returns once the handler has run and takes no ownership, so the event can live on
    // the stack and the caller can check the result at once.
    QApplication::sendEvent(&w, &event);
}

TEST(RoutePlotScreens, TheProfilSectionOfAStagedRouteAndAZoomedJunctionDrag)
{
    test::TimeZoneScope zone("Europe/Paris");
    // The route's maps take their tiles from a loopback server.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
    // Locals are destroyed in reverse order, so the calendar, shell and hub go before the folder
    // they were given, and the tile session before its server. Keep this order.
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    registerRouteScreen(shell.windows(), [&]() -> CalendarExportService& { return calendar; },
                        RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";
    const Uuid route = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::cyclingRoad,
                                                   "Route des Combes et col du Sabot", true);
    // Locked before the window opens, so the screen loads the route in that state.
    hub.repository().updateIsEditableRoute(route, false);
    MainWindow* main = shell.windows().openMainWindow();
    main->resize(1280, 800);
    auto* content = main->findChild<ContentView*>();
    // The store holds just this import, so one listed activity means the route has arrived and can
    // be selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
    main->model().navigation().setListSelection({route});
    RouteDetailView* screen = nullptr;
    // The detail page is looked up again on each poll, as the cast gives null until the route's
    // page is current. The poll that succeeds leaves `screen` set for the rest of the test.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        screen = detail ? qobject_cast<RouteDetailView*>(detail->currentWidget()) : nullptr;
        return screen && !screen->model().isLoading();
    }, 10000));
    auto& model = screen->model();
    model.stagesModel().setRecalcFields("3", "");
    model.stagesModel().recalculateStages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stageWriter().isIdle(); }, 10000));
    // Three stages give two junctions, the fewest the drag below accepts.
    ASSERT_GE(model.stagesModel().stages().size(), 3u);

    RouteProfileSection& section = screen->profileSection();
    const QSize size(900, 300);
    for (qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        const QImage staged = test::saveScreen(section, QStringLiteral("route"),
                                               QStringLiteral("profile-staged") + suffix, size, ratio);
        EXPECT_FALSE(test::isBlank(staged));
        // The junctions are drawn in orange.
        EXPECT_GT(test::countPixels(staged, QColor(255, 149, 0), 30), 10);
    }

    // Zoomed twice, the window moved right once, the second junction held
    // half-way to the third and the pointer left on it.
    auto& plot = screen->elevationPlotModel();
    plot.zoomIn();
    plot.zoomIn();
    plot.panRight();
    // Chart positions depend on its width, so the section gets its size and pending layout events
    // run before any position is read.
    section.resize(size);
    QApplication::processEvents();
    SlopeProfileChart& chart = section.plot().slopeChart();
    const auto junctions = chart.junctions();
    ASSERT_GE(junctions.size(), 2u);
    std::size_t j = 0;
    // Finds the first junction not left of the window. With junctions at 3, 6 and 9 km and a
    // window from 5 to 8, j stops at 1. It never passes the last junction, so the two checks below
    // catch a window that holds none.
    const auto range = plot.visibleKmRange();
    while (j + 1 < junctions.size() && junctions[j] < range.lo)
        ++j;
    ASSERT_GT(junctions[j], range.lo);
    ASSERT_LT(junctions[j], range.hi);
    const double y = chart.height() / 2.0;
    const QPointF from(chart.positionOfX(junctions[j]), y);
    // The target lies a tenth of the window further right, capped at its edge: in a window from 4
    // to 10 km, 6 goes to 6.6, while 9.8 stops at 10.
    const QPointF to(chart.positionOfX(std::min(range.hi, junctions[j] + 0.1 * (range.hi - range.lo))), y);
    send(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(chart, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(chart.isDraggingJunction());
    // Both pictures are taken before the release below, so they show the drag under way.
    for (qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        const QImage zoomed = test::saveScreen(section, QStringLiteral("route"),
                                               QStringLiteral("profile-zoomed-drag") + suffix, size, ratio);
        EXPECT_FALSE(test::isBlank(zoomed));
    }
    // Ends the drag; the stage writer must be idle again before the windows close.
    send(chart, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.stageWriter().isIdle(); }, 10000));
    // The maps' tile requests end (aborted or answered) before the server goes.
    QApplication::closeAllWindows();
    EXPECT_TRUE(test::quiesce());
    EXPECT_TRUE(test::drainPostedEvents());
}

} // namespace
} // namespace corvel
