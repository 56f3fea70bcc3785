// Pictures of the route screen over a real GPX route: staged and dated in the
// main window's detail column, in its own window with the stage inspector
// open, a route of one point, and the rename and lock alerts.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <tuple>

#include <gtest/gtest.h>

#include <array>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteAlerts.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteHeaderView.h"
#include "Corvel/Route/RouteInfoNotesViews.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Route/WaypointListView.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "tests/App/AppFixture.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

// Fixture for the route screen tests. Members are built in the order written, so `home` exists
// before the hub that keeps its folders in it, and the hub before the shell and the calendar that
// use it. Destruction runs in reverse, and the windows hold on to `calendar` and `session`, which
// is why TearDown closes them while the members are still alive. A test imports or creates a
// route, opens it with openMain and reads the view through shownIn.
class RouteScreens : public ::testing::Test {
protected:
    // The route map's tiles come from a loopback server.
    test::TileServer tiles;
    // The map options below receive this session's address, so it has to outlive the windows that
    // load tiles through it.
    TileSession session{TileSessionConfiguration{}};
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};

    // Registers the route screen before a test opens its first window. The tile servers are set
    // twice because the inspector's map reads the configured ones, while the route map gets its
    // source in the options.
    RouteScreens()
    {
        // The stage inspector's map takes its tiles from the loopback server.
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        // The lambda captures the fixture and hands out `calendar` by reference, so it may run
        // only while the fixture exists.
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return calendar; },
                            RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    }
    void TearDown() override
    {
        // Runs ahead of the member destructors. The windows are closed first, then the two checks
        // fail the test if work or posted events do not come to rest.
        QApplication::closeAllWindows();
        EXPECT_TRUE(test::quiesce());
        EXPECT_TRUE(test::drainPostedEvents());
    }

    // Imports the sample GPX in two steps, a proposal from the file and then its commit, and
    // returns the id of the stored route for openMain to select.
    Uuid importRealRoute(const std::string& title = "Route des Combes et col du Sabot")
    {
        const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";
        return hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::cyclingRoad,
                                           title, true);
    }

    // Finds the route view a window is showing, or null. The null case is normal while a window is
    // loading, so the waits test the pointer before they ask its model.
    static RouteDetailView* shownIn(QWidget& window)
    {
        auto* detail = window.findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        // The stack may hold pages that are not in front. Taking the current one, and null if it
        // is no route view, keeps a test from measuring a hidden screen.
        if (detail)
            return qobject_cast<RouteDetailView*>(detail->currentWidget());
        // A window without the stack, such as the item window, is searched for the view itself.
        return window.findChild<RouteDetailView*>();
    }

    // Opens the main window on `route`. `count` is the number of activities the library should
    // hold by then, and the selection waits for it so that the route is already in the list. The
    // waits use EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    MainWindow* openMain(const Uuid& route, std::size_t count)
    {
        MainWindow* main = shell.windows().openMainWindow();
        main->resize(1280, 800);
        auto* content = main->findChild<ContentView*>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == count; }, 10000));
        main->model().navigation().setListSelection({route});
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownIn(*main) && !shownIn(*main)->model().isLoading(); }, 10000));
        return main;
    }

    /// Whether every section of the column is at its full height yet.
    /// A card whose figure or caption wraps needs the height of its own width.
    static int neededHeight(const MetricCard& card)
    {
        return card.hasHeightForWidth() ? card.heightForWidth(card.width()) : card.sizeHint().height();
    }
    // The condition the waits poll. A hidden card makes it false, whereas a hidden section is
    // passed over. With no cards at all the first loop has nothing to reject, so callers also
    // check that there are cards.
    static bool sectionsAtFullHeight(RouteDetailView& screen)
    {
        for (const MetricCard* card : screen.info().cards())
            if (!card->isVisible() || card->height() < neededHeight(*card)
                || card->height() < card->minimumSizeHint().height())
                return false;
        // The casts give the braced list a single element type, QWidget*.
        for (QWidget* section : {static_cast<QWidget*>(&screen.info()), screen.mapPlace(), screen.profilePlace(),
                                 screen.itineraryPlace(), static_cast<QWidget*>(&screen.notes())})
            if (section->isVisible()) {
                // The height is asked for the section's present width, since wrapped text needs
                // more height as the column narrows. Other sections are held to their minimum size
                // hint.
                const int needed = section->hasHeightForWidth() ? section->heightForWidth(section->width())
                                                                : section->minimumSizeHint().height();
                if (section->height() < needed)
                    return false;
            }
        return true;
    }

    /// Every section of the column at its full height (a taller column
    /// scrolls): the information cards are not squeezed by the sections after
    /// them. The layout settles first (its passes are queued events, slower
    /// on a loaded machine), however long that takes.
    static void expectSectionsAtFullHeight(RouteDetailView& screen)
    {
        (void)QTest::qWaitFor([&] { return sectionsAtFullHeight(screen); }, 300000);
        // The result of the wait above is dropped on purpose: the checks below measure again one
        // by one, so a timeout is reported with the card or section that is too short.
        const auto cards = screen.info().cards();
        // Without this, an empty list would skip the loop and pass.
        ASSERT_FALSE(cards.empty());
        for (const MetricCard* card : cards) {
            EXPECT_TRUE(card->isVisible());
            EXPECT_GE(card->height(), neededHeight(*card)) << card->geometry().height();
            EXPECT_GE(card->height(), card->minimumSizeHint().height());
        }
        for (QWidget* section : {static_cast<QWidget*>(&screen.info()), screen.mapPlace(), screen.profilePlace(),
                                 screen.itineraryPlace(), static_cast<QWidget*>(&screen.notes())}) {
            if (section->isVisible()) {
                const int needed = section->hasHeightForWidth() ? section->heightForWidth(section->width())
                                                                : section->minimumSizeHint().height();
                EXPECT_GE(section->height(), needed) << section->objectName().toStdString();
            }
        }
    }

    // Splits the route into stages, dates them and writes a note. The order matters: the fields
    // feed the recalculation, and dating needs the stages it produces. Later steps read stages 0
    // and 1, so the split must give at least two.
    static void stageAndDate(RouteDetailModel& m)
    {
        m.stagesModel().setRecalcFields("3", "");
        m.stagesModel().recalculateStages();
        m.stagesModel().dateStages(UtcCalendar::date(2025, 6, 11, 14));
        m.headerModel().setNotesDraft(QStringLiteral("Départ de Bourg-d'Oisans, eau au col."));
        // The writes may still be running when the calls above return, so the helper waits for the
        // writer to be idle. A failed ASSERT leaves this helper only, and the calling test goes
        // on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.stageWriter().isIdle(); }, 10000));
    }
};

