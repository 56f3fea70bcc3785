// The Profil and itinerary sections in a real main window over a real store,
// with a real GPX route locked to its track: cut through the stage actions'
// "Recalculer" menu, a junction dragged on the elevation plot and the stage
// boundary found moved in the store; the plot hovered and the map marked
// through the screen's focus, and the other way round; dated through the dating
// row and cleared again; zoomed through the zoom bar.
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteAlerts.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Route/RouteMapSection.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageInfoViews.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

const std::filesystem::path realRoute =
    std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";

void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

class RoutePlotWindowTest : public ::testing::Test {
protected:
    // The route's maps take their tiles from a loopback server.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    std::unique_ptr<CalendarExportService> calendar;
    MainWindow* main = nullptr;
    Uuid route;

    void SetUp() override
    {
        calendar = std::make_unique<CalendarExportService>(
            hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics"));
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return *calendar; },
                            RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
        const auto proposal = hub.importer().proposeImport(realRoute);
        route = hub.importer().commitImport(proposal, ActivityType::cyclingRoad, "Col du Sabot", true);
        // Locked to its track: the itinerary shows the outline and the stage actions.
        hub.repository().updateIsEditableRoute(route, false);
        main = shell.windows().openMainWindow();
        main->resize(1280, 900);
        main->show();
        auto* content = main->findChild<ContentView*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
        main->model().navigation().setListSelection({route});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen() && !screen()->model().isLoading(); }, 10000));
    }

    void TearDown() override
    {
        // The maps' tile requests end (aborted or answered) before the server goes.
        QApplication::closeAllWindows();
        EXPECT_TRUE(test::quiesce());
        EXPECT_TRUE(test::drainPostedEvents());
        calendar.reset();
    }

    RouteDetailView* screen() const
    {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        return detail ? qobject_cast<RouteDetailView*>(detail->currentWidget()) : nullptr;
    }
    RouteDetailModel& model() const { return screen()->model(); }
    RouteElevationPlot& plot() const { return screen()->profileSection().plot(); }
    SlopeProfileChart& chart() const { return plot().slopeChart(); }
    std::vector<Stage> storedRows()
    {
        auto rows = hub.repository().fetchStages(route);
        std::sort(rows.begin(), rows.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
        return rows;
    }
    /// Where the store puts the end of stored stage `i` of a locked route: its
    /// stop waypoint. (Read back as an index, a stop of this route, which
    /// passes twice by the same places, may snap to the other pass.)
    std::optional<Coordinate> storedEnd(std::size_t i)
    {
        const auto rows = storedRows();
        if (i >= rows.size() || !rows[i].stopWaypointId)
            return std::nullopt;
        const auto data = hub.repository().fetchRouteWaypointsData(route);
        for (const auto& w : data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{})
            if (w.id == *rows[i].stopWaypointId)
                return Coordinate{w.latitude, w.longitude};
        return std::nullopt;
    }
    Coordinate pointAt(std::int64_t index) const
    {
        const auto& p = model().points()[static_cast<std::size_t>(index)];
        return {p.latitude, p.longitude};
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().stageWriter().isIdle(); }, 10000));
        ASSERT_TRUE(test::quiesce()); // what the write's end set going lands too
    }

    /// Cuts the route through "Recalculer" › "Personnalisé…" with a limit in km.
    void cutEvery(double km)
    {
        auto& bar = screen()->itinerarySection().stageActionsBar();
        ASSERT_TRUE(bar.isVisibleTo(screen()));
        QAction* custom = nullptr;
        for (QAction* a : bar.recalcMenuButton()->menu()->actions())
            if (a->text() == QStringLiteral("Personnalisé…"))
                custom = a;
        ASSERT_NE(custom, nullptr);
        custom->trigger();
        QDialog* dialog = screen()->alerts().current();
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Distance max (km)"));
        ASSERT_NE(field, nullptr);
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(Numbers::frenchDecimal(km, 1)));
        auto* recalc = dialog->findChild<QAbstractButton*>(QStringLiteral("Recalculer"));
        ASSERT_NE(recalc, nullptr);
        QTest::mouseClick(recalc, Qt::LeftButton);
        settle();
    }
};

