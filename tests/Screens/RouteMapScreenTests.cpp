// The route map in a real route window over a real store, a loopback routing
// server, a loopback Photon server and a loopback tile server: waypoints added
// by clicking the map, one dragged, the drag undone and redone from the bar,
// the profile changed, the route saved and reopened with the same routed line;
// the place search's popover and banner; the locked map of a real staged
// route; the full-screen map of a staged route and of an editable one.
// Pictures: route-map-*.png.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

#include <tuple>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteFullscreenMap.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteMapBarModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/Route/RouteMapSection.h"
#include "Corvel/Route/RouteMapToolbar.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/AppFixture.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/RouteMapFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

class RouteMapScreenTest : public ::testing::Test, protected test::RouteMapHub {
protected:
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    PhotonPlaceSearch search{photon.configuration()};
    test::AppShell shell{hub};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};

    RouteMapScreenTest()
    {
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return calendar; },
                            RouteMapOptions{&search, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    }
    void TearDown() override
    {
        services.release();
        // Leaving a screen saves a pending edit: the editors are followed until they are quiet.
        std::vector<std::shared_ptr<RouteEditingModel>> editors;
        for (QWidget* w : QApplication::topLevelWidgets())
            for (auto* screen : w->findChildren<RouteDetailView*>())
                editors.push_back(screen->model().routeModel().shared_from_this());
        QApplication::closeAllWindows();
        // The closing's saves start from what it posted.
        EXPECT_TRUE(test::drainPostedEvents());
        test::waitUntilQuiet(editors);
        EXPECT_TRUE(test::quiesce());
        EXPECT_TRUE(test::drainPostedEvents());
        if (auto& refresh = hub.trackEdits().elevationTask())
            corvel::waitOrThrow(*refresh);
    }

    ItemWindow* openWindow(const Uuid& route)
    {
        ItemWindow* window = shell.windows().openItemWindow(route);
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenIn(*window) && !screenIn(*window)->model().isLoading(); },
                                    10000));
        return window;
    }
    /// A real route (its loop ridden several times over) cut into 2 km stages, open in its window.
    ItemWindow* openRealStagedRoute()
    {
        const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";
        const Uuid route = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::cyclingRoad,
                                                       "Route des Combes et col du Sabot", true);
        ItemWindow* window = openWindow(route);
        RouteDetailModel& screen = screenIn(*window)->model();
        screen.stagesModel().setRecalcFields("2", "");
        screen.stagesModel().recalculateStages();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen.stageWriter().isIdle(); }, 10000));
        return window;
    }
    static RouteDetailView* screenIn(QWidget& window) { return window.findChild<RouteDetailView*>(); }
    static RouteMapSection& sectionIn(QWidget& window) { return *screenIn(window)->mapSection(); }

    /// A press, moves beyond the drag threshold and a release, as the mouse makes them.
    static void drag(QWidget* w, QPointF from, QPointF to)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        for (int i = 1; i <= 10; ++i) {
            const QPointF at = from + (to - from) * (i / 10.0);
            QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
    static bool idle(RouteEditingModel& m) { return !m.isRouting() && !m.isSaving(); }
    /// What is queued or due at once (posted calls, zero timers, layouts) is
    /// handled, however slowly the machine runs: no time is waited out.
    static void settleEvents()
    {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    static void frame(TrackMapView* map, Coordinate centre)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->isVisible() && map->width() > 100; }, 60000));
        // A pending map update (and its first fit), queued or on a zero
        // timer, lands first.
        settleEvents();
        map->showMapRect(RouteMapRules::searchRegion(centre), 0, false);
    }
};

