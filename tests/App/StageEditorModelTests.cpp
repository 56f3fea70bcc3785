// The stage editor's model over a real hub and store: loading and the shown
// range, the title and the layer chain, the commit of notes and stages, the
// handle drags, the off-track arrival and its connectors routed by a loopback
// server, the arrival's place search over a loopback Photon, and the faults:
// a result that comes back after a stage switch, a track that did not load, a
// stage whose indices lie outside the track.
#include "tests/App/StageEditorFixtures.h"
#include "tests/support/Quiesce.h"

#include "Corvel/Map/StageColoredMap.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::test {
namespace {

namespace PK = PreferenceKeys;
namespace SM = StageEditorMath;
using Handle = StageEditorModel::Handle;

double km(const StageEditorModel& e, std::int64_t index) { return e.dists()[static_cast<std::size_t>(index)] / 1000; }

TEST_F(StageEditorTest, LoadsTheStageWithinThreeKilometresOfItsNeighbours)
{
    const Uuid route = importRoute(201);
    library.setWaypoints(route, {waypoint(45.0, 6.0, RouteWaypoint::Role::shaping, "Bourg")});
    const auto stages = storeStages(route, {0, 60, 120, 200}, {"Col", "Lac", "Chamonix"});
    auto& editor = open(route, stages[1].id);
    ASSERT_FALSE(editor.isLoading());
    ASSERT_EQ(editor.stageIndex(), 1);
    EXPECT_EQ(editor.fullPoints().size(), 201u);
    ASSERT_EQ(editor.dists().size(), 201u);
    EXPECT_EQ(editor.dists()[0], 0);
    // The first point at least 3 km before the start, the last within 3 km after the end.
    const auto& d = editor.dists();
    const auto w0 = static_cast<std::size_t>(editor.w0());
    const auto w1 = static_cast<std::size_t>(editor.w1());
    EXPECT_GE(d[w0], d[60] - 3000);
    EXPECT_LT(d[w0 - 1], d[60] - 3000);
    EXPECT_GE(d[w1], d[120] + 3000);
    EXPECT_LT(d[w1 - 1], d[120] + 3000);
    EXPECT_EQ(editor.title(), "Col → Lac");
    EXPECT_EQ(editor.routeDepartureName(), "Bourg");
    EXPECT_EQ(editor.windowCoordinates().size(), static_cast<std::size_t>(editor.w1() - editor.w0() + 1));
    const auto window = editor.windowStages();
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].startIndex, 60 - editor.w0());
    EXPECT_EQ(window[0].endIndex, 120 - editor.w0());
    EXPECT_TRUE(editor.hasStartHandle());
    EXPECT_TRUE(editor.hasEndHandle());

    // The first stage takes the route's departure in its title; it has no start handle.
    auto& first = open(route, stages[0].id);
    EXPECT_EQ(first.title(), "Bourg → Col");
    EXPECT_EQ(first.w0(), 0);
    EXPECT_FALSE(first.hasStartHandle());
    EXPECT_TRUE(first.hasEndHandle());
    auto& last = open(route, stages[2].id);
    EXPECT_EQ(last.w1(), 200);
    EXPECT_FALSE(last.hasEndHandle());
}

TEST_F(StageEditorTest, OneStageOverTheWholeTrackHasNoHandleAndStoresNothingOnADrag)
{
    const Uuid route = importRoute(60);
    library.setWaypoints(route, {waypoint(45.0, 6.0, RouteWaypoint::Role::shaping, "Bourg")});
    const auto stages = storeStages(route, {0, 59}, {"Refuge"});
    auto& editor = open(route, stages[0].id);
    EXPECT_EQ(editor.w0(), 0);
    EXPECT_EQ(editor.w1(), 59);
    EXPECT_FALSE(editor.hasStartHandle());
    EXPECT_FALSE(editor.hasEndHandle());
    editor.dragHandle(km(editor, 0), km(editor, 30));
    editor.dragHandle(km(editor, 59), km(editor, 30));
    EXPECT_FALSE(editor.grabbed());
    editor.endHandleDrag();
    // A store would run on the pool and report back on the main thread: both are drained.
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(editor.storesFinished(), 0);
}

