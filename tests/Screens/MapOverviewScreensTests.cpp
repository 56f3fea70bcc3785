// Pictures of the overview map: thirty real tracks imported through the store
// over loopback tiles, its loading view, its empty state and its full-screen
// presentation, a staged route's own map, and the main window in its map mode.
#include <filesystem>

#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Map/MapModeScreen.h"
#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

// The order of the members matters at the end: they are destroyed from last to first, so the drain
// goes while its session still exists, and the session goes before the server it talks to.
struct OverviewHome {
    ShellHome home;
    TileServer server;
    TileSession session{TileSessionConfiguration{}};
    DrainRequests drain{session};

    // Points the map's tile servers at the test's own server. The source holds a plain pointer to
    // the session, so a map using it must not outlive this home.
    TrackMapView::TileSource tiles() { return {&session, TileServers::allAt(server.baseUrl())}; }

    /// Imports the real GPX files, in a fixed order, until `count` activities are in.
    std::vector<ActivitySummary> importReal(std::size_t count)
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(CORVEL_REALDATA_DIR))
            if (entry.is_regular_file() && entry.path().extension() == ".gpx" && entry.file_size() < 3'000'000)
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::size_t done = 0;
        for (const fs::path& file : files) {
            if (done >= count)
                break;
            try {
                const ImportProposal p = home.services.importer().proposeImport(file);
                // Tracks of fewer than ten points and duplicates are passed over without being
                // counted, so more than `count` files may be read.
                if (p.parsed.points.size() < 10 || p.duplicateOfActivityId)
                    continue;
                home.services.importer().commitImport(p, p.suggestedActivityType.value_or(ActivityType::other),
                                                      p.suggestedTitle);
                ++done;
            } catch (...) {
            }
        }
        // Returns what the whole store holds, not just this call's imports. The two are the same
        // when it is called once on a new home.
        return home.services.repository().fetchSummaries();
    }
};

void waitForTiles(TrackMapView& map, double ratio)
{
    // The tiles are asked for before the wait: with no request sent yet, nothing would be in
    // flight and the wait could end at once.
    map.requestTiles(ratio);
    // On failure the macro returns from the function it stands in, here the lambda, so the caller
    // goes on to its picture with the failure recorded. The pointer is tested first, as the tile
    // layer may not exist yet.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(map.baseTiles() && map.baseTiles()->inFlight().empty(), 20000); }();
}

QString named(const char* state, double ratio)
{
    // Gives "region" at ratio 1 and "region@2x" otherwise, so the two pictures don't share a name.
    return QString::fromLatin1(state) + (ratio == 1 ? QString() : QStringLiteral("@2x"));
}

} // namespace

TEST(MapOverviewScreens, ThirtyRealTracksLoadingEmptyAndFullScreen)
{
    OverviewHome h;
    const auto activities = h.importReal(30);
    ASSERT_EQ(activities.size(), 30u);
    WindowModel window(h.home.services.repository());
    MapModeModel maps(h.home.services, window);
    MapOverviewView view(maps.makeOverview(), activities, [](Uuid) {});
    view.setTileSource(h.tiles());
    // The counter as the load starts.
    EXPECT_FALSE(isBlank(saveScreen(view, QStringLiteral("map-overview"), QStringLiteral("loading"), QSize(1280, 800))));
    // Runs the event loop until the load ends. The tracks are counted only after that, one for
    // each activity.
    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isLoading(), 30000);
    ASSERT_EQ(view.model().tracks().size(), 30u);
    for (double ratio : {1.0, 2.0}) {
        view.resize(1280, 800);
        view.show();
        waitForTiles(*view.map(), ratio);
        const QImage image = saveScreen(view, QStringLiteral("map-overview"), named("30-tracks", ratio), QSize(1280, 800), ratio);
        // The size is logical: at ratio 2 the image must be 2560×1600 pixels.
        EXPECT_EQ(image.size(), QSize(1280, 800) * ratio);
        EXPECT_FALSE(isBlank(image));
    }
    // A selection in one region: the tracks between the Alps and the Adriatic.
    std::vector<ActivitySummary> region;
    // A track is placed by its first point alone: one that starts at 45.2, 5.7 is in, one that
    // starts at 48.8, 2.3 is out wherever it leads. The test for an empty track comes first, since
    // it has no first point.
    for (const ActivitySummary& a : activities) {
        const Track t = TrackPointCodec::decodePointsOnly(*h.home.services.repository().fetchTrackData(a.id));
        if (!t.empty() && t[0].latitude > 44.5 && t[0].latitude < 47.5 && t[0].longitude > 5 && t[0].longitude < 15)
            region.push_back(a);
    }
    ASSERT_GE(region.size(), 3u);
    view.setActivities(region);
    QTRY_VERIFY_WITH_TIMEOUT(!view.model().isLoading(), 30000);
    for (double ratio : {1.0, 2.0}) {
        waitForTiles(*view.map(), ratio);
        EXPECT_FALSE(isBlank(saveScreen(view, QStringLiteral("map-overview"), named("region", ratio), QSize(1280, 800), ratio)));
    }
    // Full screen is set on the window's model, not on the view, and reaches the view through the
    // map model built over that window. The region's tracks are still the ones shown.
    window.setMapFullscreen(true);
    for (double ratio : {1.0, 2.0}) {
        waitForTiles(*view.map(), ratio);
        EXPECT_FALSE(isBlank(saveScreen(view, QStringLiteral("map-overview"), named("fullscreen", ratio), QSize(1280, 800), ratio)));
    }

    // The empty view below comes from the same map model and window, so full screen is turned off
    // first.
    window.setMapFullscreen(false);
    MapOverviewView empty(maps.makeOverview(), {}, [](Uuid) {});
    QTRY_VERIFY(!empty.model().isLoading());
    EXPECT_FALSE(isBlank(saveScreen(empty, QStringLiteral("map-overview"), QStringLiteral("empty"), QSize(900, 600))));
}