TEST_F(RouteMapScreenTest, ARouteDrawnByClicksDraggedUndoneReprofiledSavedAndReopened)
{
    const Uuid route = addRoute(Track{}, true, "Boucle des Aravis");
    ItemWindow* window = openWindow(route);
    RouteMapSection& section = sectionIn(*window);
    RouteMapModel& map = section.mapModel();
    RouteEditingModel& editor = map.routeModel();
    TrackMapView* view = section.trackMap();
    EXPECT_EQ(screenIn(*window)->model().tool(), ParcoursTool::route);
    EXPECT_TRUE(section.hintOverlay()->isVisible());
    EXPECT_EQ(section.hintOverlay()->textLabel()->text(), QStringLiteral("Cliquez sur la carte pour poser le premier point"));
    frame(view, {45.9, 6.45});
    // The hint leaves the layer picker free, on a wide map as on one as narrow
    // as in a main window beside the list.
    for (const int width : {QWIDGETSIZE_MAX, 581}) {
        section.mapBox()->setMaximumWidth(width);
        QApplication::processEvents();
        const QWidget* picker = section.findChild<QWidget*>(QStringLiteral("layerPicker"));
        ASSERT_NE(picker, nullptr);
        const QRect pickerRect(picker->mapTo(window, QPoint()), picker->size());
        const QRect hintRect(section.hintOverlay()->mapTo(window, QPoint()), section.hintOverlay()->size());
        EXPECT_FALSE(pickerRect.intersects(hintRect)) << section.mapBox()->width();
        EXPECT_TRUE(QRect(section.mapBox()->mapTo(window, QPoint()), section.mapBox()->size()).contains(hintRect))
            << section.mapBox()->width();
        if (width == 581)
            EXPECT_FALSE(test::isBlank(test::saveScreen(*section.mapBox(), QStringLiteral("route"),
                                                        QStringLiteral("map-new-narrow"), section.mapBox()->size())));
    }
    section.mapBox()->setMaximumWidth(QWIDGETSIZE_MAX);
    QApplication::processEvents();
    // The crosshair of the route tool is the map's pointer while clicks add points.
    EXPECT_TRUE(map.hasClickAction());

    // The departure and the arrival, then two shaping points placed on the line between them.
    const QPointF clicks[] = {{view->width() * 0.2, view->height() * 0.3}, {view->width() * 0.8, view->height() * 0.7},
                              {view->width() * 0.4, view->height() * 0.4}, {view->width() * 0.6, view->height() * 0.6}};
    for (const QPointF& p : clicks) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p.toPoint());
        // The first line makes the map frame it: the same view for every click.
        frame(view, {45.9, 6.45});
    }
    ASSERT_EQ(editor.waypoints().size(), 4u);
    // Ctrl+Z with the pointer over the map undoes the last click, Ctrl+Maj+Z puts it back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.waypoints().size(), 3u);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(editor.waypoints().size(), 4u);
    EXPECT_FALSE(section.hintOverlay()->isVisible());
    EXPECT_EQ(section.toolbar()->countLabel()->text(), QStringLiteral("4 pt"));
    EXPECT_EQ(section.toolbar()->saveStatus()->currentWidget(), section.toolbar()->saveButton());

    // Every leg routed through the loopback server.
    ASSERT_TRUE(section.toolbar()->recalculateButton()->isEnabled());
    QTest::mouseClick(section.toolbar()->recalculateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 20000));
    for (const auto& leg : editor.segments())
        EXPECT_TRUE(leg && leg->size() == 3);

    // Shaping points show once their chip is on; the third one dragged 60 points
    // down, its two legs routed again.
    EXPECT_EQ(map.markers().size(), 2u); // departure and arrival
    QTest::mouseClick(section.shapingChip(), Qt::LeftButton);
    EXPECT_TRUE(hub.defaults().value(PreferenceKeys::parcShowShaping));
    EXPECT_EQ(map.markers().size(), 4u);
    settleEvents();
    const Uuid dragged = editor.waypoints()[2].id;
    const Coordinate before{editor.waypoints()[2].latitude, editor.waypoints()[2].longitude};
    const QPointF from = view->pointFor(before);
    drag(view, from, from + QPointF(0, 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor) && editor.segments()[1] && editor.segments()[2]; }, 20000));
    const Coordinate after{editor.waypoints()[2].latitude, editor.waypoints()[2].longitude};
    EXPECT_EQ(editor.waypoints()[2].id, dragged);
    const Coordinate dropped = view->coordinateAt(from + QPointF(0, 60));
    EXPECT_LT(after.latitude, before.latitude - 0.003);
    EXPECT_NEAR(after.latitude, dropped.latitude, 0.0003);

    // Undone and redone from the bar.
    ASSERT_TRUE(section.toolbar()->undoButton()->isEnabled());
    QTest::mouseClick(section.toolbar()->undoButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor.waypoints()[2].latitude, before.latitude);
    ASSERT_TRUE(section.toolbar()->redoButton()->isEnabled());
    QTest::mouseClick(section.toolbar()->redoButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(editor.waypoints()[2].latitude, after.latitude);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 20000));

    // On foot: the setting written, every leg unrouted until the save routes them.
    QComboBox* profile = section.toolbar()->profilePicker();
    const int foot = profile->findData(QStringLiteral("foot"));
    ASSERT_GE(foot, 0);
    profile->setCurrentIndex(foot);
    emit profile->activated(foot);
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), "foot");
    for (const auto& leg : editor.segments())
        EXPECT_FALSE(leg);

    // Saved now: "Enregistrement…" while it runs, "Enregistré" once stored.
    ASSERT_TRUE(section.toolbar()->saveButton()->isVisible());
    QTest::mouseClick(section.toolbar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor) && !editor.dirty(); }, 30000));
    EXPECT_EQ(section.toolbar()->saveStatus()->currentIndex(), 2);
    const auto footRequests = services.requests("osrm");
    EXPECT_TRUE(std::any_of(footRequests.begin(), footRequests.end(),
                            [](const auto& r) { return r.target.find("/route/v1/foot/") != std::string::npos; }));
    const std::vector<Coordinate> line = editor.routeCoordinates();
    ASSERT_EQ(line.size(), 3u * 3 - 2);
    const Track stored = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route));
    ASSERT_EQ(stored.size(), line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_NEAR(stored[i].latitude, line[i].latitude, 1e-9);
        EXPECT_NEAR(stored[i].longitude, line[i].longitude, 1e-9);
    }

    // Reopened: the same four waypoints and the same routed line.
    const QPointer<ItemWindow> closing(window);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }, 300000));
    ItemWindow* again = openWindow(route);
    RouteEditingModel& reopened = sectionIn(*again).mapModel().routeModel();
    // The waypoints come first, the stored routed line after them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reopened.waypoints().size() == 4 && reopened.routeCoordinates().size() == line.size(); },
        300000));
    EXPECT_EQ(reopened.waypoints()[2].id, dragged);
    EXPECT_DOUBLE_EQ(reopened.waypoints()[2].latitude, after.latitude);
    const auto reline = reopened.routeCoordinates();
    ASSERT_EQ(reline.size(), line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(geodesicDistance(reline[i], line[i]), 0, 0.01);
    // The staged map draws the line once its own load is done, however long that takes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !sectionIn(*again).stageMap()->map()->trackState().polylines().empty(); }, 300000));
}

