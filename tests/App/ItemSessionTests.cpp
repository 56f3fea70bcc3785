// The session of one open item: its track read once per library revision and
// shared, loads that publish only for the item still shown, the layer rule of
// every kind; and the activity, route and stage screens over it, read through
// a counting reader, their maps and charts sharing the session's one focus.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <filesystem>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityHeartRateSection.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapSection.h"
#include "Corvel/Activity/ActivityProfileSection.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SensorChartView.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteMapSection.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Route/StageEditorScreen.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/Quiesce.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

namespace PK = PreferenceKeys;

// The route and stage tests import this file from the directory the build passes in as
// CORVEL_REALDATA_DIR, so they need that data on disk.
const std::filesystem::path realRoute =
    std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";

// Sends a buttonless move straight to the widget. sendEvent returns once the handlers have run, so
// a caller may check the focus on its very next line.
void hover(QWidget& w, QPointF pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Takes the x from the chart's own scale, at mid-height. The sample must be below the size of the
// hover data, which is why the tests wait for that data to be filled first.
QPointF atSample(const SlopeProfileChart& chart, std::size_t sample)
{
    return {chart.positionOfX(chart.data().hover[sample].x), chart.height() / 2.0};
}

class ItemSessionTest : public test::ActivityTest {
protected:
    /// Reads the store, counting the reads.
    TrackReader countingReader()
    {
        // The count goes up before the check for the failing id, so a read that throws is counted
        // too. The lambda keeps a pointer to the fixture, which must outlive every session that
        // reads through it.
        return [this](const Uuid& id) {
            ++reads;
            if (id == failing)
                throw std::runtime_error("illisible");
            return hub.repository().fetchTrackData(id);
        };
    }
    // Moves the library on by one revision, which makes the tracks already read out of date and
    // has open screens load again.
    void nextRevision() { hub.setLibraryRevision(hub.libraryRevision() + 1); }

    // Atomic because the reads run on pool threads while the test thread compares the count.
    std::atomic<int> reads = 0;
    // Reads of this id throw. It is a plain field that the reader looks at from the pool, so set
    // it only while no read is running.
    Uuid failing;
};

TEST_F(ItemSessionTest, TheTrackIsReadOncePerRevisionAndSharedByEveryCaller)
{
    // The differing point counts, 50 and 20, tell which activity a track came from.
    const Uuid hike = addActivity({.title = "Lac Blanc", .points = 50});
    const Uuid walk = addActivity({.title = "Balade", .points = 20});
    ItemSession session{hub, {ItemKind::activity, hike, std::nullopt}, countingReader()};

    // Two sections asking at once share the one read.
    auto first = session.track();
    // Asked before the first result is awaited. Asked after it, this would only show that a
    // finished track is kept, not that a read under way is shared.
    auto second = session.track();
    const auto a = test::run(std::move(first));
    const auto b = test::run(std::move(second));
    // Compares the pointers, so both callers must hold the same track object and not two equal
    // copies.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->points.size(), 50u);
    EXPECT_EQ(session.loadedTrack(), a);
    EXPECT_EQ(test::run(session.track()), a);
    EXPECT_EQ(reads.load(), 1);

    nextRevision();
    // Looking at the loaded track starts no read: the count reaches 2 only through the call to
    // track() that follows.
    EXPECT_EQ(session.loadedTrack(), nullptr) << "a track of another revision is not the item's any more";
    EXPECT_EQ(test::run(session.track())->revision, hub.libraryRevision());
    EXPECT_EQ(reads.load(), 2);

    // The revision has not moved here. The third read comes from the change of item alone.
    session.show({ItemKind::activity, walk, std::nullopt});
    EXPECT_EQ(test::run(session.track())->points.size(), 20u);
    EXPECT_EQ(reads.load(), 3);

    // An unreadable track is no track, never a failure.
    failing = hike;
    // The hike was read at this same revision a moment ago. An empty result therefore also shows
    // that the session dropped that track when it went to the other activity, since a kept one
    // would still have its 50 points.
    session.show({ItemKind::activity, hike, std::nullopt});
    EXPECT_TRUE(test::run(session.track())->points.empty());
}

TEST_F(ItemSessionTest, ALoadPublishesOnlyForTheItemStillShownAndItsOwnerStillThere)
{
    // No such route is stored, and none is needed: the works given to load() below never touch the
    // track.
    const Uuid a = Uuid::random();
    ItemSession session{hub, {ItemKind::route, a, std::nullopt}};
    // The works return 1, 10 and 100, and each publication adds its value. A wrong total would
    // tell which load got through: 11 would mean the one that came after the switch.
    int published = 0;
    EXPECT_TRUE(test::run(session.load(&session, [] { return 1; }, [&](int v) { published += v; })));
    EXPECT_EQ(published, 1);

    // Another item shown before the work lands: nothing of the first one shows.
    // The work waits for the switch, or it could land first on a busy machine.
    std::promise<void> switched;
    // A shared future can be copied, so the work captures its own copy and waits on it from the
    // thread it runs on.
    auto shown = switched.get_future().share();
    auto late = session.load(&session, [shown] { shown.wait(); return 10; }, [&](int v) { published += v; });
    session.show({ItemKind::route, Uuid::random(), std::nullopt});
    switched.set_value();
    EXPECT_FALSE(test::run(std::move(late)));
    EXPECT_EQ(published, 1);

    // An owner gone, or a work that throws, publishes nothing either. Here
    // too the work waits, for the owner to go.
    std::promise<void> gone;
    auto ownerGone = gone.get_future().share();
    auto owner = std::make_unique<QObject>();
    auto orphan = session.load(
        owner.get(), [ownerGone] { ownerGone.wait(); return 100; }, [&](int v) { published += v; });
    owner.reset();
    gone.set_value();
    EXPECT_FALSE(test::run(std::move(orphan)));
    // The task gives false instead of passing the exception on to its caller. The lambda spells
    // out its int result because a body that only throws would be deduced as void, leaving nothing
    // to publish.
    EXPECT_FALSE(test::run(session.load(&session, []() -> int { throw std::runtime_error("x"); },
                                        [&](int v) { published += v; })));
    EXPECT_EQ(published, 1);
}

// Follows the order in which a layer is looked up: the item's own choice, then for a stage its
// route's choice, then the last choice made for that kind, then the default. The steps build on
// each other's settings, so their order matters.
TEST_F(ItemSessionTest, OneLayerRuleForEveryKindOfItem)
{
    Settings& d = hub.defaults();
    const Uuid activity = Uuid::random(), route = Uuid::random(), stage = Uuid::random(), raid = Uuid::random();
    const ItemIdentity ofActivity{ItemKind::activity, activity, std::nullopt};
    const ItemIdentity ofRoute{ItemKind::route, route, std::nullopt};
    // A stage carries its route's id first and its own second, which is what lets the rule fall
    // back on the route.
    const ItemIdentity ofStage{ItemKind::stage, route, stage};
    const ItemIdentity ofRaid{ItemKind::raid, raid, std::nullopt};

    // Nothing chosen yet: each kind's default.
    for (const ItemIdentity& item : {ofActivity, ofRoute, ofStage, ofRaid})
        EXPECT_EQ(ItemSession::layerRaw(d, item), "ign_scan25") << static_cast<int>(item.kind);

    // A choice holds for the item and becomes its kind's last choice.
    ItemSession::setLayerRaw(d, ofActivity, "osm");
    EXPECT_EQ(d.value(PK::defaultMapLayer), "osm");
    // A new random id has no choice of its own, so the answer can only come from the last choice
    // of its kind.
    EXPECT_EQ(ItemSession::layerRaw(d, {ItemKind::activity, Uuid::random(), std::nullopt}), "osm");
    ItemSession::setLayerRaw(d, ofRoute, "opentopomap");
    EXPECT_EQ(ItemSession::layerRaw(d, ofRoute), "opentopomap");
    EXPECT_EQ(d.value(PK::mapLayerParcours), "opentopomap");
    EXPECT_EQ(ItemSession::layerRaw(d, ofActivity), "osm") << "kinds keep their own choices";

    // A stage without a choice of its own takes its route's, before the stages' last one.
    EXPECT_EQ(ItemSession::layerRaw(d, ofStage), "opentopomap");
    ItemSession::setLayerRaw(d, ofStage, "ign_ortho");
    EXPECT_EQ(ItemSession::layerRaw(d, ofStage), "ign_ortho");
    EXPECT_EQ(d.value(PK::mapLayerStage), "ign_ortho");
    // Neither this stage nor its route has a choice, so the stages' last one applies. With a route
    // that had chosen, as above, the route's would have come first.
    EXPECT_EQ(ItemSession::layerRaw(d, {ItemKind::stage, Uuid::random(), Uuid::random()}), "ign_ortho");
    // The fallback goes one way: a layer chosen on the stage leaves its route's choice as it was.
    EXPECT_EQ(ItemSession::layerRaw(d, ofRoute), "opentopomap");

    ItemSession::setLayerRaw(d, ofRaid, "osm");
    EXPECT_EQ(ItemSession::layerRaw(d, ofRaid), "osm");
    EXPECT_EQ(ItemSession::layerRaw(d, {ItemKind::raid, Uuid::random(), std::nullopt}), "osm");
}

// Opens real item windows over the counting reader, with their maps fed by a local tile server. A
// test opens a window, waits for its screen to settle, then compares the number of reads.
class ItemSessionScreenTest : public ItemSessionTest {
protected:
    ItemSessionScreenTest()
    {
        // Set before any window is opened, so that the sessions behind the windows read through
        // the counter from their first load.
        shell.windows().setTrackReader(countingReader());
        ActivityScreenOptions options;
        // Every layer's address is pointed at the test's own server, so the maps ask nothing of
        // the network.
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerActivityScreen(shell.windows(), options);
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return calendar; },
                            RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
        StageEditorOptions stages;
        stages.tileSource = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerStageScreen(shell.windows(), stages);
    }

    /// The real route, locked, cut in three stages.
    Uuid stagedRoute()
    {
        const auto proposal = hub.importer().proposeImport(realRoute);
        const Uuid route = hub.importer().commitImport(proposal, ActivityType::cyclingRoad, "Col du Sabot", true);
        hub.repository().updateIsEditableRoute(route, false);
        // The stage bounds are indices into the decoded points, so the track is decoded here to
        // learn their number. This fetch goes straight to the repository and is not counted.
        const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route));
        const auto n = static_cast<std::int64_t>(track.size());
        std::vector<Stage> stages;
        for (int i = 0; i < 3; ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = route;
            s.order = i;
            s.name = "Étape " + std::to_string(i + 1);
            // Multiplying before dividing makes the last stage end exactly on the last point, and
            // each stage starts on the point where the one before ends. With 101 points the bounds
            // are 0 to 33, 33 to 66 and 66 to 100.
            s.startIndex = i * (n - 1) / 3;
            s.endIndex = (i + 1) * (n - 1) / 3;
            stages.push_back(s);
        }
        hub.repository().saveStages(route, stages, track, std::nullopt);
        // The tests count from here, whatever the preparation did.
        reads = 0;
        return route;
    }

    // Opens the item's window and waits up to ten seconds for its screen to appear. The wait is
    // checked with EXPECT, as ASSERT cannot be used in a function that returns a value. The result
    // may therefore be null, and callers must assert on it before use.
    template <typename Screen>
    Screen* open(const Uuid& id)
    {
        ItemWindow* window = shell.windows().openItemWindow(id);
        window->resize(1100, 1000);
        window->show();
        Screen* screen = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (screen = window->findChild<Screen*>()) != nullptr; }, 10000));
        return screen;
    }

    // Members are destroyed in reverse order, so the shell goes first and its windows never
    // outlive the calendar, the tile session or the server they use. Keep the shell last.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    test::AppShell shell{hub};
};