TEST_F(StageEditorTest, AStageThatIsGoneShowsNotFoundAndStoresNothing)
{
    const Uuid route = importRoute(40);
    storeStages(route, {0, 20, 39});
    auto& editor = open(route, Uuid::random());
    EXPECT_FALSE(editor.isLoading());
    EXPECT_EQ(editor.stageIndex(), -1);
    EXPECT_EQ(editor.currentStage(), nullptr);
    EXPECT_EQ(editor.figures(), SM::Figures{});
    editor.commitEdits();
    editor.arrivalModel().placeOffTrackArrival({45.01, 6.01});
    EXPECT_FALSE(editor.arrivalModel().isRouting());
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(editor.storesFinished(), 0);
}

TEST_F(StageEditorTest, LayerFallsBackOnTheRouteThenOnTheLastChoice)
{
    const Uuid route = importRoute(40);
    const auto stages = storeStages(route, {0, 20, 39});
    auto& defaults = hub.defaults();
    struct Case {
        std::optional<std::string> own;
        std::optional<std::string> routeLayer;
        std::string lastChoice;
        MapLayer expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "osm", MapLayer::osm},
        {std::nullopt, "esri_topo", "osm", MapLayer::esriTopo},
        {"ign_orthophotos", "esri_topo", "osm", MapLayer::ignOrthophotos},
        {"ign_slopes", std::nullopt, "osm", MapLayer::ignScan25},
        {"pas-une-couche", std::nullopt, "osm", MapLayer::ignScan25},
    };
    for (const auto& c : cases) {
        if (c.own)
            defaults.set(PK::mapLayerStageOf(stages[0].id), *c.own);
        else
            defaults.remove(PK::mapLayerStageOf(stages[0].id));
        if (c.routeLayer)
            defaults.set(PK::mapLayerParcoursRoute(route), *c.routeLayer);
        else
            defaults.remove(PK::mapLayerParcoursRoute(route));
        defaults.set(PK::mapLayerStage, c.lastChoice);
        auto& editor = open(route, stages[0].id);
        EXPECT_EQ(editor.settingsModel().layer(), c.expected) << (c.own ? *c.own : "-");
    }
    // A choice is kept for this stage and becomes the default of the others.
    defaults.remove(PK::mapLayerParcoursRoute(route));
    auto& editor = open(route, stages[0].id);
    editor.settingsModel().setLayer(MapLayer::ignPlanV2);
    EXPECT_EQ(defaults.value(PK::mapLayerStageOf(stages[0].id)), std::optional<std::string>("ign_planv2"));
    EXPECT_EQ(defaults.value(PK::mapLayerStage), "ign_planv2");
    EXPECT_EQ(open(route, stages[1].id).settingsModel().layer(), MapLayer::ignPlanV2);

    // The map's height stays within 160 … 700.
    EXPECT_EQ(editor.settingsModel().mapHeight(), 300);
    editor.settingsModel().resizeMap(-1000);
    EXPECT_EQ(editor.settingsModel().mapHeight(), 160);
    editor.settingsModel().resizeMap(25);
    EXPECT_EQ(defaults.value(PK::stageMapHeight), 185);
    editor.settingsModel().resizeMap(5000);
    EXPECT_EQ(editor.settingsModel().mapHeight(), 700);
}