TEST_F(RoutePlotWindowTest, ADraggedJunctionMovesTheStageBoundaryInTheStore)
{
    EXPECT_EQ(screen()->itinerarySection().section().header().title(), QStringLiteral("Itinéraire"));
    const double totalKm = model().profileModel().totalKm();
    ASSERT_GT(totalKm, 4);
    cutEvery(totalKm / 3 + 0.05);
    ASSERT_EQ(storedRows().size(), 3u);
    EXPECT_EQ(screen()->itinerarySection().section().header().title(), QStringLiteral("Étapes"));

    ASSERT_TRUE(plot().showsSlopePlot());
    ASSERT_TRUE(chart().isVisible());
    const auto junctions = chart().junctions();
    ASSERT_EQ(junctions.size(), 2u);
    const auto& dists = model().dists();
    const std::int64_t before = model().stagesModel().stages()[0].endIndex;
    EXPECT_DOUBLE_EQ(junctions[0], dists[static_cast<std::size_t>(before)] / 1000.0);
    EXPECT_EQ(storedEnd(0), pointAt(before));

    // Grabbed on the first junction, dragged a third of the way to the second.
    const double y = chart().height() / 2.0;
    const QPointF from(chart().positionOfX(junctions[0]), y);
    const QPointF to(chart().positionOfX(junctions[0] + (junctions[1] - junctions[0]) / 3), y);
    const auto writes = model().stageWriter().writesAsked();
    send(chart(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(chart(), QEvent::MouseMove, from + (to - from) * (step / 4.0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(model().stageWriter().writesAsked(), writes);  // nothing saved while dragging
    send(chart(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    settle();

    const double km = chart().renderer().xValueAt(QRectF(chart().rect()), to.x());
    const std::int64_t expected = RoutePlotMath::trackIndexForDistance(dists, km * 1000);
    ASSERT_NE(expected, before);
    EXPECT_EQ(model().stagesModel().stages()[0].endIndex, expected);
    EXPECT_EQ(model().stagesModel().stages()[1].startIndex, expected);
    ASSERT_EQ(storedRows().size(), 3u);
    EXPECT_EQ(storedEnd(0), pointAt(expected));
    // The junction sits on the boundary's point.
    EXPECT_DOUBLE_EQ(chart().junctions()[0], dists[static_cast<std::size_t>(expected)] / 1000.0);
    EXPECT_NEAR(chart().positionOfX(chart().junctions()[0]), to.x(), 3.0);
}

TEST_F(RoutePlotWindowTest, HoveringThePlotMarksTheMapAndHoveringTheMapMarksThePlot)
{
    TrackFocus& focus = model().session().focus();
    TrackMapView* map = screen()->mapSection()->trackMap();
    ASSERT_EQ(chart().trackFocus(), &focus);
    ASSERT_EQ(map->trackFocus(), &focus);
    const auto& hover = chart().data().hover;
    ASSERT_GT(hover.size(), 100u);
    const std::size_t k = hover.size() / 3;
    QSignalSpy published(&focus, &TrackFocus::hoveredChanged);
    send(chart(), QEvent::MouseMove, QPointF(chart().positionOfX(hover[k].x), chart().height() / 2.0), Qt::NoButton,
         Qt::NoButton);
    ASSERT_GE(published.count(), 1);
    ASSERT_TRUE(focus.hovered());
    // The focus holds the track point at the hovered distance, and the map draws it.
    const std::vector<double>& dists = model().dists();
    EXPECT_NEAR(dists[focus.hovered()->index], hover[k].x * 1000, 0.6 * (hover[k + 1].x - hover[k - 1].x) * 1000);
    const std::vector<Coordinate> marks = map->scene().highlights;
    EXPECT_NE(std::find(marks.begin(), marks.end(), focus.hovered()->coordinate), marks.end());
    ASSERT_TRUE(chart().selectedIndex());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart(), &leave);
    EXPECT_FALSE(focus.hovered());
    EXPECT_FALSE(chart().selectedIndex());

    // The pointer on the map's track shows on the plot, and leaving the track clears both.
    const TrackPoint& p = model().points()[model().points().size() / 2];
    send(*map, QEvent::MouseMove, map->pointFor({p.latitude, p.longitude}), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(focus.hovered());
    ASSERT_TRUE(chart().selectedIndex());
    EXPECT_NEAR(hover[*chart().selectedIndex()].x * 1000, dists[focus.hovered()->index], 200);
    send(*map, QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(focus.hovered());
    EXPECT_FALSE(chart().selectedIndex());
}

TEST_F(RoutePlotWindowTest, TheDatingRowAndTheZoomBar)
{
    cutEvery(model().profileModel().totalKm() / 2 + 0.05);
    StageDatingRow& row = screen()->profileSection().datingRow();
    ASSERT_TRUE(row.dateButton()->isVisible());
    EXPECT_TRUE(row.explanation()->isVisible());
    EXPECT_FALSE(row.startPicker()->isVisible());
    QTest::mouseClick(row.dateButton(), Qt::LeftButton);
    settle();
    const auto zone = ZonedCalendar::current();
    const Date today = *RouteMath::startOfDay(corvel::now(), zone);
    auto stored = hub.repository().fetchStages(route);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].plannedDate, today);
    ASSERT_TRUE(row.startPicker()->isVisible());
    EXPECT_FALSE(row.dateButton()->isVisible());
    const auto c = zone.components(today);
    EXPECT_EQ(row.startPicker()->date(), QDate(c.year, c.month, c.day));

    // Another start chosen in the picker re-dates every stage.
    row.startPicker()->setDate(QDate(2026, 7, 14));
    settle();
    stored = hub.repository().fetchStages(route);
    EXPECT_EQ(stored[0].plannedDate, zone.startOfDay(2026, 7, 14));
    EXPECT_EQ(stored[1].plannedDate, zone.startOfDay(2026, 7, 15));

    QTest::mouseClick(row.clearButton(), Qt::LeftButton);
    settle();
    for (const auto& s : hub.repository().fetchStages(route))
        EXPECT_EQ(s.plannedDate, std::nullopt);
    EXPECT_TRUE(row.dateButton()->isVisible());

    RoutePlotZoomBar& bar = screen()->profileSection().zoomBar();
    EXPECT_FALSE(bar.panRightButton()->isEnabled());
    EXPECT_FALSE(bar.wholeButton()->isVisible());
    QTest::mouseClick(bar.zoomInButton(), Qt::LeftButton);
    EXPECT_TRUE(bar.panRightButton()->isEnabled());
    ASSERT_TRUE(bar.windowLabel()->isVisible());
    const double T = model().profileModel().totalKm();
    EXPECT_EQ(bar.windowLabel()->text().toStdString(), *RoutePlotMath::windowText({T / 2, T / 2}, T));
    ASSERT_TRUE(chart().data().visibleDomain);
    EXPECT_NEAR(chart().data().visibleDomain->lo, T / 4, 1e-9);
    QTest::mouseClick(bar.wholeButton(), Qt::LeftButton);
    EXPECT_FALSE(bar.windowLabel()->isVisible());
    EXPECT_NEAR(chart().data().visibleDomain->lo, 0, 1e-9);

    // Closing the Profil section hides the row, the bar and the plot together.
    QTest::mouseClick(screen()->profileSection().section().header().chevron(), Qt::LeftButton);
    EXPECT_FALSE(row.isVisible());
    EXPECT_FALSE(bar.isVisible());
    EXPECT_FALSE(plot().isVisible());
    QTest::mouseClick(screen()->profileSection().section().header().chevron(), Qt::LeftButton);
    EXPECT_TRUE(plot().isVisible());
}

} // namespace
} // namespace corvel