TEST_F(RouteMapScreenTest, PicturesOfTheEditableMapTheSearchPopoverAndTheLockedStagedMap)
{
    photon.count = 6;
    // The places lie along the route, so the found one is framed with it.
    photon.latitude = 45.895;
    photon.longitude = 6.447;
    const Uuid route = addRoute(Track{}, true, "Tour des Aravis");
    ItemWindow* window = openWindow(route);
    RouteMapSection& section = sectionIn(*window);
    RouteMapModel& map = section.mapModel();
    RouteMapSearchModel& places = section.searchModel();
    RouteEditingModel& editor = map.routeModel();
    frame(section.trackMap(), {45.905, 6.44});
    // The two ends first, then two points that bend the line between them.
    for (const Coordinate c : {Coordinate{45.915, 6.425}, Coordinate{45.895, 6.462}, Coordinate{45.9, 6.44},
                               Coordinate{45.91, 6.455}})
        map.mapClicked(c);
    map.setMapHeight(420);
    ASSERT_EQ(editor.waypoints().size(), 4u);
    // A named stop: nothing is looked up for it.
    editor.setRole(RouteWaypoint::Role::stageStop, editor.waypoints()[2].id);
    editor.renameWaypoint("Col de la Croix Fry", editor.waypoints()[2].id);
    frame(section.trackMap(), {45.905, 6.44});

    // The search: typed in the field, its popover listing the places.
    RouteMapSearchField* field = section.toolbar()->searchField();
    field->edit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return places.searchFocused(); }, 5000));
    QTest::keyClicks(field->edit(), QStringLiteral("Refuge"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->popover()->isVisible(); }, 10000));
    EXPECT_EQ(field->suggestionList()->suggestions().size(), 6u);
    // The completer looks where the map looks.
    EXPECT_TRUE(places.placeSearch().region().has_value());
    ASSERT_TRUE(test::settleMaps(*window));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-search-popover"))));

    // The search service out of reach: the popover says so in place of the
    // places; back, the places come again.
    photon.down = true;
    QTest::keyClicks(field->edit(), QStringLiteral(" du"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->unavailableNote()->isVisible(); }, 10000));
    EXPECT_TRUE(field->popover()->isVisible());
    EXPECT_FALSE(field->suggestionList()->isVisible());
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-search-unavailable"))));
    photon.down = false;
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return field->suggestionList()->isVisible() && field->suggestionList()->suggestions().size() == 6u; },
        10000));
    EXPECT_FALSE(field->unavailableNote()->isVisible());

    // A click on the second row resolves it: banner, pin, the map on a 4 km square.
    const QRect row = field->suggestionList()->rowRect(1);
    QTest::mouseClick(field->suggestionList(), Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return places.searchResult().has_value(); }, 10000));
    EXPECT_EQ(places.searchResult()->name, "Refuge 2");
    EXPECT_FALSE(field->popover()->isVisible());
    EXPECT_EQ(field->edit()->text(), QStringLiteral("Refuge 2"));
    EXPECT_TRUE(section.hintOverlay()->isVisible());
    EXPECT_TRUE(section.hintOverlay()->addButton()->isVisible());
    // The pin is drawn on the section's map.
    const auto pinDrawn = [&] {
        const auto& shown = section.trackMap()->waypointAnnotations().annotations();
        return std::any_of(shown.begin(), shown.end(), [](const WaypointAnnotation& a) { return a.isPreview; });
    };
    EXPECT_TRUE(QTest::qWaitFor(pinDrawn, 5000));

    // The loop closed and routed, then routed again from the start, held mid-pass:
    // "Routage 0/4…" over a bar, the buttons that would act disabled. The clicks'
    // legs are routed by the autosave 3 s after the last edit or by the closing,
    // whichever a loaded machine comes to first, so the pass held is the full one.
    // A command while the editor still routes or saves the edits before is refused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 10000));
    section.barModel().performRouteCommand(RouteMapBarModel::RouteCommand::closeLoop);
    ASSERT_EQ(editor.waypoints().size(), 5u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 30000));
    ASSERT_TRUE(editor.isLoopClosed());
    ASSERT_EQ(editor.segments().size(), 4u);
    EXPECT_TRUE(std::all_of(editor.segments().begin(), editor.segments().end(), [](const auto& leg) { return bool(leg); }));
    services.hold();
    section.barModel().performRouteCommand(RouteMapBarModel::RouteCommand::invalidateAllLegs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isRouting() && editor.routeTotal() == 4; }, 30000));
    EXPECT_TRUE(section.statusOverlay()->isVisible());
    EXPECT_FALSE(section.toolbar()->undoButton()->isEnabled());
    EXPECT_FALSE(section.toolbar()->recalculateButton()->isEnabled());
    EXPECT_FALSE(section.hintOverlay()->addButton()->isEnabled());
    EXPECT_EQ(section.statusOverlay()->routingLabel()->text(), QStringLiteral("Routage 0/4…"));
    services.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.routeDone() >= 2; }, 20000));
    services.hold();
    // The pass stands still at the next leg, its request held by the server (or it was over first).
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.waiting() == 1 || !editor.isRouting(); }, 20000));
    section.statusOverlay()->refresh();
    // The whole map on screen, its bar above it.
    screenIn(*window)->findChild<QScrollArea*>()->ensureWidgetVisible(section.mapBox(), 0, 0);
    ASSERT_TRUE(test::settleMaps(*window, services.waiting()));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-editable-routing"))));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*section.mapBox(), QStringLiteral("route"),
                                                QStringLiteral("map-editable-routing@2x"), section.mapBox()->size(), 2)));
    services.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 30000));

    // "Ajouter ce point" with the select tool: a named point of interest.
    screenIn(*window)->model().setTool(ParcoursTool::select);
    QTest::mouseClick(section.hintOverlay()->addButton(), Qt::LeftButton);
    ASSERT_EQ(editor.waypoints().size(), 6u);
    EXPECT_TRUE(std::any_of(editor.waypoints().begin(), editor.waypoints().end(), [](const auto& w) {
        return w.name == "Refuge 2" && w.role == RouteWaypoint::Role::poi;
    }));
    EXPECT_FALSE(places.searchResult());
    EXPECT_TRUE(field->edit()->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pinDrawn(); }, 5000));
}