TEST_F(StageEditorTest, CommitStoresTrimmedNotesAndEveryStage)
{
    const Uuid route = importRoute(100);
    const auto stages = storeStages(route, {0, 40, 99}, {"Col", "Lac"});
    auto& editor = open(route, stages[0].id);
    const auto revision = hub.libraryRevision();
    editor.setNotesDraft(QStringLiteral("  Nuit au refuge, réserver.\n\n"));
    editor.commitEdits();
    ASSERT_TRUE(storedTimes(editor, 1));
    EXPECT_EQ(hub.libraryRevision(), revision + 1);
    ASSERT_TRUE(storedStage(route, stages[0].id));
    EXPECT_EQ(storedStage(route, stages[0].id)->notes, std::optional<std::string>("Nuit au refuge, réserver."));
    EXPECT_EQ(storedStage(route, stages[0].id)->name, "Col");
    EXPECT_EQ(library.stages(route).size(), 2u);
    // The stored stages are adopted: same count.
    EXPECT_EQ(editor.allStages().size(), 2u);
    EXPECT_TRUE(editor.allStages()[0].stopWaypointId);

    // Blank notes store none.
    editor.setNotesDraft(QStringLiteral(" \n\t "));
    editor.commitEdits();
    ASSERT_TRUE(storedTimes(editor, 2));
    EXPECT_EQ(storedStage(route, stages[0].id)->notes, std::nullopt);

    // A failed store is not reported; the revision moves on all the same.
    library.refuse("DELETE ON Stage");
    editor.setNotesDraft(QStringLiteral("Perdu ?"));
    editor.commitEdits();
    ASSERT_TRUE(storedTimes(editor, 3));
    EXPECT_EQ(hub.libraryRevision(), revision + 3);
    library.allow();
    EXPECT_EQ(editor.allStages().size(), 2u);
    EXPECT_EQ(editor.allStages()[0].notes, std::optional<std::string>("Perdu ?"));
}

TEST_F(StageEditorTest, ATrackThatDidNotLoadNeverStoresTheStages)
{
    const Uuid route = importRoute(80);
    const auto stages = storeStages(route, {0, 40, 79}, {"Col", "Lac"});
    const auto before = library.stages(route);
    hub.persistence().write([](StoreConnection& c) { c.execute("UPDATE Activity SET trackData = x'00112233'"); });
    const auto revision = hub.libraryRevision();
    auto& editor = open(route, stages[1].id);
    ASSERT_EQ(editor.stageIndex(), 1);
    EXPECT_FALSE(editor.trackLoaded());
    EXPECT_TRUE(editor.fullPoints().empty());
    EXPECT_TRUE(editor.windowCoordinates().empty());
    EXPECT_TRUE(editor.profilePlotPoints().empty());
    EXPECT_EQ(editor.chartDomain(), (std::pair<double, double>{0, 1}));
    EXPECT_EQ(editor.figures(), SM::Figures{});
    editor.setNotesDraft(QStringLiteral("Rien"));
    editor.dragHandle(0.0, 1.0);
    editor.endHandleDrag();
    editor.arrivalModel().placeOffTrackArrival({45.02, 6.01});
    editor.arrivalModel().recomputeDepartureConnector();
    editor.arrivalModel().removeOffTrackArrival();
    editor.commitEdits();
    ASSERT_TRUE(test::quiesce());
    EXPECT_FALSE(editor.arrivalModel().isRouting());
    EXPECT_EQ(editor.storesFinished(), 0);
    EXPECT_EQ(hub.libraryRevision(), revision);
    EXPECT_EQ(library.stages(route), before);
}

TEST_F(StageEditorTest, StoredStagesOutsideTheTrackAreClampedAndNeverCrash)
{
    const Uuid route = importRoute(50);
    // Rows written as another device could have left them.
    std::vector<Stage> rows;
    for (auto [a, b] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-7, 20}, {20, 5'000}, {9'000, 12'000}}) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = route;
        s.order = static_cast<std::int64_t>(rows.size());
        s.startIndex = a;
        s.endIndex = b;
        rows.push_back(s);
    }
    hub.repository().replaceStages(route, rows);
    for (const auto& row : rows) {
        auto& editor = open(route, row.id);
        ASSERT_NE(editor.currentStage(), nullptr);
        const auto& s = *editor.currentStage();
        EXPECT_GE(s.startIndex, 0);
        EXPECT_LE(s.endIndex, 49);
        EXPECT_LE(s.startIndex, s.endIndex);
        EXPECT_LE(editor.w1(), 49);
        EXPECT_NO_FATAL_FAILURE(editor.profilePlotPoints());
        EXPECT_NO_FATAL_FAILURE(editor.figures());
        editor.dragHandle(km(editor, s.endIndex), km(editor, 49));
        editor.endHandleDrag();
        editor.arrivalModel().placeOffTrackArrival({45.049, 6.002});
        ASSERT_TRUE(waitFor([&] { return !editor.arrivalModel().isRouting(); }));
    }
}