TEST_F(RouteScreens, AStagedRouteInTheDetailColumnAndInItsOwnWindow)
{
    // Pins the local time zone so that the stage times in the pictures do not depend on the
    // machine. Paris is two hours ahead of UTC in June, so 14:00 UTC reads 16:00 there.
    test::TimeZoneScope zone("Europe/Paris");
    const Uuid route = importRealRoute();
    MainWindow* main = openMain(route, 1);
    RouteDetailView* screen = shownIn(*main);
    stageAndDate(screen->model());
    // The card count is part of the condition because sectionsAtFullHeight is true for an empty
    // list of cards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->info().cards().size() >= 4 && sectionsAtFullHeight(*screen); },
                                300000));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("main-staged"))));
    // A laptop's and a desktop's screens, the desktop's also at scale 2.
    for (const auto& [state, size, ratio] : {std::tuple{"main-staged-1366", QSize(1366, 768), 1.0},
                                             std::tuple{"main-staged-1920", QSize(1920, 1080), 1.0},
                                             std::tuple{"main-staged-1920-dpr2", QSize(1920, 1080), 2.0}}) {
        // Size is in logical pixels: 1920 x 1080 at ratio 2 gives a picture of 3840 x 2160 with
        // the same layout as at ratio 1.
        EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QString::fromLatin1(state), size, ratio)));
        for (const MetricCard* card : screen->info().cards())
            EXPECT_TRUE(card->showsWholeValue()) << state << " " << card->value().toStdString();
    }
    // saveScreen leaves the window at the size of its last picture, here 1920 x 1080, so the
    // starting size is set again.
    main->resize(1280, 800);
    ASSERT_GE(screen->info().cards().size(), 4);
    expectSectionsAtFullHeight(*screen);
    // Narrower and wider, the cards take other columns and rows at once.
    for (int width : {1000, 1440}) {
        main->resize(width, 800);
        // Handles the pending resize and layout events first; otherwise the wait that follows
        // could be met by the layout of the previous width.
        QApplication::processEvents();
        expectSectionsAtFullHeight(*screen);
    }
    main->resize(1280, 800);

    // A second window on the same route, with its own view and navigation. The stage selected
    // below is set on this window's model, not on the main window's.
    ItemWindow* item = shell.windows().openItemWindow(route);
    item->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownIn(*item) && !shownIn(*item)->model().isLoading(); }, 10000));
    RouteDetailView* own = shownIn(*item);
    item->model().navigation().setSelectedStageId(own->model().stagesModel().stages().at(1).id);
    item->model().navigation().setShowStageInspector(true);
    EXPECT_TRUE(own->isStageInspectorShown());
    // The inspector holds the stage editor of the selected stage.
    ASSERT_TRUE(QTest::qWaitFor([&] { return own->stageEditor() && own->stageEditor()->page() == 2; }, 300000));
    // Page 2 alone does not tell which stage is being edited, so the id is compared with the
    // selected one.
    EXPECT_EQ(own->stageEditor()->model().stageId(), own->model().stagesModel().stages().at(1).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sectionsAtFullHeight(*own); }, 300000));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*item, QStringLiteral("route"), QStringLiteral("window-inspector"))));
    expectSectionsAtFullHeight(*own);
}

