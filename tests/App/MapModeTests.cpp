// The main window's map mode in a real main window over a real hub: which map
// the detail column shows, the full-screen map, and the full-window raid map.
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/SidebarView.h"
#include "Corvel/Map/MapModeScreen.h"
#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

using test::Entry;

// A main window with its content view over the hub of the base fixture, its maps fed by a local
// tile server. Tests add activities, call show(), then steer through the navigation and window
// models or by clicking real widgets.
class MapModeTest : public test::LibraryTest {
protected:
    MapModeTest()
        : gate(hub.defaults(), test::gateEnvironment(212)), registry(hub, gate),
          window(std::make_unique<WindowModel>(hub.repository(), std::make_unique<LibraryModel>(hub)), gate)
    {
        registerMapModeScreen(registry);
        content = new ContentView(window, hub, [](const Uuid&) {}, &registry);
        // Set before the window is shown, so that the maps opened later ask the local server for
        // their tiles.
        content->setMapTileSource({&session, TileServers::allAt(server.baseUrl())});
        window.resize(1280, 800);
    }

    AppNavigationModel& navigation() { return window.model().navigation(); }
    // Waits for the content's display task as well, because the tests read the list straight
    // afterwards and expect the activities added before this call to be in it.
    void show()
    {
        window.show();
        test::await(content->onDisplay());
    }
    // Keeps the order of the list, so comparing two results checks the order as well as the
    // members.
    static std::vector<Uuid> ids(const std::vector<ActivitySummary>& list)
    {
        std::vector<Uuid> out;
        for (const auto& s : list)
            out.push_back(s.id);
        return out;
    }

    // The order of these members matters, since they are destroyed from last to first: the window
    // goes, then `drain` waits for the cancelled requests while the session still exists, and the
    // server goes last.
    test::TileServer server;
    TileSession session{TileSessionConfiguration{}};
    test::DrainRequests drain{session};
    UpdateGate gate;
    WindowRegistry registry;
    MainWindow window;
    ContentView* content = nullptr;
};

TEST_F(MapModeTest, TheMapModeShowsTheSelectionOrTheListAndARouteItsOwnMap)
{
    const Uuid a = add({.title = "a", .start = 1.70e9});
    const Uuid b = add({.title = "b", .start = 1.71e9});
    show();
    auto* modeButton = window.findChild<QToolButton*>(QStringLiteral("modeMapOverview"));
    ASSERT_NE(modeButton, nullptr);
    EXPECT_TRUE(modeButton->isEnabled());
    modeButton->click();
    MapOverviewView* overview = content->overviewMap();
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->isVisible());
    // Nothing selected: every listed activity, in list order.
    const std::vector<Uuid> listed = ids(content->listVM().choices().filteredActivities());
    EXPECT_EQ(ids(overview->model().activities()), listed);
    // The set of activities changes at once, but their tracks are read in the background, so the
    // track count holds only after the load.
    QTRY_VERIFY(!overview->model().isLoading());
    EXPECT_EQ(overview->model().tracks().size(), 2u);

    navigation().setListSelection({b});
    EXPECT_EQ(ids(overview->model().activities()), std::vector<Uuid>{b});
    QTRY_VERIFY(!overview->model().isLoading());

    // A click on a track opens the activity in the activities mode.
    QTRY_VERIFY(overview->map()->isVisible());
    TrackMapView* map = overview->map();
    // Only b is on the map here, so a hit can only open b. The screen position comes from the
    // map's current view, which is why the map must be visible first.
    QTest::mouseClick(map, Qt::LeftButton, {}, map->pointFor({45.001, 6}).toPoint());
    EXPECT_EQ(navigation().visualizationMode(), VisualizationMode::activities);
    EXPECT_EQ(navigation().listSelection(), std::set<Uuid>{b});

    // A selected route shows its stage map instead.
    navigation().setSidebarSelection(SidebarDestination::allCourses());
    const Uuid route = add({.title = "r", .isCourse = true});
    // The route was added after the list was loaded; without this reload the list would not know
    // the identifier selected below.
    test::await(content->listVM().snapshot().reload());
    // The click on the track left the window in the activities mode, so the map mode has to be
    // asked for again.
    navigation().setVisualizationMode(VisualizationMode::mapOverview);
    navigation().setListSelection({route});
    ASSERT_NE(content->routeMap(), nullptr);
    EXPECT_TRUE(content->routeMap()->isVisible());
    EXPECT_EQ(content->routeMap()->model().activity().id, route);
    (void)a;
}