TEST_F(StageEditorTest, AOnePointStageHasNoWindowToLeaveFrom)
{
    // A route of one point keeps its stage rows as they are: one stage 0 … 0.
    const Uuid route = importRoute(1);
    Stage row;
    row.id = Uuid::random();
    row.activityId = route;
    hub.repository().replaceStages(route, {row});
    auto& point = open(route, row.id);
    ASSERT_EQ(point.stageIndex(), 0);
    ASSERT_EQ(point.fullPoints().size(), 1u);
    EXPECT_EQ(point.currentStage()->endIndex, 0);
    point.arrivalModel().placeOffTrackArrival({45.049, 6.002});
    EXPECT_FALSE(point.arrivalModel().isRouting());
    // "Recalculer" without a previous off-track arrival does nothing either.
    point.arrivalModel().recomputeDepartureConnector();
    EXPECT_FALSE(point.arrivalModel().isRouting());
    EXPECT_TRUE(point.profilePlotPoints().empty());
    // Routing asks the server from the pool: once it is idle, a request would have been seen.
    ASSERT_TRUE(test::quiesce());
    EXPECT_TRUE(services.requests("osrm").empty());
}

TEST_F(StageEditorTest, DraggingTheEndHandleMovesBothStagesAndStoresAtTheEnd)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200}, {"A", "B", "C"});
    auto& editor = open(route, stages[1].id);
    editor.setNotesDraft(QStringLiteral("Tapé avant le glissement"));

    // Starting between the handles, far from both: nothing, even over a handle later.
    editor.dragHandle(km(editor, 90), km(editor, 90));
    editor.dragHandle(km(editor, 90), km(editor, 120));
    EXPECT_FALSE(editor.grabbed());
    EXPECT_EQ(editor.allStages()[1].endIndex, 120);
    editor.endHandleDrag();

    // Near the end handle.
    editor.dragHandle(km(editor, 118), km(editor, 140));
    ASSERT_EQ(editor.grabbed(), Handle::end);
    EXPECT_EQ(editor.allStages()[1].endIndex, 140);
    EXPECT_EQ(editor.allStages()[2].startIndex, 140);
    ASSERT_TRUE(editor.dragCoord());
    EXPECT_DOUBLE_EQ(editor.dragCoord()->latitude, editor.fullPoints()[140].latitude);
    // Beyond the next stage's end: its end − 1; before the start: start + 1.
    editor.dragHandle(km(editor, 118), 1'000.0);
    EXPECT_EQ(editor.allStages()[1].endIndex, 199);
    editor.dragHandle(km(editor, 118), 0.0);
    EXPECT_EQ(editor.allStages()[1].endIndex, 61);
    editor.dragHandle(km(editor, 118), km(editor, 150));
    EXPECT_EQ(editor.storesFinished(), 0);
    editor.endHandleDrag();
    EXPECT_FALSE(editor.grabbed());
    EXPECT_FALSE(editor.dragCoord());
    ASSERT_TRUE(storedTimes(editor, 1));
    EXPECT_EQ(storedStage(route, stages[1].id)->endIndex, 150);
    EXPECT_EQ(storedStage(route, stages[2].id)->startIndex, 150);
    EXPECT_EQ(storedStage(route, stages[1].id)->notes, std::optional<std::string>("Tapé avant le glissement"));

    // The start handle stops at the previous stage's start + 1.
    editor.dragHandle(km(editor, 61), 0.0);
    ASSERT_EQ(editor.grabbed(), Handle::start);
    EXPECT_EQ(editor.allStages()[1].startIndex, 1);
    EXPECT_EQ(editor.allStages()[0].endIndex, 1);
    editor.endHandleDrag();
    ASSERT_TRUE(storedTimes(editor, 2));
}