TEST_F(RouteScreens, ARouteOfOnePointAndTheRenameAndLockAlerts)
{
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Point de départ";
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
    Track one(1);
    one[0].latitude = 45.05;
    one[0].longitude = 6.03;
    one[0].altitude = 1200;
    p.trackData = TrackPointCodec::encode(one);
    p.isCourse = true;
    // Stored straight in the repository, before the window opens, so that openMain finds the one
    // activity it counts.
    hub.repository().createActivity(p);
    MainWindow* main = openMain(p.id, 1);
    RouteDetailView* screen = shownIn(*main);
    EXPECT_TRUE(screen->showsProfile()); // one point is enough for the Profil section
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("one-point"))));

    const Uuid real = importRealRoute();
    // The window was already open when the second route was imported. Its list is reloaded, and
    // the reload waited for, before the new id is selected.
    corvel::waitOrThrow(main->findChild<ContentView*>()->listVM().snapshot().reload());
    main->model().navigation().setListSelection({real});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownIn(*main) && !shownIn(*main)->model().isLoading(); }, 10000));
    // Fetched again, because the view shown for the new selection need not be the one held from
    // the first route.
    screen = shownIn(*main);
    stageAndDate(screen->model());
    // The alert is expected as soon as the call returns, as no events are processed before the
    // check.
    screen->model().stagesModel().beginRename(screen->model().stagesModel().stages().at(0).id);
    ASSERT_NE(screen->alerts().current(), nullptr);
    // Drawn at the dialog's own size hint instead of saveScreen's default of 1280 x 800.
    EXPECT_FALSE(test::isBlank(test::saveScreen(*screen->alerts().current(), QStringLiteral("route"),
                                                QStringLiteral("rename-alert"),
                                                screen->alerts().current()->sizeHint())));
    // Dismissed before the next alert is asked for; a rename alert left open would satisfy the
    // null check meant for the lock alert.
    screen->alerts().current()->reject();
    screen->model().commandsModel().setShowEditableRouteDialog(true);
    ASSERT_NE(screen->alerts().current(), nullptr);
    EXPECT_FALSE(test::isBlank(test::saveScreen(*screen->alerts().current(), QStringLiteral("route"),
                                                QStringLiteral("lock-alert"),
                                                screen->alerts().current()->sizeHint())));
    screen->alerts().current()->reject();
}

TEST_F(RouteScreens, ALongTitleShowsItsStartAndEndsInAnEllipsis)
{
    const QString title = QStringLiteral("Route des Combes-Route de la Drayre-Route du Col du Sabot");
    const Uuid route = importRealRoute(title.toStdString());
    MainWindow* main = openMain(route, 1);
    main->resize(1000, 800);
    QApplication::processEvents();
    RouteDetailView* screen = shownIn(*main);
    ASSERT_NE(screen, nullptr);
    QLineEdit* field = screen->header().titleField();
    // The whole title also starts this way, so it is the ellipsis checked next that shows the text
    // was shortened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text().startsWith(QStringLiteral("Route des Combes")); }, 5000))
        << field->text().toStdString();
    EXPECT_TRUE(field->text().endsWith(QChar(0x2026))) << field->text().toStdString();
    // With the cursor at 0 the line edit shows the beginning of its text instead of scrolling to
    // the end.
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("long-title"))));
    // Typed in, the field holds the whole title.
    field->setFocus();
    QApplication::processEvents();
    // Compared in full, so a shortened text left in the field on focus would fail.
    EXPECT_EQ(field->text(), title);
}

