// The edits of an item's fields as a service of the hub: the store written,
// every list patched, the revision moved on, a raid's span kept; and an
// activity's or a route's own window whose list is not the library's list
// model edits its item.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/App/ActivityDetailView.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/App/ActivityScreen.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/ItemWindows.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

// The hub, the library's list model and the helpers that add items come from the base class. This
// class adds a way to open item windows that cannot rely on that list model.
class ItemEditsTest : public test::ActivityTest {
protected:
    /// Item windows whose list is a stand-in holding these summaries: no library list to go through.
    void withoutLibraryList(test::AppShell& shell, std::vector<ActivitySummary> summaries)
    {
        // The summaries are captured by value because the factory is kept and called later, when a
        // window opens, after this function has returned. The repository it receives is not used.
        shell.windows().setListModelFactory([summaries](SqliteActivityRepository&) {
            return std::make_unique<test::FixedListModel>(summaries);
        });
    }
};

TEST_F(ItemEditsTest, AnEditWritesTheStorePatchesEveryListAndMovesTheRevisionOnForWhatListsSortOn)
{
    const Uuid id = add({.title = "Sortie"});
    // A second list on the same hub. Both lists are loaded before the edit, so each holds the old
    // title and has to be told of the new one.
    LibraryModel other{hub};
    test::run(model.reload());
    test::run(other.reload());
    QSignalSpy edited(&hub.itemEdits(), &ItemEdits::edited);
    const qint64 revision = hub.libraryRevision();

    // An edit answers with an optional error; an empty one means it succeeded.
    EXPECT_EQ(test::run(hub.itemEdits().rename(id, "Lac Blanc")), std::nullopt);
    EXPECT_EQ(hub.repository().fetchSummary(id)->title, "Lac Blanc");
    for (LibraryModel* list : {&model, &other})
        EXPECT_EQ(list->allActivities().front().title, "Lac Blanc");
    // Moves on by exactly one for a rename, since a list may be sorted by title and has to be put
    // in order again.
    EXPECT_EQ(hub.libraryRevision(), revision + 1);

    EXPECT_EQ(test::run(hub.itemEdits().updateNotes(id, "Beau temps")), std::nullopt);
    EXPECT_EQ(hub.repository().fetchSummary(id)->notes, "Beau temps");
    EXPECT_EQ(other.allActivities().front().notes, "Beau temps");
    EXPECT_EQ(hub.libraryRevision(), revision + 1) << "notes sort nothing";
    // The signal is sent for both edits, also for the notes that leave the revision alone: that is
    // how the other list got them.
    EXPECT_EQ(edited.count(), 2);
}

TEST_F(ItemEditsTest, ADateEditOfARaidsStageSpansTheRaidAgainInTheStore)
{
    // The two stages last an hour each, so the raid first runs from 1.75e9 to 1.76e9 + 3600
    // seconds.
    const Uuid a = add({.title = "a", .start = 1.75e9, .duration = 3600});
    const Uuid b = add({.title = "b", .start = 1.76e9, .duration = 3600});
    test::run(model.reload());
    const Uuid raid = *test::run(model.createRaid("Traversée", {a, b}));

    const Date end = dateFromSeconds(1.77e9 + 60);
    // Moves stage b to 1.77e9 and shortens it to one minute. The raid must now end at 1.77e9 + 60,
    // while its start, which comes from stage a, does not move. Without a new span it would still
    // end at 1.76e9 + 3600.
    EXPECT_EQ(test::run(hub.itemEdits().updateDates(b, dateFromSeconds(1.77e9), end)), std::nullopt);
    const std::vector<Raid> raids = hub.repository().fetchRaids();
    ASSERT_EQ(raids.size(), 1u);
    EXPECT_EQ(raids[0].id, raid);
    EXPECT_EQ(raids[0].startDate, dateFromSeconds(1.75e9));
    EXPECT_EQ(raids[0].endDate, end);
}