TEST_F(StageEditorTest, OffTrackArrivalRoutesBothConnectorsAndIsStored)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200}, {"A", "B", "C"});
    auto& editor = open(route, stages[0].id);
    const Coordinate refuge{45.0502, 6.004};
    editor.arrivalModel().placeOffTrackArrival(refuge);
    EXPECT_TRUE(editor.arrivalModel().isRouting());
    ASSERT_TRUE(storedTimes(editor, 1));
    EXPECT_FALSE(editor.arrivalModel().isRouting());
    // The nearest point of the stage (squared degrees), then the nearest after it for the morning.
    const auto& s0 = editor.allStages()[0];
    const auto& s1 = editor.allStages()[1];
    EXPECT_EQ(s0.endIndex, 50);
    EXPECT_EQ(s0.endOffTrackLatitude, refuge.latitude);
    EXPECT_EQ(s0.endOffTrackLongitude, refuge.longitude);
    const Track arrival = s0.endConnectorPoints();
    ASSERT_EQ(arrival.size(), 3u); // the served path: from, bend, to
    EXPECT_NEAR(arrival.front().latitude, editor.fullPoints()[50].latitude, 1e-5);
    EXPECT_NEAR(arrival.back().latitude, refuge.latitude, 1e-5);
    EXPECT_EQ(s1.startIndex, 51);
    const Track departure = s1.startConnectorPoints();
    ASSERT_EQ(departure.size(), 3u);
    EXPECT_NEAR(departure.front().longitude, refuge.longitude, 1e-5);
    EXPECT_NEAR(departure.back().latitude, editor.fullPoints()[51].latitude, 1e-5);
    EXPECT_EQ(editor.arrivalModel().offTrackArrival(), refuge);
    EXPECT_EQ(editor.arrivalModel().connectorOverlays().size(), 2u);
    EXPECT_EQ(editor.arrivalModel().detourLines().size(), 3u);
    // Both connectors reached the store with their stages.
    ASSERT_TRUE(storedStage(route, stages[0].id));
    EXPECT_EQ(storedStage(route, stages[0].id)->endConnectorPoints().size(), 3u);
    EXPECT_EQ(storedStage(route, stages[1].id)->startConnectorPoints().size(), 3u);
    EXPECT_EQ(services.requests("osrm").size(), 2u);

    // The next stage counts its departure and shows its box.
    auto& next = open(route, stages[1].id);
    EXPECT_EQ(next.arrivalModel().departureConnectorPoints().size(), 3u);
    EXPECT_EQ(next.arrivalModel().connectorOverlays().size(), 1u);

    // "Retirer": the next stage starts at this end again, without its connector.
    editor.arrivalModel().removeOffTrackArrival();
    EXPECT_FALSE(editor.arrivalModel().offTrackArrival());
    EXPECT_EQ(editor.allStages()[1].startIndex, editor.allStages()[0].endIndex);
    EXPECT_FALSE(editor.allStages()[1].startConnectorData);
    EXPECT_TRUE(editor.arrivalModel().connectorOverlays().empty());
    ASSERT_TRUE(storedTimes(editor, 2));
    EXPECT_FALSE(storedStage(route, stages[1].id)->startConnectorData);
    EXPECT_FALSE(storedStage(route, stages[0].id)->endOffTrackLatitude);
}