TEST_F(ItemSessionScreenTest, TheActivityScreenReadsTheTrackOncePerOpenAndRevisionAndSharesOneFocus)
{
    const Uuid hike = addActivity({.title = "Lac Blanc", .points = 300});
    ActivityDetailView* screen = open<ActivityDetailView>(hike);
    ASSERT_NE(screen, nullptr);
    ActivityMapCard* card = screen->mapSection()->card();
    ElevationProfileTab* tab = screen->profileSection()->tab();
    ASSERT_NE(tab, nullptr);
    // The screen's model, the map card and the profile tab finish their loads separately, so all
    // three are awaited. The hover data is included because the test later picks a sample from it.
    const auto settled = [&] {
        return !screen->model().isLoading() && card->isLoaded() && !tab->model().isLoading()
               && !tab->chart().data().hover.empty();
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    ASSERT_TRUE(test::quiesce()); // a further read would run on the pool
    EXPECT_EQ(reads.load(), 1) << "the map, the profile and the derived figures share one read";

    nextRevision();
    // Waits for the track of the new revision before asking whether all is settled, because the
    // state left by the first load can still satisfy that check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().track()->revision == hub.libraryRevision(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 2);

    // A hover on the profile moves the map's marker, and one on the map the profile's crosshair.
    TrackFocus& focus = screen->model().session().focus();
    TrackMapView* map = card->map();
    // Compares addresses: the map and the chart must hold the session's very focus, not one each
    // kept in step.
    ASSERT_EQ(map->trackFocus(), &focus);
    SlopeProfileChart& chart = tab->chart();
    ASSERT_EQ(chart.trackFocus(), &focus);
    const std::size_t sample = chart.data().hover.size() / 2;
    hover(chart, atSample(chart, sample));
    ASSERT_TRUE(focus.hovered());
    const std::vector<Coordinate> marks = map->scene().highlights;
    EXPECT_NE(std::find(marks.begin(), marks.end(), focus.hovered()->coordinate), marks.end());

    // Leaving the chart must empty the focus. Without this step the map check below could pass on
    // what the first hover left behind.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(focus.hovered());
    EXPECT_FALSE(chart.selectedIndex());
    const Coordinate onTrack = screen->model().track()->points.size() > 100
                                   ? Coordinate{screen->model().track()->points[100].latitude,
                                                screen->model().track()->points[100].longitude}
                                   : Coordinate{};
    // A round trip: point 100 is turned into a position on the map, and the hover must find index
    // 100 again from that position.
    hover(*map, map->pointFor(onTrack));
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 100u);
    EXPECT_TRUE(chart.selectedIndex()) << "the profile shows the point hovered on the map";
}