TEST_F(RouteScreens, TheWaypointListOfAnEditableRouteTakesTheColumnsWidthAndEveryRow)
{
    // A drawn route of five points, 2 km apart going north.
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Boucle dessinée";
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
    p.isCourse = true;
    p.isEditableRoute = true;
    // 81 points give indices 0 to 80, so the five waypoints fall on 0, 20, 40, 60 and 80.
    Track line(81);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Twenty steps of 0.0009 degrees make 0.018 degrees of latitude, about 2 km. The whole
        // line spans 0.072 degrees, about 8 km.
        line[i].latitude = 45.0 + 0.0009 * static_cast<double>(i);
        line[i].longitude = 6.03;
        line[i].altitude = 1200 + static_cast<double>(i);
    }
    p.trackData = TrackPointCodec::encode(line);
    p.stats = ActivityStats::fromPoints(line);
    hub.repository().createActivity(p);
    std::vector<RouteWaypoint> waypoints;
    const std::array<std::pair<const char*, RouteWaypoint::Role>, 5> points{
        {{"Bourg-d'Oisans", RouteWaypoint::Role::shaping},
         {"Cascade de la Sarenne", RouteWaypoint::Role::poi},
         {"Gîte des Combes", RouteWaypoint::Role::stageStop},
         {"Col du Sabot", RouteWaypoint::Role::poi},
         {"Vaujany", RouteWaypoint::Role::shaping}}};
    // The coordinates are copied from the line, so the waypoints lie exactly on the track.
    for (std::size_t i = 0; i < points.size(); ++i)
        waypoints.push_back({Uuid::random(), line[i * 20].latitude, line[i * 20].longitude, std::string(points[i].first),
                             points[i].second});
    // A separate write that names the activity by id, so it comes after createActivity, and before
    // the window loads the route.
    hub.repository().updateRouteWaypointsData(p.id, RouteWaypointCodec::encode(waypoints));

    MainWindow* main = openMain(p.id, 1);
    RouteDetailView* screen = shownIn(*main);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().routeModel().waypoints().size() == 5; }, 10000));
    auto* list = screen->findChild<WaypointListView*>(QStringLiteral("waypointList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 5; }, 5000));
    auto* place = screen->findChild<QScrollArea*>();
    ASSERT_NE(place, nullptr);
    place->ensureWidgetVisible(list);
    QApplication::processEvents();
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("itinerary-editable"))));

    // As wide as the section lets it be (up to its 720), every row whole.
    const int room = std::min(720, screen->itineraryPlace()->width() - 24);
    // A section 900 wide leaves min(720, 876) = 720, and one 600 wide leaves 576.
    EXPECT_GE(list->width(), room) << list->width() << " of " << screen->itineraryPlace()->width();
    for (int row = 0; row < 5; ++row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        // Both rectangles are in the viewport's coordinates, and contains needs the whole row
        // inside, so a row cut at the edge or scrolled away fails.
        EXPECT_TRUE(list->viewport()->rect().contains(r)) << row;
    }

    // Points taken away down to one: the cards at the top show no route.
    RouteEditingModel& editing = screen->model().routeModel();
    // Starts at 1 to keep the first waypoint. The ids come from the test's own vector, so the
    // deletions do not shift what the loop reads.
    for (std::size_t i = 1; i < waypoints.size(); ++i)
        editing.deleteWaypoint(waypoints[i].id);
    ASSERT_EQ(editing.waypoints().size(), 1u);
    // The column was scrolled down to the list earlier; the cards are at its top.
    place->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    QStringList shown;
    for (const MetricCard* card : screen->info().cards())
        shown << card->value();
    EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("route"), QStringLiteral("cards-one-point"))));
    // The list is searched for an equal string, so a value such as "10.0 km" does not match. The
    // full track would be about 8 km, which makes a zero distance evidence that the cards followed
    // the edit.
    EXPECT_TRUE(shown.contains(QStringLiteral("0.0 km"))) << shown.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
} // namespace corvel