TEST_F(StageEditorTest, TheLastStageAndATightNextStageRouteOnlyTheArrival)
{
    const Uuid route = importRoute(100);
    const auto stages = storeStages(route, {0, 40, 60, 99});
    auto& last = open(route, stages[2].id);
    last.arrivalModel().placeOffTrackArrival({45.08, 6.003});
    ASSERT_TRUE(storedTimes(last, 1));
    EXPECT_EQ(services.requests("osrm").size(), 1u);
    EXPECT_EQ(last.arrivalModel().detourLines().size(), 1u);
    EXPECT_EQ(last.allStages()[2].endIndex, 80);

    // d ≥ N − 1 (the next stage is one interval long): it keeps its start and has no connector.
    const auto tightStages = storeStages(route, {0, 40, 41, 99});
    auto& tight = open(route, tightStages[0].id);
    ASSERT_EQ(tight.allStages()[1].endIndex, 41);
    tight.arrivalModel().placeOffTrackArrival({45.0405, 6.002});
    ASSERT_TRUE(storedTimes(tight, 1));
    EXPECT_EQ(services.requests("osrm").size(), 2u);
    EXPECT_EQ(tight.allStages()[0].endIndex, 40);
    EXPECT_EQ(tight.allStages()[1].startIndex, 40);
    EXPECT_FALSE(tight.allStages()[1].startConnectorData);
}

TEST_F(StageEditorTest, AConnectorThatArrivesAfterAStageSwitchLandsInItsOwnStage)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200}, {"A", "B", "C"});
    auto& editor = open(route, stages[0].id);
    services.hold();
    editor.arrivalModel().placeOffTrackArrival({45.0502, 6.004});
    ASSERT_TRUE(waitFor([&] { return !services.requests("osrm").empty(); }));
    // The user moves to the last stage while the arrival is being routed.
    editor.setStageId(stages[2].id);
    ASSERT_TRUE(waitFor([&] { return editor.loadsFinished() == 2; }));
    ASSERT_EQ(editor.stageIndex(), 2);
    services.release();
    ASSERT_TRUE(storedTimes(editor, 1));
    EXPECT_FALSE(editor.arrivalModel().isRouting());
    // Stage A got its arrival and B its departure; C, the one shown now, is untouched.
    const auto& all = editor.allStages();
    EXPECT_TRUE(all[0].endOffTrackLatitude);
    EXPECT_EQ(all[0].endIndex, 50);
    EXPECT_TRUE(all[1].startConnectorData);
    EXPECT_FALSE(all[2].endOffTrackLatitude);
    EXPECT_FALSE(all[2].endConnectorData);
    EXPECT_EQ(all[2].endIndex, 200);
    EXPECT_TRUE(storedStage(route, stages[0].id)->endConnectorData);
    EXPECT_FALSE(storedStage(route, stages[2].id)->endConnectorData);

    // A stage that is gone when its connector arrives: the result is dropped.
    auto& other = open(route, stages[1].id);
    services.hold();
    other.arrivalModel().placeOffTrackArrival({45.1002, 6.004});
    ASSERT_TRUE(waitFor([&] { return services.requests("osrm").size() >= 3; }));
    const auto recut = storeStages(route, {0, 100, 200}, {"X", "Y"});
    other.setStageId(recut[0].id);
    ASSERT_TRUE(waitFor([&] { return other.loadsFinished() == 2; }));
    const int storesBefore = other.storesFinished();
    services.release();
    ASSERT_TRUE(waitFor([&] { return !other.arrivalModel().isRouting(); }));
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(other.storesFinished(), storesBefore);
    EXPECT_FALSE(other.allStages()[0].endOffTrackLatitude);
    EXPECT_EQ(library.stages(route).size(), 2u);
}

TEST_F(StageEditorTest, RecomputeRoutesTheDepartureFromThePreviousArrival)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200});
    auto& first = open(route, stages[0].id);
    first.arrivalModel().placeOffTrackArrival({45.0502, 6.004});
    ASSERT_TRUE(storedTimes(first, 1));
    auto& second = open(route, stages[1].id);
    ASSERT_EQ(second.arrivalModel().departureConnectorPoints().size(), 3u);
    const auto before = services.requests("osrm").size();
    second.arrivalModel().recomputeDepartureConnector();
    EXPECT_TRUE(second.arrivalModel().isRouting());
    ASSERT_TRUE(storedTimes(second, 1));
    EXPECT_EQ(services.requests("osrm").size(), before + 1);
    EXPECT_EQ(second.currentStage()->startIndex, 51);
    EXPECT_EQ(second.currentStage()->startConnectorPoints().size(), 3u);
}