TEST_F(ItemSessionScreenTest, TheRouteScreenReadsTheTrackOncePerOpenAndRevisionAndSharesOneFocus)
{
    const auto proposal = hub.importer().proposeImport(realRoute);
    const Uuid route = hub.importer().commitImport(proposal, ActivityType::cyclingRoad, "Col du Sabot", true);
    hub.repository().updateIsEditableRoute(route, false);
    RouteDetailView* screen = open<RouteDetailView>(route);
    ASSERT_NE(screen, nullptr);
    SlopeProfileChart& chart = screen->profileSection().plot().slopeChart();
    const auto settled = [&] { return !screen->model().isLoading() && !chart.data().hover.empty(); };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 1);

    const std::size_t before = screen->model().points().size();
    nextRevision();
    // The second read is awaited first, since the finished first load can still satisfy the
    // settled check while the reload has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 2);
    // The stored route did not change, only the revision, so the reload must give as many points
    // as before.
    EXPECT_EQ(screen->model().points().size(), before);

    TrackFocus& focus = screen->model().session().focus();
    TrackMapView* map = screen->mapSection()->trackMap();
    ASSERT_EQ(map->trackFocus(), &focus);
    ASSERT_EQ(chart.trackFocus(), &focus);
    hover(chart, atSample(chart, chart.data().hover.size() / 3));
    ASSERT_TRUE(focus.hovered());
    const std::vector<Coordinate> marks = map->scene().highlights;
    EXPECT_NE(std::find(marks.begin(), marks.end(), focus.hovered()->coordinate), marks.end());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(focus.hovered());
    // The middle of the route, away from the third where the chart was hovered. Only the presence
    // of a hover and a selection is checked here, not the exact index.
    const TrackPoint& p = screen->model().points()[before / 2];
    hover(*map, map->pointFor({p.latitude, p.longitude}));
    ASSERT_TRUE(focus.hovered());
    EXPECT_TRUE(chart.selectedIndex()) << "the plot shows the point hovered on the map";
}