// After a pick or Escape the field gives its focus up, so coming back to it
// and typing shows the new suggestions.
TEST_F(RouteMapScreenTest, ASecondSearchAfterAPickOrEscapeShowsItsSuggestions)
{
    photon.count = 3;
    const Uuid route = addRoute(Track{}, true, "Tour des Aravis");
    ItemWindow* window = openWindow(route);
    RouteMapSection& section = sectionIn(*window);
    RouteMapSearchModel& places = section.searchModel();
    RouteMapSearchField* field = section.toolbar()->searchField();
    const auto searchFor = [&](const QString& text) {
        QTest::mouseClick(field->edit(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return places.searchFocused(); }, 5000));
        field->edit()->selectAll();
        QTest::keyClicks(field->edit(), text);
        return QTest::qWaitFor([&] { return field->popover()->isVisible(); }, 10000);
    };
    ASSERT_TRUE(searchFor(QStringLiteral("Refuge")));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return places.searchResult().has_value(); }, 10000));
    EXPECT_FALSE(field->edit()->hasFocus());
    EXPECT_TRUE(searchFor(QStringLiteral("Lac"))) << "after a pick";
    QTest::keyClick(field->edit(), Qt::Key_Escape);
    EXPECT_FALSE(field->popover()->isVisible());
    EXPECT_FALSE(field->edit()->hasFocus());
    EXPECT_TRUE(searchFor(QStringLiteral("Col"))) << "after Escape";
}