TEST_F(StageEditorTest, EndHandleDropOfAStageEndingOffTheTrackRoutesTheArrivalAgain)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200});
    auto& editor = open(route, stages[1].id);
    editor.arrivalModel().placeOffTrackArrival({45.1102, 6.004});
    ASSERT_TRUE(storedTimes(editor, 1));
    ASSERT_EQ(editor.currentStage()->endIndex, 110);
    const auto before = services.requests("osrm").size();
    editor.dragHandle(km(editor, 110), km(editor, 100));
    ASSERT_EQ(editor.grabbed(), Handle::end);
    editor.endHandleDrag();
    EXPECT_TRUE(editor.arrivalModel().isRouting());
    ASSERT_TRUE(storedTimes(editor, 2));
    // Searched up to the new end: the nearest point of 61 … 100.
    EXPECT_EQ(editor.currentStage()->endIndex, 100);
    EXPECT_EQ(services.requests("osrm").size(), before + 2);
}

TEST_F(StageEditorTest, PlaceSearchAroundTheStageEndAndChoosingAResult)
{
    const Uuid route = importRoute(201);
    const auto stages = storeStages(route, {0, 60, 120, 200});
    auto& editor = open(route, stages[0].id);
    photon.setPlaces({{"Refuge du Lac", "Pralognan", 45.0603, 6.005}, {std::nullopt, "Bozel", 45.07, 6.01}});

    // Blank text: no search, the list stays.
    editor.arrivalModel().setSearchText(QStringLiteral("  \t "));
    editor.arrivalModel().searchPlaces();
    // A query it sent would reach the server before the next search's: that the server then
    // saw "refuge" alone is the proof that it sent none.
    EXPECT_TRUE(photon.seenQueries().empty());

    editor.arrivalModel().setSearchText(QStringLiteral("  refuge\t"));
    editor.arrivalModel().searchPlaces();
    ASSERT_TRUE(waitFor([&] { return editor.arrivalModel().searchResults().size() == 2; }));
    ASSERT_EQ(photon.seenQueries(), std::vector<std::string>{"refuge"});
    // Biased to the stage's end on the track (point 60, 45.06°N), as far as a
    // map of a 40 km square reaches.
    const auto bias = photon.seenBiases().at(0);
    EXPECT_EQ(bias.rfind("45.06", 0), 0u) << bias;
    EXPECT_NE(bias.find(" z"), std::string::npos) << bias;
    EXPECT_EQ(editor.arrivalModel().searchResults()[0].name, std::optional<std::string>("Refuge du Lac"));
    EXPECT_FALSE(editor.arrivalModel().searchResults()[1].name);

    editor.arrivalModel().chooseSearchResult(0);
    EXPECT_TRUE(editor.arrivalModel().searchResults().empty());
    EXPECT_TRUE(editor.arrivalModel().searchText().isEmpty());
    EXPECT_TRUE(editor.arrivalModel().isRouting());
    ASSERT_TRUE(storedTimes(editor, 1));
    EXPECT_EQ(editor.arrivalModel().offTrackArrival(), (Coordinate{45.0603, 6.005}));
    EXPECT_EQ(editor.currentStage()->endIndex, 60);

    // The map mode: the next click places, then the mode ends.
    editor.arrivalModel().togglePlacingOnMap();
    EXPECT_TRUE(editor.arrivalModel().placingOnMap());
    editor.arrivalModel().togglePlacingOnMap();
    EXPECT_FALSE(editor.arrivalModel().placingOnMap());
    editor.arrivalModel().mapClicked({45.03, 6.01});
    EXPECT_FALSE(editor.arrivalModel().isRouting()); // not placing: the click does nothing
    editor.arrivalModel().togglePlacingOnMap();
    editor.arrivalModel().mapClicked({45.0301, 6.004});
    EXPECT_FALSE(editor.arrivalModel().placingOnMap());
    ASSERT_TRUE(storedTimes(editor, 2));
    EXPECT_EQ(editor.currentStage()->endIndex, 30);
}