TEST_F(ItemSessionScreenTest, TheStageEditorTakesTheRouteTrackFromItsSession)
{
    const Uuid route = stagedRoute();
    const std::vector<Stage> stages = hub.repository().fetchStages(route);
    ASSERT_EQ(stages.size(), 3u);

    // In the route screen's inspector the editor shares the screen's one read.
    ItemWindow* window = shell.windows().openItemWindow(route);
    window->resize(1280, 900);
    window->show();
    RouteDetailView* screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (screen = window->findChild<RouteDetailView*>()) && !screen->model().isLoading(); }, 10000));
    window->model().navigation().setSelectedStageId(stages[1].id);
    window->model().navigation().setShowStageInspector(true);
    // The editor pointer is tested before its page, as there may be no editor until the inspector
    // has opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->stageEditor() && screen->stageEditor()->page() == 2; }, 10000));
    StageEditorModel& inspector = screen->stageEditor()->model();
    // The same session object, not an equal one. That is how the inspector gets the track without
    // a second read.
    EXPECT_EQ(&inspector.session(), &screen->model().session());
    EXPECT_EQ(inspector.fullPoints().size(), screen->model().points().size());
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 1) << "the route screen and its stage editor share one read";

    // A stage window reads the route's track once through its own session,
    // and again only at another library revision.
    StageWindow* own = shell.windows().openStageWindow({route, stages[0].id});
    own->resize(900, 1200);
    own->show();
    StageEditorView* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (editor = own->findChild<StageEditorView*>()) && editor->page() == 2; }, 10000));
    // The identity names both the route and the stage, so this window has a session apart from the
    // route screen's. Its read brings the count from 1 to 2.
    EXPECT_EQ(editor->model().session().identity(), (ItemIdentity{ItemKind::stage, route, stages[0].id}));
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 2);
    // Noted before the stage changes, so the wait below ends on a load finished after the request
    // and not on an earlier one.
    const int loads = editor->model().loadsFinished();
    editor->showStage(stages[2].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->model().loadsFinished() > loads; }, 10000));
    EXPECT_EQ(editor->model().stageId(), stages[2].id);
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(reads.load(), 2) << "another stage of the route at the same revision reads nothing";

    nextRevision(); // the route screen reads again for its reload
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 3 && !screen->model().isLoading(); }, 10000));
    const int again = editor->model().loadsFinished();
    editor->showStage(stages[1].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->model().loadsFinished() > again; }, 10000));
    ASSERT_TRUE(test::quiesce());
    // The four reads are the route screen's first load, the stage window's first load, the route
    // screen's reload, and the stage window's load of another stage at the new revision.
    EXPECT_EQ(reads.load(), 4);
    EXPECT_EQ(editor->model().fullPoints().size(), screen->model().points().size());
}