TEST_F(RouteMapScreenTest, TheLockedMapOfARealStagedRoute)
{
    ItemWindow* window = openRealStagedRoute();
    RouteDetailModel& screen = screenIn(*window)->model();
    ASSERT_GE(screen.stagesModel().stages().size(), 3u);
    RouteMapSection& section = sectionIn(*window);
    // Locked: the placing tools and the lock button, no search, no overlays.
    EXPECT_FALSE(section.toolbar()->searchField()->isVisible());
    EXPECT_FALSE(section.toolbar()->toolButton(3)->isVisible());
    EXPECT_FALSE(section.hintOverlay()->isVisible());
    EXPECT_FALSE(section.shapingChip()->isVisible());
    EXPECT_EQ(section.mapModel().markers().size(), screen.stagesModel().stages().size() - 1);
    // Drawn one colour per stage.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return section.trackMap()->trackState().polylines().size() >= screen.stagesModel().stages().size();
    }, 10000));
    QTest::mouseClick(section.toolbar()->toolButton(2), Qt::LeftButton);
    EXPECT_EQ(screen.tool(), ParcoursTool::stageStop);
    EXPECT_EQ(section.toolbar()->helpLabel()->text(),
              QStringLiteral("Cliquez sur la trace pour poser un arrêt et couper une étape."));
    EXPECT_EQ(section.toolbar()->lockButton()->isEnabled(), screen.points().size() <= 1500);
    ASSERT_TRUE(test::settleMaps(*window));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-locked-staged"))));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*section.mapBox(), QStringLiteral("route"),
                                                QStringLiteral("map-locked-staged@2x"), section.mapBox()->size(), 2)));

    // The map's height stays within the locked bounds however far the handle goes.
    section.mapModel().setMapHeight(2000);
    EXPECT_EQ(section.mapBox()->height(), 700);
}

// The map's bar at every width from its least to a desktop's, on an editable
// and a locked route: the rows it picks (one, two, or the tools above the rest
// wrapped) fit the width it is given, and no control runs past its right edge.
TEST_F(RouteMapScreenTest, TheMapsBarFitsEveryWidthFromItsLeastToADesktops)
{
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "locked");
        const Uuid route = addRoute(Track{}, editable, "Tour des Aravis");
        // In the main window's detail, beside the list: from a laptop's at scale 2 to a desktop's.
        MainWindow* window = shell.windows().openMainWindow();
        window->resize(683, 384);
        window->show();
        window->model().navigation().setListSelection({route});
        RouteDetailView* screen = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            screen = screenIn(*window);
            return screen && screen->model().route().id == route && !screen->model().isLoading();
        }, 10000));
        RouteMapToolbar* bar = screen->mapSection()->toolbar();
        std::set<RouteMapToolbar::Arrangement> seen;
        for (int width = 683; width <= 1920; width += 11) {
            window->resize(width, 800);
            settleEvents();
            SCOPED_TRACE(bar->width());
            seen.insert(bar->arrangement());
            EXPECT_LE(bar->layout()->minimumSize().width(), bar->width());
            for (const QWidget* control : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (control->isVisibleTo(bar))
                    EXPECT_LE(control->geometry().right(), bar->width() - 1) << control->objectName().toStdString();
        }
        EXPECT_EQ(seen.size(), editable ? 3u : 2u);
        window->close();
        delete window;
    }
}