TEST_F(MapModeTest, AFullScreenMapKeepsOnlyTheDetailColumnUntilTheExitButton)
{
    // One activity with a track is enough, but needed: with no track the overview shows its empty
    // state and hides the header holding the full-screen button.
    add({});
    show();
    navigation().setVisualizationMode(VisualizationMode::mapOverview);
    MapOverviewView* overview = content->overviewMap();
    ASSERT_NE(overview, nullptr);
    QTRY_VERIFY(overview->header()->isVisible());
    overview->header()->findChild<QToolButton*>(QStringLiteral("mapFullscreenButton"))->click();
    // The button changes the window's state, and the sidebar and the shade over the map follow
    // from it; the exit button below must undo all three.
    EXPECT_TRUE(window.model().mapFullscreen());
    EXPECT_FALSE(content->sidebar()->isVisible());
    EXPECT_TRUE(overview->isVisible());
    EXPECT_TRUE(overview->topShade()->isVisible());
    auto* exit = window.findChild<QToolButton*>(QStringLiteral("exitFullscreen"));
    ASSERT_NE(exit, nullptr);
    exit->click();
    EXPECT_FALSE(window.model().mapFullscreen());
    EXPECT_TRUE(content->sidebar()->isVisible());
    EXPECT_FALSE(overview->topShade()->isVisible());
}

TEST_F(MapModeTest, TheFullWindowRaidMapShowsTheRaidsStagesAndClosesOnAClick)
{
    // The raid is created with the later stage first, yet the map must list them by start: 1.70e9,
    // then 1.72e9. The third activity, at 1.71e9, falls between them without belonging to the
    // raid, so picking stages by date range would wrongly include it.
    const Uuid late = add({.title = "late", .start = 1.72e9});
    const Uuid early = add({.title = "early", .start = 1.70e9});
    add({.title = "apart", .start = 1.71e9});
    show();
    const auto raid = test::run(content->listVM().groups().createRaid(QStringLiteral("Traversée"), {late, early}));
    ASSERT_TRUE(raid);
    test::await(content->listVM().snapshot().reload());
    navigation().setSidebarSelection(SidebarDestination::allRaids());
    navigation().setSelectedRaidInListId(*raid);
    // Setting the identifier is what opens the raid map; the click further down must clear it
    // again.
    window.model().setFullscreenRaidId(*raid);
    MapOverviewView* raidMap = content->raidMap();
    ASSERT_NE(raidMap, nullptr);
    EXPECT_TRUE(raidMap->isVisible());
    EXPECT_TRUE(raidMap->model().forceFullscreen());
    EXPECT_EQ(ids(raidMap->model().activities()), (std::vector<Uuid>{early, late}));
    QTRY_VERIFY(raidMap->map()->isVisible());
    TrackMapView* map = raidMap->map();
    QTest::mouseClick(map, Qt::LeftButton, {}, map->pointFor({45.001, 6}).toPoint());
    EXPECT_FALSE(window.model().fullscreenRaidId().has_value());
    EXPECT_EQ(navigation().visualizationMode(), VisualizationMode::activities);
    // Two stages are on the map and the test does not settle which one lies under the click, so it
    // asks only that exactly one be selected.
    EXPECT_EQ(navigation().listSelection().size(), 1u);
    // The view may outlive the click that closes it for a moment, hence the wait. From here on
    // `raidMap` and `map` must not be used.
    QTRY_VERIFY(content->raidMap() == nullptr);
}

} // namespace
} // namespace corvel