TEST_F(ItemSessionScreenTest, TheHeartRateChartOfAnActivityWithoutTrackHoversThroughTheOneFocus)
{
    // Rates climb from 100 to 159 and start over every 60 records.
    const auto rates = [](int count) {
        std::vector<double> out;
        for (int i = 0; i < count; ++i)
            out.push_back(100 + i % 60);
        return out;
    };
    // A record hovered elsewhere shows at its nearest sample; above 1,500 samples
    // the chart keeps every third record of 3,001.
    struct Case {
        // The number of records, the record hovered elsewhere, and the chart sample expected to
        // show it.
        int records;
        std::size_t hovered;
        std::size_t sample;
    };
    // All 40 records are kept, so record 25 is sample 25. Of 3,001, records 0, 3, 6 up to 3000 are
    // kept: 301 / 3 is 100.33 and goes to sample 100, 302 / 3 is 100.67 and goes to 101, and the
    // last record is sample 1000.
    for (const Case c : {Case{40, 25, 25}, Case{3001, 301, 100}, Case{3001, 302, 101}, Case{3001, 3000, 1000}}) {
        SCOPED_TRACE(c.records);
        SCOPED_TRACE(c.hovered);
        const Uuid yoga = addActivity({.title = "Yoga", .points = 0, .heartRates = rates(c.records)});
        ActivityDetailView* screen = open<ActivityDetailView>(yoga);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !screen->model().isLoading() && screen->heartRateSection()->chart(); }, 10000));
        SensorChartView& chart = *screen->heartRateSection()->chart();
        TrackFocus& focus = screen->model().session().focus();
        ASSERT_EQ(chart.trackFocus(), &focus);

        // Without a track there is no position to give, so the coordinate stays at its default and
        // the index alone finds the sample.
        focus.setHovered(TrackFocus::Point{c.hovered, {}});
        ASSERT_TRUE(chart.hoveredSample());
        EXPECT_EQ(*chart.hoveredSample(), c.sample);

        // A hover over the chart names the record under the pointer, first to last.
        hover(chart, {1, chart.height() / 2.0});
        ASSERT_TRUE(focus.hovered());
        EXPECT_EQ(focus.hovered()->index, 0u);
        EXPECT_EQ(chart.hoveredSample(), std::optional<std::size_t>(0));
        hover(chart, {chart.width() - 1.0, chart.height() / 2.0});
        ASSERT_TRUE(focus.hovered());
        // The focus holds record numbers, not sample numbers: for 3,001 records the right edge
        // must give 3000, though the chart's last sample is 1000.
        EXPECT_EQ(focus.hovered()->index, static_cast<std::size_t>(c.records - 1));
        hover(chart, {chart.width() / 2.0, chart.height() / 2.0});
        ASSERT_TRUE(focus.hovered() && chart.hoveredSample());
        // The chart's list of records leads from a sample back to its record, so that sample 500
        // of the long case stands for record 1500.
        EXPECT_EQ(focus.hovered()->index, chart.data().records[*chart.hoveredSample()]);
        // Half the width must fall near the middle record, within a tenth of the count: 1500 give
        // or take about 300 for 3,001 records, 19.5 give or take 4 for 40.
        EXPECT_NEAR(static_cast<double>(focus.hovered()->index), (c.records - 1) / 2.0, c.records / 10.0);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chart, &leave);
        EXPECT_FALSE(focus.hovered());
        EXPECT_FALSE(chart.hoveredSample());
        screen->window()->close();
    }
}

} // namespace
} // namespace corvel