TEST_F(StageEditorTest, FiguresCountTheTimedSliceAndTheProfileFollowsTheDrag)
{
    const Uuid route = importRoute(120, true);
    const auto stages = storeStages(route, {0, 60, 119});
    auto& editor = open(route, stages[0].id);
    ASSERT_TRUE(editor.fullPoints()[1].timestamp);
    const auto figures = editor.figures();
    EXPECT_NEAR(figures.distance, editor.dists()[60], 1e-6);
    EXPECT_GT(figures.movingDuration, 0);
    EXPECT_GT(figures.elevationGain, 50);
    const auto plot = editor.profilePlotPoints();
    ASSERT_FALSE(plot.empty());
    std::size_t stagePoints = 0;
    for (const auto& p : plot)
        stagePoints += p.region == "etape";
    EXPECT_EQ(stagePoints, 61u);
    editor.dragHandle(km(editor, 60), km(editor, 50));
    std::size_t after = 0;
    for (const auto& p : editor.profilePlotPoints())
        after += p.region == "etape";
    EXPECT_EQ(after, 51u);
    EXPECT_NEAR(editor.figures().distance, editor.dists()[50], 1e-6);
    editor.endHandleDrag();
    ASSERT_TRUE(storedTimes(editor, 1));
}

// A walk over three days in one route (its parts 11 km apart), each day a
// stage: the editor's map draws each day's part as a line of its own within
// the window, never the step from one day to the next, and its distances
// leave that step out.
TEST_F(StageEditorTest, TheMapDrawsEachPartOfTheRouteAsItsOwnLine)
{
    const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx";
    const auto proposal = hub.importer().proposeImport(file);
    const Uuid route = hub.importer().commitImport(proposal, ActivityType::hiking, "Trois jours", true);
    const auto parted = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(route));
    ASSERT_EQ(parted.partStarts.size(), 2u);
    const auto n = static_cast<std::int64_t>(parted.points.size());
    const auto a = static_cast<std::int64_t>(parted.partStarts[0]), b = static_cast<std::int64_t>(parted.partStarts[1]);
    const auto stages = storeStages(route, {0, a, b, n - 1});
    for (std::size_t k = 0; k < stages.size(); ++k) {
        SCOPED_TRACE(k);
        auto& editor = open(route, stages[k].id);
        ASSERT_FALSE(editor.isLoading());
        // The editor's distances are the route's ground distances: no step between two days.
        const TrackGeometry geometry(parted.points, parted.partStarts);
        EXPECT_EQ(editor.dists(), std::vector<double>(geometry.distances().begin(), geometry.distances().end()));
        const std::vector<Coordinate> coords = editor.windowCoordinates();
        const auto lines = editor.windowLines();
        ASSERT_FALSE(lines.empty());
        // Every drawn step is a step of the walk (its longest are under a kilometre).
        for (const auto& [first, last] : lines) {
            ASSERT_LT(last, coords.size());
            for (std::size_t i = first + 1; i <= last; ++i)
                EXPECT_LT(GeoMath::haversine(coords[i - 1].latitude, coords[i - 1].longitude, coords[i].latitude,
                                             coords[i].longitude),
                          1000)
                    << i;
        }
        // The window reaches across a step into a part in every stage here: more than one line.
        const auto w0 = static_cast<std::size_t>(editor.w0()), w1 = static_cast<std::size_t>(editor.w1());
        const bool across = (w0 < parted.partStarts[0] && parted.partStarts[0] <= w1)
                         || (w0 < parted.partStarts[1] && parted.partStarts[1] <= w1);
        EXPECT_EQ(lines.size() > 1, across);
        StageColoredMap::Inputs map;
        map.activityId = route;
        map.coords = coords;
        map.lines = lines;
        const auto inputs = StageColoredMap::mapInputs(map);
        ASSERT_FALSE(inputs.tracks.empty());
        EXPECT_EQ(inputs.tracks.front().lines, lines);
    }
}

} // namespace
} // namespace corvel::test