// A walk over three days kept as a route, its parts 11 km apart: the
// section's map and the full-screen map draw each part as its own line.
TEST_F(RouteMapScreenTest, TheMapsOfARouteInThreePartsDrawEachPartAsItsOwnLine)
{
    const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx";
    const Uuid route =
        hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, "Trois jours", true);
    ItemWindow* window = openWindow(route);
    RouteDetailModel& screen = screenIn(*window)->model();
    ASSERT_EQ(screen.partStarts().size(), 2u);
    RouteMapSection& section = sectionIn(*window);
    const auto partSizes = [&](const TrackMapView& view) {
        std::vector<std::size_t> sizes;
        for (const auto& l : view.trackState().polylines())
            sizes.push_back(l.points.size());
        return sizes;
    };
    const std::vector<std::size_t> expected{screen.partStarts()[0], screen.partStarts()[1] - screen.partStarts()[0],
                                            screen.points().size() - screen.partStarts()[1]};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section.trackMap()->trackState().polylines().empty(); }, 10000));
    EXPECT_EQ(partSizes(*section.trackMap()), expected);

    QTest::mouseClick(section.fullscreenButton(), Qt::LeftButton);
    ASSERT_NE(section.fullscreenMap(), nullptr);
    const TrackMapView* full = section.fullscreenMap()->stageMap()->map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !full->trackState().polylines().empty(); }, 10000));
    EXPECT_EQ(partSizes(*full), expected);
}

TEST_F(RouteMapScreenTest, TheStagePanelOfARouteWindowHidesAndShowsByItsButton)
{
    ItemWindow* window = openRealStagedRoute();
    RouteDetailView* view = screenIn(*window);
    RouteDetailModel& screen = view->model();
    ASSERT_GE(screen.stagesModel().stages().size(), 2u);
    QToolButton* button = view->stagePanelButton();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible()) << "no stage selected";

    const Uuid stage = screen.stagesModel().stages()[1].id;
    screen.navigation().setSelectedStageId(stage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isStageInspectorShown() && view->stageEditor(); }, 5000));
    // The stage's map takes its tiles where the route's map does (here, the test's server).
    EXPECT_EQ(view->stageEditor()->map()->map()->tileSource().session, &session);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Masquer la fiche d'étape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->stageEditor()->model().isLoading(); }, 10000));
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"),
                                                    ratio > 1 ? QStringLiteral("window-stage-panel@2x")
                                                              : QStringLiteral("window-stage-panel"),
                                                    window->size(), ratio)));

    // Hidden by its button: the stage stays selected.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(view->isStageInspectorShown());
    EXPECT_FALSE(view->stageInspector()->isVisible());
    EXPECT_EQ(screen.navigation().selectedStageId(), stage);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Afficher la fiche d'étape"));
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"),
                                                    ratio > 1 ? QStringLiteral("window-stage-panel-hidden@2x")
                                                              : QStringLiteral("window-stage-panel-hidden"),
                                                    window->size(), ratio)));

    // Shown again by it, on the same stage.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->isStageInspectorShown());
    EXPECT_TRUE(view->stageInspector()->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Masquer la fiche d'étape"));
    EXPECT_EQ(screen.navigation().selectedStageId(), stage);

    // Without a selected stage the button goes.
    screen.navigation().setSelectedStageId(std::nullopt);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(RouteMapScreenTest, TheFullscreenMapOfARealStagedRouteCoversTheWindowAndOnlyShowsIt)
{
    ItemWindow* window = openRealStagedRoute();
    RouteDetailModel& screen = screenIn(*window)->model();
    const std::size_t stageCount = screen.stagesModel().stages().size();
    ASSERT_GE(stageCount, 3u);
    RouteMapSection& section = sectionIn(*window);
    // The stage tool is on: the section's map would cut a stage at a click.
    screen.setTool(ParcoursTool::stageStop);
    ASSERT_TRUE(section.mapModel().hasClickAction());
    ASSERT_TRUE(section.fullscreenButton()->isVisible());
    EXPECT_EQ(section.exitFullscreenButton(), nullptr);

    QTest::mouseClick(section.fullscreenButton(), Qt::LeftButton);
    ASSERT_TRUE(section.mapModel().fullscreenMap());
    RouteFullscreenMap* full = section.fullscreenMap();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->isVisible());
    EXPECT_EQ(full->geometry(), window->rect());
    TrackMapView* view = full->stageMap()->map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->width() == window->width(); }, 10000));
    ASSERT_TRUE(test::settleMaps(*window));

    // The same line one colour per stage, the same stage ends.
    EXPECT_GE(view->trackState().polylines().size(), stageCount);
    EXPECT_EQ(view->waypointAnnotations().annotations().size(), stageCount - 1);
    // Looking only: no placement pointer, and a click on the line cuts nothing.
    const QPointF onLine = view->pointFor({screen.points()[screen.points().size() / 3].latitude,
                                           screen.points()[screen.points().size() / 3].longitude});
    QTest::mouseMove(view, onLine.toPoint());
    EXPECT_FALSE(view->crosshairCenter().has_value());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, onLine.toPoint());
    ASSERT_TRUE(test::quiesce()); // a cut would have been written through the pool
    EXPECT_TRUE(screen.stageWriter().isIdle());
    EXPECT_EQ(screen.stagesModel().stages().size(), stageCount);

    // The exit in the top-right corner, 16 points in; the layer menu in the
    // bottom-left corner, 12 points in (the middle of the bottom edge is the
    // tile notice's, the right the attribution's); the map's own menu not
    // shown; none of them over another.
    QToolButton* exit = full->exitButton();
    EXPECT_EQ(exit, section.exitFullscreenButton());
    EXPECT_TRUE(exit->isVisible());
    EXPECT_EQ(exit->geometry().right(), full->width() - 16 - 1);
    EXPECT_EQ(exit->geometry().top(), 16);
    LayerPicker* layers = full->layerPicker();
    EXPECT_TRUE(layers->isVisible());
    EXPECT_EQ(layers->geometry().bottom(), full->height() - 12 - 1);
    EXPECT_EQ(layers->geometry().left(), 12);
    EXPECT_FALSE(full->stageMap()->layerPicker()->isVisible());
    EXPECT_FALSE(exit->geometry().intersects(layers->geometry()));

    // A change made on the route screen reaches it: the stage ends hidden by their toggle.
    section.mapModel().toggleStages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->waypointAnnotations().annotations().empty(); }, 5000));
    section.mapModel().toggleStages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->waypointAnnotations().annotations().size() == stageCount - 1; },
                                5000));

    ASSERT_TRUE(test::settleMaps(*window));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-fullscreen-staged"))));
    EXPECT_FALSE(test::isBlank(
        test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-fullscreen-staged@2x"), window->size(), 2)));

    // A layer chosen here is the route's: stored, and the section's map shows it.
    QAction* osm = layers->actionFor(MapLayer::osm);
    ASSERT_NE(osm, nullptr);
    osm->trigger();
    EXPECT_EQ(screen.layoutModel().selectedLayerRaw(), std::string(rawValue(MapLayer::osm)));
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::mapLayerParcoursRoute(screen.routeId())),
              std::string(rawValue(MapLayer::osm)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentLayer() == MapLayer::osm; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.trackMap()->currentLayer() == MapLayer::osm; }, 5000));

    // It keeps the window's size.
    window->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->geometry() == window->rect(); }, 5000));
    EXPECT_EQ(exit->geometry().right(), full->width() - 16 - 1);
    EXPECT_EQ(layers->geometry().bottom(), full->height() - 12 - 1);

    // Escape leaves it; the section's map is where it was, its layer the one chosen.
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(section.mapModel().fullscreenMap());
    EXPECT_EQ(section.fullscreenMap(), nullptr);
    EXPECT_EQ(section.exitFullscreenButton(), nullptr);
    EXPECT_TRUE(section.mapBox()->isVisible());
    EXPECT_EQ(section.stageMap()->layerPicker()->layer(), MapLayer::osm);

    // And the button leaves it too.
    QTest::mouseClick(section.fullscreenButton(), Qt::LeftButton);
    ASSERT_NE(section.fullscreenMap(), nullptr);
    EXPECT_EQ(section.fullscreenMap()->layerPicker()->layer(), MapLayer::osm);
    QTest::mouseClick(section.exitFullscreenButton(), Qt::LeftButton);
    EXPECT_FALSE(section.mapModel().fullscreenMap());
    EXPECT_EQ(section.fullscreenMap(), nullptr);
}