TEST(MapOverviewScreens, AStagedRouteOnItsOwnMap)
{
    OverviewHome h;
    // The longest of a few real tracks, made a route and cut into five stages.
    const auto activities = h.importReal(8);
    ASSERT_FALSE(activities.empty());
    auto& repository = h.home.services.repository();
    ActivitySummary route;
    Track points;
    for (const ActivitySummary& a : activities) {
        const Track t = TrackPointCodec::decodePointsOnly(*repository.fetchTrackData(a.id));
        // The comparison is strict, so the first of two equally long tracks is kept. The points
        // and their activity are replaced together, as the stages' indexes refer to these points.
        if (t.size() > points.size()) {
            points = t;
            route = a;
        }
    }
    const auto n = static_cast<std::int64_t>(points.size());
    std::vector<Stage> stages;
    for (std::int64_t i = 0; i < 5; ++i) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = route.id;
        s.order = i;
        s.name = "Étape " + std::to_string(i + 1);
        // Multiplying before dividing spreads the remainder and ends the last stage on the last
        // point. With 12 points the stages are 0–2, 2–4, 4–6, 6–8 and 8–11: neighbours share the
        // point where they meet.
        s.startIndex = i * (n - 1) / 5;
        s.endIndex = (i + 1) * (n - 1) / 5;
        stages.push_back(s);
    }
    // The map's model is given the route and the repository but not the stages, so these have to
    // be stored before it is built.
    repository.saveStages(route.id, stages, points, std::nullopt);
    StagedRouteOverviewMap map(std::make_unique<StagedRouteMapModel>(route, repository, h.home.services.defaults()));
    map.setTileSource(h.tiles());
    map.resize(1100, 760);
    map.show();
    QTRY_VERIFY_WITH_TIMEOUT(!map.model().isLoading(), 10000);
    for (double ratio : {1.0, 2.0}) {
        waitForTiles(*map.stageMap()->map(), ratio);
        const QImage image = saveScreen(map, QStringLiteral("map-overview"), named("staged-route", ratio), QSize(1100, 760), ratio);
        EXPECT_FALSE(isBlank(image));
        for (int c = 0; c < 4; ++c)
            EXPECT_GT(countPixels(image, MapTrackPalette::paletteColor(c), 20), 50) << c;
    }
}

TEST(MapOverviewScreens, TheMainWindowInItsMapMode)
{
    OverviewHome h;
    h.importReal(30);
    UpdateGate gate(h.home.services.defaults(), gateEnvironment(212));
    WindowRegistry registry(h.home.services, gate);
    registerMapModeScreen(registry);
    MainWindow window(std::make_unique<WindowModel>(h.home.services.repository(),
                                                    std::make_unique<LibraryModel>(h.home.services)),
                      gate);
    auto* content = new ContentView(window, h.home.services, [](const Uuid&) {}, &registry);
    // The tile source is in place before the window is switched to its map mode below.
    content->setMapTileSource(h.tiles());
    window.resize(1280, 800);
    window.show();
    corvel::waitOrThrow(content->onDisplay());
    window.model().navigation().setVisualizationMode(VisualizationMode::mapOverview);
    MapOverviewView* overview = content->overviewMap();
    ASSERT_NE(overview, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!overview->model().isLoading(), 30000);
    for (double ratio : {1.0, 2.0}) {
        // The result of this first picture is dropped: it draws the window at this size and ratio
        // before the tiles are waited for. The second picture, under the same name, is the one
        // checked.
        saveScreen(window, QStringLiteral("map-overview"), named("main-window", ratio), QSize(1280, 800), ratio);
        waitForTiles(*overview->map(), ratio);
        EXPECT_FALSE(isBlank(saveScreen(window, QStringLiteral("map-overview"), named("main-window", ratio), QSize(1280, 800), ratio)));
    }
}

} // namespace corvel::test