TEST_F(ItemEditsTest, AnActivityWindowWithoutTheLibraryListRenamesRetypesAndReclassifiesItsActivity)
{
    const Uuid hike = addActivity({.title = "Lac Blanc", .points = 20});
    test::TileServer tiles;
    // Declared before the shell, whose map view holds a pointer to it, so the session outlives the
    // windows.
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub, test::AppShell::Options{test::gateEnvironment(212), false}};
    // Set before any window opens, because the window gets its list from the factory. The screen
    // must also be registered before openItemWindow() below.
    withoutLibraryList(shell, {*hub.repository().fetchSummary(hike)});
    ActivityScreenOptions options;
    // Every tile server is pointed at the local one, so the map makes no request to the network.
    options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
    registerActivityScreen(shell.windows(), options);
    ItemWindow* window = shell.windows().openItemWindow(hike);
    ActivityDetailView* screen = nullptr;
    // The screen may not exist yet when the window opens, so each round looks for it again, and
    // then waits for its content. The assignment inside the condition leaves the pointer set for
    // the rest of the test.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (screen = window->findChild<ActivityDetailView*>()) && !screen->model().isLoading(); }, 10000));
    ActivityDetailModel& m = screen->model();

    // Setting the draft writes nothing; the commit is what sends it to the store. The notes below
    // work the same way, with a draft and then a save.
    m.headerModel().setTitleDraft(QStringLiteral("Tour du lac"));
    test::run(m.headerModel().commitTitle());
    EXPECT_EQ(hub.repository().fetchSummary(hike)->title, "Tour du lac");
    // The store and the open screen are checked apart: with no library list to pass the change on,
    // the screen has to pick up the edit of its item by itself.
    EXPECT_EQ(m.activity().title, "Tour du lac");

    test::run(m.headerModel().changeType(ActivityType::trailRunning));
    EXPECT_EQ(hub.repository().fetchSummary(hike)->activityType, ActivityType::trailRunning);
    EXPECT_EQ(m.activity().activityType, ActivityType::trailRunning);

    m.headerModel().setNotesDraft(QStringLiteral("Beau temps"));
    test::run(m.headerModel().saveNotes());
    EXPECT_EQ(hub.repository().fetchSummary(hike)->notes, "Beau temps");

    test::run(m.headerModel().setIsCourse(true));
    EXPECT_TRUE(hub.repository().fetchSummary(hike)->isCourse);
}

TEST_F(ItemEditsTest, ARouteWindowWithoutTheLibraryListRenamesRetypesAndRedatesItsRoute)
{
    const Uuid route = add({.title = "Boucle", .isCourse = true});
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    // The calendar is a file in the test's own folder, so the user's real calendar is not
    // involved. The service is declared before the shell because the route screen reaches it
    // through the reference returned by the lambda below.
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    test::AppShell shell{hub, test::AppShell::Options{test::gateEnvironment(212), false}};
    withoutLibraryList(shell, {*hub.repository().fetchSummary(route)});
    registerRouteScreen(shell.windows(), [&]() -> CalendarExportService& { return calendar; },
                        RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    ItemWindow* window = shell.windows().openItemWindow(route);
    RouteDetailView* screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (screen = window->findChild<RouteDetailView*>()) && !screen->model().isLoading(); }, 10000));
    RouteDetailModel& m = screen->model();

    m.headerModel().setTitleDraft(QStringLiteral("Tour du lac"));
    m.headerModel().commitTitle();
    // The commit is not awaited here, unlike for an activity, so the test polls the store first
    // and then the model, which may follow a little later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummary(route)->title == "Tour du lac"; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.route().title == "Tour du lac"; }, 5000));

    m.headerModel().changeType(ActivityType::cyclingGravel);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.repository().fetchSummary(route)->activityType == ActivityType::cyclingGravel; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.route().activityType == ActivityType::cyclingGravel; }, 5000));

    const Date day = UtcCalendar::date(2025, 6, 11, 12);
    // The route is dated at midnight in the current time zone, not at the noon UTC passed in. In
    // Paris, for example, 11 June 12:00 UTC gives 11 June 00:00 local time, which is 10 June 22:00
    // UTC. If no start of day can be found, the day itself is expected.
    const Date start = RouteMath::startOfDay(day, ZonedCalendar::current()).value_or(day);
    m.stagesModel().dateStages(day);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummary(route)->startDate == start; }, 5000));
    // The end is set along with the start and equals it: a planned route has a date but no
    // recorded duration.
    EXPECT_EQ(hub.repository().fetchSummary(route)->endDate, start);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.route().startDate == start; }, 5000));
}

} // namespace
} // namespace corvel