TEST_F(RouteMapScreenTest, TheFullscreenMapOfAnEditableRouteAddsNothingAtAClick)
{
    const Uuid route = addRoute(Track{}, true, "Boucle des Aravis");
    ItemWindow* window = openWindow(route);
    RouteMapSection& section = sectionIn(*window);
    RouteMapModel& map = section.mapModel();
    RouteEditingModel& editor = map.routeModel();
    // No line yet: nothing to show in full screen.
    EXPECT_FALSE(section.fullscreenButton()->isVisible());
    frame(section.trackMap(), {45.905, 6.44});
    for (const Coordinate c : {Coordinate{45.915, 6.425}, Coordinate{45.895, 6.462}, Coordinate{45.9, 6.44}})
        map.mapClicked(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(editor); }, 20000));
    ASSERT_EQ(editor.waypoints().size(), 3u);
    ASSERT_TRUE(map.hasClickAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return section.fullscreenButton()->isVisible(); }, 5000));

    QTest::mouseClick(section.fullscreenButton(), Qt::LeftButton);
    RouteFullscreenMap* full = section.fullscreenMap();
    ASSERT_NE(full, nullptr);
    TrackMapView* view = full->stageMap()->map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->width() == window->width(); }, 10000));
    ASSERT_TRUE(test::settleMaps(*window));
    // The editor's line and the shown markers (the departure and the arrival; shaping points are off).
    EXPECT_FALSE(view->trackState().polylines().empty());
    EXPECT_EQ(view->waypointAnnotations().annotations().size(), map.fullscreenMarkers().size());
    EXPECT_EQ(map.fullscreenMarkers().size(), 2u);
    // Framed at the window's size: both ends inside, off the edges.
    for (const auto& end : {editor.waypoints().front(), editor.waypoints()[1]}) {
        const QPointF at = view->pointFor({end.latitude, end.longitude});
        EXPECT_TRUE(QRectF(view->rect()).adjusted(30, 30, -30, -30).contains(at)) << at.x() << ", " << at.y();
    }
    ASSERT_TRUE(test::settleMaps(*window));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*window, QStringLiteral("route"), QStringLiteral("map-fullscreen-editable"))));

    // A click and a drag of the arrival change nothing.
    const int edits = editor.undoStack().count();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 3, view->height() / 3));
    const Coordinate arrival{editor.waypoints()[1].latitude, editor.waypoints()[1].longitude};
    const QPointF from = view->pointFor(arrival);
    drag(view, from, from + QPointF(0, 80));
    ASSERT_TRUE(test::quiesce()); // an edit would route and save through the pool
    EXPECT_EQ(editor.waypoints().size(), 3u);
    EXPECT_DOUBLE_EQ(editor.waypoints()[1].latitude, arrival.latitude);
    EXPECT_EQ(editor.undoStack().count(), edits);

    QTest::mouseClick(section.exitFullscreenButton(), Qt::LeftButton);
    EXPECT_EQ(section.fullscreenMap(), nullptr);
    // The section's map still edits.
    EXPECT_TRUE(map.hasClickAction());
}

// "Nouveau parcours…" in a main window: on once the route screen is there, it
// creates a route and selects it under all routes.
TEST_F(RouteMapScreenTest, NewRouteCommandCreatesAndSelectsARoute)
{
    MainWindow* main = shell.windows().openMainWindow();
    main->resize(1280, 800);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto* command = main->findChild<QAction*>(QStringLiteral("newRoute"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("Nouveau parcours…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return command->isEnabled(); }, 5000));

    command->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->model().navigation().listSelection().size() == 1; }, 10000));
    EXPECT_EQ(main->model().navigation().sidebarSelection(), SidebarDestination::allCourses());
    const Uuid created = *main->model().navigation().listSelection().begin();
    const auto stored = hub.repository().fetchSummary(created);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "Nouveau parcours");

    // The library's one-time reclassing of routes by their track's shape, as
    // when it lands after the creation on a new home: the empty route stays one.
    auto* content = main->findChild<ContentView*>();
    ASSERT_NE(content, nullptr);
    hub.defaults().set(PreferenceKeys::didReconcileCoursesV2, false);
    corvel::waitOrThrow(content->listVM().snapshot().reconcileCoursesIfNeeded());
    EXPECT_TRUE(hub.repository().fetchSummary(created)->isCourse);

    // The route screen opens it in the detail column, editable, with the editor's bar.
    auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
    ASSERT_NE(detail, nullptr);
    const auto shown = [&] { return qobject_cast<RouteDetailView*>(detail->currentWidget()); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && !shown()->model().isLoading(); }, 10000));
    EXPECT_EQ(shown()->model().route().id, created);
    EXPECT_TRUE(shown()->model().route().isEditableRoute);
    EXPECT_EQ(shown()->model().tool(), ParcoursTool::route);
    ASSERT_NE(shown()->mapSection(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown()->mapSection()->toolbar()->isVisible(); }, 10000));
    ASSERT_TRUE(test::settleMaps(*main));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("new-route"))));
    // A new route is a hike: its picker says it is routed on foot, not by the road.
    QComboBox* profile = shown()->mapSection()->toolbar()->profilePicker();
    EXPECT_EQ(profile->currentText(), QStringLiteral("À pied"));
    EXPECT_EQ(shown()->model().routeModel().profileRaw(), QStringLiteral("foot"));
    for (const auto& [state, size, ratio] : {std::tuple{"new-route-1366", QSize(1366, 768), 1.0},
                                             std::tuple{"new-route-1920", QSize(1920, 1080), 1.0},
                                             std::tuple{"new-route-1920-dpr2", QSize(1920, 1080), 2.0}})
        EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QString::fromLatin1(state), size, ratio)));
}

} // namespace
} // namespace corvel
