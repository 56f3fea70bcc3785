// The route map's rules in tables (live stages, markers and their visibility,
// tools, the cut and the move of a stage end, the density lock, the editing
// bar's enabling, the routing overlay, heights) and its models over a real hub
// and store: the layer toggles' defaults, the editing bar's profile picker, the
// locked map's clicks, drags and taps read back from the store, the editable
// map's clicks, and the place search over a loopback Photon server with its
// result reaching the map's markers and overlays.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteMapBarModel.h"
#include "Corvel/Route/RouteMapRules.h"
#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "tests/App/RouteMapFixtures.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using Role = RouteWaypoint::Role;
namespace MapRules = RouteMapRules;

// Gives each waypoint a fresh random identifier and the fixed longitude 6.0, so the rule tests
// vary only latitude, role and name. A test that compares identifiers has to keep the waypoint it
// built, since a second call with the same arguments makes a different one.
RouteWaypoint mapWaypoint(double lat, Role role = Role::shaping, std::optional<std::string> name = std::nullopt)
{
    return RouteWaypoint{Uuid::random(), lat, 6.0, std::move(name), role};
}

// All n coordinates are the same on purpose: the stage positions depend on how many points a leg
// has, not on where they lie.
std::vector<Coordinate> path(std::size_t n)
{
    return std::vector<Coordinate>(n, Coordinate{45, 6});
}

// ---- Rules

TEST(RouteMapRulesTest, LiveStagesCutAtInteriorStopsWithPositionsFromTheLegPointCounts)
{
    const Uuid route = Uuid::random();
    // Two waypoints, no routed leg: one stage from 0 to p(1) = 1.
    auto two = MapRules::liveStages(std::vector{mapWaypoint(45), mapWaypoint(45.1)}, RouteLegs{std::nullopt}, route);
    ASSERT_EQ(two.size(), 1u);
    // Indices count track points, not waypoints. A leg that is not routed yet still counts for one
    // step, so the second waypoint sits at 1 and the stage is never empty.
    EXPECT_EQ(two[0].startIndex, 0);
    EXPECT_EQ(two[0].endIndex, 1);
    EXPECT_EQ(two[0].order, 0);
    EXPECT_EQ(two[0].activityId, route);
    EXPECT_TRUE(two[0].name.empty());
    EXPECT_FALSE(two[0].stopWaypointId);

    // Legs of 5, none, 1 and 3 points: p = 0, 4, 5, 6, 8; stops at 1 and 3 cut,
    // those at the ends do not.
    const std::vector waypoints{mapWaypoint(45, Role::stageStop), mapWaypoint(45.1, Role::stageStop), mapWaypoint(45.2),
                                mapWaypoint(45.3, Role::stageStop), mapWaypoint(45.4, Role::stageStop)};
    // A leg of n points moves the position on by n - 1, but by at least 1. Here 5 points add 4,
    // the missing leg adds 1, the single point adds 1 instead of 0, and 3 points add 2, which
    // gives the positions listed above.
    const RouteLegs legs{path(5), std::nullopt, path(1), path(3)};
    EXPECT_EQ(MapRules::waypointPositions(5, legs), (std::vector<std::int64_t>{0, 4, 5, 6, 8}));
    const auto stages = MapRules::liveStages(waypoints, legs, route);
    // The interior stops sit at positions 4 and 6, so the stages run 0 to 4, 4 to 6 and 6 to 8.
    // Neighbours share their boundary index: one ends on the point where the next starts.
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ((std::vector<std::int64_t>{stages[0].startIndex, stages[0].endIndex, stages[1].startIndex,
                                          stages[1].endIndex, stages[2].startIndex, stages[2].endIndex}),
              (std::vector<std::int64_t>{0, 4, 4, 6, 6, 8}));
    EXPECT_EQ(stages[2].order, 2);
    // Legs missing from the list count 1, and every evaluation makes new identifiers.
    const auto again = MapRules::liveStages(waypoints, RouteLegs{}, route);
    // With an empty leg list the four gaps between the five waypoints count 1 each, so the last
    // stage ends at 4.
    EXPECT_EQ(again.back().endIndex, 4);
    EXPECT_NE(again[0].id, MapRules::liveStages(waypoints, RouteLegs{}, route)[0].id);
    // One waypoint has nowhere to go to, so there is no stage at all, not one of zero length.
    EXPECT_TRUE(MapRules::liveStages(std::vector{mapWaypoint(45)}, RouteLegs{}, route).empty());
}

// On a locked route the markers come from two sources: the stored extra waypoints give the points
// of interest, and the stages themselves give the stops. Both functions are tested here without a
// hub.
TEST(RouteMapRulesTest, LockedMarkersLabelPointsOfInterestAndEndEveryStageButTheLast)
{
    const Uuid route = Uuid::random();
    const Track track = test::northTrack(10);
    // The fourth point of interest is P4 whatever precedes it.
    const std::vector extra{mapWaypoint(45, Role::shaping), mapWaypoint(45.001, Role::poi, "Col"),
                            mapWaypoint(45.002, Role::poi), mapWaypoint(45.003, Role::stageStop),
                            mapWaypoint(45.004, Role::poi), mapWaypoint(45.005, Role::poi)};
    // Only points of interest take a number. The shaping point and the stage stop among the six
    // are skipped without using one up, so the entries at 1, 2, 4 and 5 become P1 to P4.
    const auto pois = MapRules::poiMarkers(extra);
    ASSERT_EQ(pois.size(), 4u);
    EXPECT_EQ(pois[0].label, "P1");
    EXPECT_EQ(pois[0].name, "Col");
    EXPECT_EQ(pois[3].label, "P4");
    EXPECT_EQ(pois[3].id, extra[5].id);

    // The end of the last stage is the arrival and gets no stop marker, so a route with a single
    // stage has none.
    EXPECT_TRUE(MapRules::stageStopMarkers(std::vector{test::stageOf(route, 0, 0, 9)}, track).empty());
    // Stage B ends at 40 on a track of 10 points, to reach the clamp to the last index, 9. The
    // third stage is there so that B is not the last one and does get a marker.
    const std::vector stages{test::stageOf(route, 0, 0, 3, "A"), test::stageOf(route, 1, 3, 40, "B"),
                             test::stageOf(route, 2, 40, 50)};
    const auto ends = MapRules::stageStopMarkers(stages, track);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].index, 0);
    EXPECT_EQ(ends[1].index, 1);
    // The marker carries the identifier of the stage that it ends. The locked map relies on this:
    // a drag or a tap on the marker arrives with that identifier and leads back to the stage.
    EXPECT_EQ(ends[0].id, stages[0].id);
    EXPECT_EQ(ends[0].name, "A");
    EXPECT_EQ(ends[0].role, Role::stageStop);
    EXPECT_DOUBLE_EQ(ends[0].coordinate.latitude, track[3].latitude);
    // An end beyond the track lies on its last point.
    EXPECT_DOUBLE_EQ(ends[1].coordinate.latitude, track[9].latitude);
    // Without any point there is no last point to clamp to, so the result is empty even though the
    // stages exist.
    EXPECT_TRUE(MapRules::stageStopMarkers(stages, Track{}).empty());
}

TEST(RouteMapRulesTest, MarkersShowByTheirEndsStageNumberAndRole)
{
    WaypointMarker shaping;
    shaping.role = Role::shaping;
    WaypointMarker departure = shaping;
    departure.isDeparture = true;
    WaypointMarker arrival = shaping;
    arrival.isArrival = true;
    WaypointMarker numberedStop;
    // The stop has both the stage stop role and a stage number, and in the table below it follows
    // the stages toggle alone.
    numberedStop.role = Role::stageStop;
    numberedStop.stageIndex = 1;
    WaypointMarker poi;
    poi.role = Role::poi;
    struct Case {
        MapRules::LayerToggles toggles;
        bool shaping, departure, arrival, stop, poi;
    };
    // The toggles are listed as stages, points of interest, shaping points. Departure and arrival
    // stay visible in each row, even with everything off and although their role is shaping: being
    // an end of the route comes before the role.
    const Case cases[] = {
        {{true, true, false}, false, true, true, true, true},
        {{true, false, true}, true, true, true, true, false},
        {{false, true, true}, true, true, true, false, true},
        {{false, false, false}, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapRules::isMarkerVisible(shaping, c.toggles), c.shaping);
        EXPECT_EQ(MapRules::isMarkerVisible(departure, c.toggles), c.departure);
        EXPECT_EQ(MapRules::isMarkerVisible(arrival, c.toggles), c.arrival);
        EXPECT_EQ(MapRules::isMarkerVisible(numberedStop, c.toggles), c.stop);
        EXPECT_EQ(MapRules::isMarkerVisible(poi, c.toggles), c.poi);
    }
    poi.id = Uuid::random();
    // The filter and the selection happen in one call: with shaping points off only the point of
    // interest is left, and it is marked selected because its identifier matches the one passed
    // in.
    const auto shown = MapRules::shownMarkers({shaping, poi}, {true, true, false}, poi.id);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].isSelected);
}

TEST(RouteMapRulesTest, EachToolHasItsCrosshairClickRoleAndSearchRole)
{
    struct Case {
        ParcoursTool tool;
        std::optional<std::string> symbol;
        std::optional<Role> click;
        bool lockedClicks;
        Role search;
    };
    // The click role and the search role differ for the select tool: a click adds nothing, while a
    // place found by search still becomes a point of interest. The route tool has a click role but
    // does not act on a locked map, whose track cannot be redrawn.
    const Case cases[] = {
        {ParcoursTool::select, std::nullopt, std::nullopt, false, Role::poi},
        {ParcoursTool::poi, "mappin", Role::poi, true, Role::poi},
        {ParcoursTool::stageStop, "flag.fill", Role::stageStop, true, Role::stageStop},
        {ParcoursTool::route, "point.topleft.down.to.point.bottomright.curvepath", Role::shaping, false, Role::shaping},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapRules::crosshairSymbol(c.tool), c.symbol);
        EXPECT_EQ(MapRules::clickRole(c.tool), c.click);
        EXPECT_EQ(MapRules::lockedMapClicks(c.tool), c.lockedClicks);
        EXPECT_EQ(MapRules::searchRole(c.tool), c.search);
    }
}

TEST(RouteMapRulesTest, AStageIsCutOnlyStrictlyInsideKeepingItsDataAndItsEndMovesWithinItsNeighbours)
{
    const Uuid route = Uuid::random();
    const Track track = test::northTrack(30);
    // Each optional field of the first stage is filled, so that the checks after the cut can tell
    // for each one whether it stayed, moved to the second part or was lost.
    auto first = test::stageOf(route, 0, 0, 10, "Jour 1");
    first.notes = "Départ tôt";
    first.plannedDate = dateFromSeconds(1.7e9);
    first.coverImageData = std::vector<std::uint8_t>{1, 2, 3};
    first.startConnectorData = std::vector<std::uint8_t>{4};
    first.endConnectorData = std::vector<std::uint8_t>{5, 6};
    first.endOffTrackLatitude = 45.5;
    first.endOffTrackLongitude = 6.5;
    first.stopWaypointId = Uuid::random();
    auto second = test::stageOf(route, 1, 10, 29, "Jour 2");
    second.plannedDate = dateFromSeconds(1.7e9 + 86400);
    const std::vector stages{first, second};
    // The point lies 0.0001° of longitude beside track point i, at most about 11 m, so the rules
    // have to find the nearest track index themselves instead of matching coordinates exactly.
    const auto at = [&](std::size_t i) { return Coordinate{track[i].latitude, track[i].longitude + 0.0001}; };

    // On a boundary, on the first or the last point: nothing.
    for (std::size_t i : {std::size_t{0}, std::size_t{10}, std::size_t{29}})
        EXPECT_FALSE(MapRules::cutStageAt(stages, track, at(i), route)) << i;
    // A track without points has no nearest index, so the cut gives no result here, just as it
    // does on a boundary.
    EXPECT_FALSE(MapRules::cutStageAt(stages, Track{}, at(4), route));

    // Index 4 is strictly inside the first stage, 0 to 10, so the two stages become three: 0 to 4,
    // 4 to 10 and the untouched 10 to 29.
    const auto cut = MapRules::cutStageAt(stages, track, at(4), route);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 3u);
    // The first part is still the same stage, with its identifier, name and notes. The second part
    // is a new stage and starts without a name or notes.
    EXPECT_EQ((*cut)[0].id, first.id);
    EXPECT_EQ((*cut)[0].name, "Jour 1");
    EXPECT_EQ((*cut)[0].notes, "Départ tôt");
    EXPECT_EQ((*cut)[0].endIndex, 4);
    EXPECT_NE((*cut)[1].id, first.id);
    EXPECT_TRUE((*cut)[1].name.empty());
    EXPECT_FALSE((*cut)[1].notes);
    EXPECT_EQ((*cut)[1].startIndex, 4);
    EXPECT_EQ((*cut)[1].endIndex, 10);
    // What belongs to the stage's start stays with the first part, what
    // belongs to its end goes with the second; nothing is lost.
    EXPECT_EQ((*cut)[0].plannedDate, first.plannedDate);
    EXPECT_EQ((*cut)[0].coverImageData, first.coverImageData);
    EXPECT_EQ((*cut)[0].startConnectorData, first.startConnectorData);
    // The first part now ends at 4, so whatever described the end at 10 (connector, place off the
    // track, stop waypoint) must leave it. Otherwise two stages would claim the same end.
    EXPECT_FALSE((*cut)[0].endConnectorData);
    EXPECT_FALSE((*cut)[0].endOffTrackLatitude);
    EXPECT_FALSE((*cut)[0].stopWaypointId);
    EXPECT_FALSE((*cut)[1].plannedDate);
    EXPECT_FALSE((*cut)[1].coverImageData);
    EXPECT_FALSE((*cut)[1].startConnectorData);
    EXPECT_EQ((*cut)[1].stopWaypointId, first.stopWaypointId);
    EXPECT_EQ((*cut)[1].endOffTrackLatitude, 45.5);
    EXPECT_EQ((*cut)[1].endOffTrackLongitude, 6.5);
    EXPECT_EQ((*cut)[1].endConnectorData, first.endConnectorData);
    EXPECT_EQ((*cut)[2], second);

    // Past the next stage's end: one point before it; before the start: one after it.
    auto moved = MapRules::moveStageEnd(stages, track, first.id, at(29));
    ASSERT_TRUE(moved);
    // The end can move from one point after its own start to one point before the end of the next
    // stage, here from 1 to 28, so neither stage can become empty. The next stage's start follows
    // to the same index, which leaves no gap and no overlap.
    EXPECT_EQ((*moved)[0].endIndex, 28);
    EXPECT_EQ((*moved)[1].startIndex, 28);
    // Each call starts again from the original stages, not from the previous result, so the moves
    // do not add up.
    moved = MapRules::moveStageEnd(stages, track, first.id, at(0));
    EXPECT_EQ((*moved)[0].endIndex, 1);
    moved = MapRules::moveStageEnd(stages, track, first.id, at(17));
    EXPECT_EQ((*moved)[1].startIndex, 17);
    // The last stage has no neighbour to share its end with, so its end is fixed to the arrival.
    // An unknown identifier and an empty track give no result either.
    EXPECT_FALSE(MapRules::moveStageEnd(stages, track, second.id, at(5)));
    EXPECT_FALSE(MapRules::moveStageEnd(stages, track, Uuid::random(), at(5)));
    EXPECT_FALSE(MapRules::moveStageEnd(stages, Track{}, first.id, at(5)));
}

TEST(RouteMapRulesTest, ALockedRouteOfMoreThan1500PointsWithoutWaypointsCannotBecomeEditable)
{
    // The limit is exclusive: 1500 points are still accepted and 1501 are not. A route that
    // already has waypoints is exempt at either size.
    EXPECT_FALSE(MapRules::tooDenseForEditing(1500, false));
    EXPECT_TRUE(MapRules::tooDenseForEditing(1501, false));
    EXPECT_FALSE(MapRules::tooDenseForEditing(1501, true));
    EXPECT_EQ(MapRules::makeEditableHelp(1501, false),
              "Tracé trop dense (1501 points) pour l'édition d'itinéraire. Les arrêts et POI restent éditables.");
    EXPECT_EQ(MapRules::makeEditableHelp(1500, false), "Débloquer le re-tracé de l'itinéraire entre points de passage");
    // The help text follows the same decision as the lock: with waypoints, 1501 points get the
    // ordinary text, without the point count.
    EXPECT_EQ(MapRules::makeEditableHelp(1501, true), MapRules::makeEditableHelp(1500, false));
}

TEST(RouteMapRulesTest, TheEditingBarEnablesItsControlsByCountLoopAndActivity)
{
    struct Case {
        const char* what;
        MapRules::BarFacts facts;
        MapRules::BarEnabling expected;
    };
    using S = MapRules::SaveState;
    // Read by column: the first control needs two waypoints and an open loop, the second and third
    // follow the last two facts, and the fourth needs two waypoints. All four are off while
    // routing or saving. The fifth needs one waypoint and the sixth two, and these stay on during
    // both. The fifth fact is the dirty flag; a running save takes precedence over it, so the last
    // row shows saving although it is dirty.
    const Case cases[] = {
        {"no waypoint, dirty", {0, false, false, false, true, false, false},
         {false, false, false, false, false, false, S::unsaved}},
        {"one waypoint", {1, false, false, false, false, true, false}, {false, true, false, false, true, false, S::saved}},
        {"two waypoints", {2, false, false, false, true, true, true}, {true, true, true, true, true, true, S::unsaved}},
        {"loop closed", {3, true, false, false, false, false, false}, {false, false, false, true, true, true, S::saved}},
        {"routing", {3, false, true, false, true, true, true}, {false, false, false, false, true, true, S::unsaved}},
        {"saving", {3, false, false, true, true, true, true}, {false, false, false, false, true, true, S::saving}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapRules::barEnabling(c.facts), c.expected) << c.what;
    EXPECT_EQ(MapRules::waypointCountText(0), "0 pt");
    // The unit has no plural form: 0, 1 or 12 waypoints all read "pt".
    EXPECT_EQ(MapRules::waypointCountText(12), "12 pt");
}

TEST(RouteMapRulesTest, TheOverlaysTextsFractionsHeightsAndSearchRegion)
{
    EXPECT_EQ(MapRules::routingText(2, 5), "Routage 2/5…");
    EXPECT_DOUBLE_EQ(MapRules::routingFraction(2, 5), 0.4);
    // A total of zero must not be divided by. 0 of 0 gives 0 and 1 of 0 gives 1, the same as
    // dividing by at least 1.
    EXPECT_DOUBLE_EQ(MapRules::routingFraction(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(MapRules::routingFraction(1, 0), 1.0);
    // The flags are routing, saving and fallback, in falling priority. Several can be true at
    // once, and only the first true one is shown.
    EXPECT_EQ(MapRules::routingOverlay(true, true, true), MapRules::RoutingOverlay::routing);
    EXPECT_EQ(MapRules::routingOverlay(false, true, true), MapRules::RoutingOverlay::saving);
    EXPECT_EQ(MapRules::routingOverlay(false, false, true), MapRules::RoutingOverlay::fallback);
    EXPECT_EQ(MapRules::routingOverlay(false, false, false), MapRules::RoutingOverlay::none);
    EXPECT_EQ(MapRules::lockedToolHelp(ParcoursTool::stageStop), "Cliquez sur la trace pour poser un arrêt et couper une étape.");

    // The second argument says whether the route is editable. An editable map may be 200 to 900
    // high, a locked one 140 to 700, and a value inside the range is kept as it is.
    EXPECT_EQ(MapRules::clampMapHeight(50, true), 200);
    EXPECT_EQ(MapRules::clampMapHeight(5000, true), 900);
    EXPECT_EQ(MapRules::clampMapHeight(50, false), 140);
    EXPECT_EQ(MapRules::clampMapHeight(5000, false), 700);
    EXPECT_EQ(MapRules::clampMapHeight(420, false), 420);

    // A 4,000 m square around the place.
    const Coordinate c{45.9, 6.87};
    // The region is a rectangle in projected map coordinates, where y grows southwards. That is
    // why the corner at x, y is the north-west one, and why both corners are turned back into
    // coordinates before measuring.
    const MapRect r = MapRules::searchRegion(c);
    const Coordinate nw = WebMercator::coordinate(QPointF(r.x, r.y));
    const Coordinate se = WebMercator::coordinate(QPointF(r.x + r.width, r.y + r.height));
    // The height is measured along the centre's meridian and the width along its parallel, in real
    // metres on the ground. The tolerance of 20 m is 0.5% of the side and leaves room for the
    // difference between the projection and geodesic distances.
    EXPECT_NEAR(geodesicDistance({nw.latitude, c.longitude}, {se.latitude, c.longitude}), 4000, 20);
    EXPECT_NEAR(geodesicDistance({c.latitude, nw.longitude}, {c.latitude, se.longitude}), 4000, 20);
    const Coordinate centre = WebMercator::coordinate(QPointF(r.x + r.width / 2, r.y + r.height / 2));
    EXPECT_NEAR(centre.latitude, c.latitude, 1e-5); // Mercator's centre, a hair north
    EXPECT_NEAR(centre.longitude, c.longitude, 1e-9);
}

// ---- The models over a real hub

class RouteMapModelTest : public ::testing::Test, protected test::RouteMapHub {
protected:
    // The hub belongs to the fixture base class, so it is built before this member and destroyed
    // after it.
    LibraryModel listVM{hub};
    AppNavigationModel navigation;
    // Points at the loopback Photon server and waits only 10 ms after typing. It is declared
    // before the models because the search model keeps a plain pointer to it and must not outlive
    // it.
    std::unique_ptr<PhotonPlaceSearch> search =
        std::make_unique<PhotonPlaceSearch>(photon.configuration());
    std::unique_ptr<RouteDetailModel> screen;
    // As the section holds them: the map reads the search, and goes first.
    std::unique_ptr<RouteMapSearchModel> places;
    std::unique_ptr<RouteMapBarModel> bar;
    std::unique_ptr<RouteMapModel> map;

    // Brings up the route's screen the way the tests need it: library list loaded, models
    // connected, route loaded. The route, its waypoints, its stages and any preference under test
    // have to be stored before this call, since the models read them while opening.
    void open(const Uuid& id)
    {
        listVM.snapshot().reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listVM.snapshot().allActivities().empty(); }, 10000));
        // The last input is the factory for calendar export. It aborts, so a test that reached the
        // calendar by accident would end the run at once.
        screen = std::make_unique<RouteDetailModel>(RouteDetailModel::Inputs{
            hub, id, &listVM, navigation, nullptr, true, false, []() -> CalendarExportService& { std::abort(); }});
        // The order follows the references: the search and the bar take the screen, the map takes
        // the screen and the search. Loading starts only after all of them exist, so none misses
        // the changes it brings.
        places = std::make_unique<RouteMapSearchModel>(*screen, search.get());
        bar = std::make_unique<RouteMapBarModel>(*screen);
        map = std::make_unique<RouteMapModel>(*screen, *places);
        screen->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    }
    // Lets pending work finish before the models go, then releases them in reverse order of their
    // dependence: the map reads the search model, and all three read the screen.
    void TearDown() override
    {
        // A test that never opened a route has no screen, and then there is nothing to wait for.
        if (screen) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen->stageWriter().isIdle(); }, 10000));
            // Each edit's autosave waits 3 s on a timer, cancelled or not: it ends before the test.
            if (screen->routeModel().undoStack().count() > 0 || screen->routeModel().dirty())
                test::waitUntilQuiet({screen->routeModel().shared_from_this()});
        }
        map.reset();
        bar.reset();
        places.reset();
        screen.reset();
        // An altitude refresh may still be running on the hub, which is destroyed with the
        // fixture. It is waited for when there is one, and a failure in it surfaces here.
        if (auto& refresh = hub.trackEdits().elevationTask())
            corvel::waitOrThrow(*refresh);
    }
    // Call this after an edit on the locked map and before reading the store or the models. It
    // waits for the stage writes to end, then delivers the events they queued.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->stageWriter().isIdle(); }, 10000));
        QCoreApplication::processEvents();
    }
    // Reads the stages from the repository, not from the models, so a check on the result proves
    // that the edit was written. The activity must have track data, because the points are decoded
    // from it.
    std::vector<Stage> storedStages(const Uuid& id)
    {
        return hub.repository().loadStages(id, TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)));
    }
};

TEST_F(RouteMapModelTest, TheLayerTogglesDefaultToStagesAndPointsOfInterestAndPersist)
{
    const Uuid id = addRoute(test::northTrack(20), false);
    open(id);
    const auto t = map->toggles();
    EXPECT_TRUE(t.showStages);
    EXPECT_TRUE(t.showPOI);
    EXPECT_FALSE(t.showShaping);
    map->toggleShaping();
    map->toggleStages();
    EXPECT_TRUE(hub.defaults().value(PreferenceKeys::parcShowShaping));
    EXPECT_FALSE(hub.defaults().value(PreferenceKeys::parcShowStages));
    // This toggle was not touched, so changing the two others must leave it on.
    EXPECT_TRUE(hub.defaults().value(PreferenceKeys::parcShowPOI));
    // Reads the preference by its literal key as well. Renaming the key would silently drop the
    // setting that users have already stored, and this line would catch it.
    EXPECT_TRUE(hub.defaults().boolean("parcShowShaping"));
}

TEST_F(RouteMapModelTest, PickingAProfileWritesTheSettingAndUnroutesEveryLegAlsoWhenUnchanged)
{
    const Track track = test::northTrack(40);
    const Uuid id = addRoute(track, true);
    setWaypoints(id, {test::waypoint(track[0].latitude, 6), test::waypoint(track[20].latitude, 6),
                      test::waypoint(track[39].latitude, 6)});
    open(id);
    auto& editor = screen->routeModel();
    ASSERT_EQ(editor.waypoints().size(), 3u);
    // Both legs are present right after loading and the editor is not dirty. This is the state
    // that the pick has to change, so it is checked first.
    ASSERT_TRUE(editor.segments()[0] && editor.segments()[1]);
    EXPECT_FALSE(editor.dirty());
    const QString current = editor.profileRaw();
    // Picks the profile already in use. The setting is written and the legs are dropped all the
    // same, so the model must not return early on an unchanged value.
    bar->chooseProfile(current);
    EXPECT_EQ(editor.profileRaw(), current);
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), current.toStdString());
    EXPECT_FALSE(editor.segments()[0]);
    EXPECT_FALSE(editor.segments()[1]);
    EXPECT_TRUE(editor.dirty());
    // Nothing is routed by the pick itself.
    EXPECT_FALSE(editor.isRouting());

    bar->chooseProfile(QStringLiteral("foot"));
    EXPECT_EQ(editor.profileRaw(), QStringLiteral("foot"));
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), "foot");
    // The recalculation routes every leg at once.
    bar->performRouteCommand(RouteMapBarModel::RouteCommand::invalidateAllLegs);
    // Routing must be flagged as soon as the command returns. The wait below depends on it: if the
    // flag came later, the wait could end before any leg was routed.
    EXPECT_TRUE(editor.isRouting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.isRouting(); }, 20000));
    EXPECT_TRUE(editor.segments()[0] && editor.segments()[1]);
}

// A route's type says how it is travelled: made a hike it is routed on foot
// from then on, made a ride by bike; its routed legs stay; a type that says
// nothing (sailing) leaves the profile.
TEST_F(RouteMapModelTest, ChoosingATypeRoutesTheLegsToComeAsItIsTravelled)
{
    const Track track = test::northTrack(40);
    const Uuid id = addRoute(track, true);
    setWaypoints(id, {test::waypoint(track[0].latitude, 6), test::waypoint(track[39].latitude, 6)});
    // Set before the route is opened, because the editor takes its profile from the preference
    // then.
    hub.defaults().set(PreferenceKeys::routeProfile, "car");
    open(id);
    auto& editor = screen->routeModel();
    ASSERT_EQ(editor.profileRaw(), QStringLiteral("car"));
    ASSERT_TRUE(editor.segments()[0]);
    // The rows form a sequence, not independent cases: the profile starts at car, hiking makes it
    // foot and gravel riding makes it bike. Sailing then expects bike only because that is what
    // the row before left. Reordering the rows changes what sailing should expect.
    const struct {
        ActivityType type;
        const char* profile;
    } cases[] = {{ActivityType::hiking, "foot"}, {ActivityType::cyclingGravel, "bike"}, {ActivityType::sailing, "bike"},
                 {ActivityType::motorcycle, "car"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.type)));
        screen->headerModel().changeType(c.type);
        EXPECT_EQ(editor.profileRaw(), QString::fromLatin1(c.profile));
        EXPECT_EQ(hub.defaults().value(PreferenceKeys::routeProfile), c.profile);
        // Unlike a pick in the editing bar, a change of type keeps the leg that is already routed.
        // Only the profile for later legs changes.
        EXPECT_TRUE(editor.segments()[0]);
    }
}

TEST_F(RouteMapModelTest, TheLockedMapAddsMovesAndSelectsOnTheStoredTrack)
{
    const Track track = test::northTrack(30);
    const Uuid id = addRoute(track, false);
    open(id);
    ASSERT_EQ(screen->stagesModel().stages().size(), 1u);
    // A click about a metre north and some metres east of point i, so each edit has to snap to the
    // track. Point i must still be the nearest one for the expected indices to hold.
    const auto near = [&](std::size_t i) { return Coordinate{track[i].latitude + 0.00001, 6.0003}; };

    // The select tool gives no click action; the stage tool cuts and stays.
    EXPECT_FALSE(map->hasClickAction());
    EXPECT_FALSE(map->crosshairSymbol());
    screen->setTool(ParcoursTool::stageStop);
    EXPECT_TRUE(map->hasClickAction());
    EXPECT_EQ(map->crosshairSymbol(), "flag.fill");
    map->mapClicked(near(12));
    settle();
    ASSERT_EQ(screen->stagesModel().stages().size(), 2u);
    EXPECT_EQ(screen->tool(), ParcoursTool::stageStop);
    auto stored = storedStages(id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].endIndex, 12);
    // On the new boundary, or on the last point: nothing more.
    map->mapClicked(near(12));
    map->mapClicked(near(29));
    settle();
    EXPECT_EQ(storedStages(id).size(), 2u);

    // The first stage's end dragged past the second's: one point before its end.
    const Uuid firstStage = screen->stagesModel().stages()[0].id;
    // The map has one handler for every dragged marker and tells them apart by identifier: a
    // stage's identifier moves that stage's end, a waypoint's moves the waypoint. The end is
    // limited to 28 because the second stage ends at 29.
    map->waypointMoved(firstStage, near(29));
    settle();
    EXPECT_EQ(storedStages(id)[0].endIndex, 28);

    // A point of interest snapped to the track, selected, the tool back to select.
    screen->setTool(ParcoursTool::poi);
    // The click lies 0.002° east of the track. The stored point must have longitude 6.0 exactly,
    // which shows that the snapped place is saved and not the clicked one.
    map->mapClicked({track[5].latitude, 6.002});
    settle();
    ASSERT_EQ(screen->stagesModel().extraWaypoints().size(), 1u);
    const Uuid poi = screen->stagesModel().extraWaypoints()[0].id;
    EXPECT_EQ(map->selectedPoiId(), poi);
    EXPECT_EQ(screen->tool(), ParcoursTool::select);
    auto waypoints = storedWaypoints(id);
    const auto storedPoi = std::find_if(waypoints.begin(), waypoints.end(), [&](const auto& w) { return w.id == poi; });
    ASSERT_NE(storedPoi, waypoints.end());
    EXPECT_DOUBLE_EQ(storedPoi->latitude, track[5].latitude);
    EXPECT_DOUBLE_EQ(storedPoi->longitude, 6.0);
    EXPECT_EQ(storedPoi->role, Role::poi);

    // Its marker is P1, followed by the stage end; dragged, it snaps again.
    auto markers = map->markers();
    // The point of interest gives one marker and the two stages give one between them, since the
    // last stage's end has none.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].label, "P1");
    EXPECT_EQ(markers[1].id, firstStage);
    map->waypointMoved(poi, near(20));
    settle();
    waypoints = storedWaypoints(id);
    EXPECT_TRUE(std::any_of(waypoints.begin(), waypoints.end(),
                            [&](const auto& w) { return w.id == poi && w.latitude == track[20].latitude; }));

    // Tapped twice: selected, then not; a stage end tapped opens the inspector on it.
    map->waypointTapped(poi);
    EXPECT_FALSE(map->selectedPoiId());
    map->waypointTapped(poi);
    EXPECT_EQ(map->selectedPoiId(), poi);
    map->waypointTapped(firstStage);
    EXPECT_EQ(navigation.selectedStageId(), firstStage);
    EXPECT_TRUE(navigation.showStageInspector());

    // The height stays within the locked bounds.
    map->setMapHeight(5000);
    EXPECT_EQ(map->mapHeight(), 700);
    map->setMapHeight(10);
    EXPECT_EQ(map->mapHeight(), 140);
}

TEST_F(RouteMapModelTest, TheEditableMapAddsByToolAndItsPreviewPinMovesOnlyTheSearchResult)
{
    const Uuid id = addRoute(Track{}, true);
    open(id);
    auto& editor = screen->routeModel();
    // An editable route without any point opens with the route tool already chosen, and the hint
    // asks for the first point.
    EXPECT_EQ(screen->tool(), ParcoursTool::route);
    EXPECT_EQ(map->hintOverlay(), RouteMapModel::HintOverlay::firstPoint);

    screen->setTool(ParcoursTool::select);
    EXPECT_FALSE(map->hasClickAction());
    // With the select tool a click must be ignored by the handler itself, even if the map view
    // passes one on.
    map->mapClicked({45.0, 6.0});
    EXPECT_TRUE(editor.waypoints().empty());
    screen->setTool(ParcoursTool::route);
    map->mapClicked({45.0, 6.0});
    map->mapClicked({45.02, 6.0});
    ASSERT_EQ(editor.waypoints().size(), 2u);
    EXPECT_EQ(editor.waypoints()[1].role, Role::shaping);
    EXPECT_EQ(map->hintOverlay(), RouteMapModel::HintOverlay::none);
    // Two waypoints are enough for one live stage, although none is stored.
    EXPECT_EQ(map->mapStages().size(), 1u);
    EXPECT_EQ(map->mapHeightMin(), 200);

    // A place found, its pin dragged: the result moves, the route does not.
    places->setSearchFocused(true);
    places->typeQuery(QStringLiteral("Refuge"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !places->placeSearch().suggestions().empty(); }, 10000));
    places->resolveFirstSuggestion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->searchResult().has_value(); }, 10000));
    // A copy, not a reference, so the comparison after the drag sees any change to the route.
    const auto before = editor.waypoints();
    const auto pins = places->searchPreviewMarkers();
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].id, RouteMapSearchModel::searchPreviewMarkerId());
    EXPECT_TRUE(pins[0].isPreview);
    // The pin is not one of the route's waypoints, so its index is -1. Its identifier is fixed,
    // which lets the map recognise it in a drag.
    EXPECT_EQ(pins[0].index, -1);
    EXPECT_EQ(map->markers().back().id, RouteMapSearchModel::searchPreviewMarkerId());
    // The full-screen map shows the same markers without the pin.
    const auto full = map->fullscreenMarkers();
    EXPECT_EQ(full.size(), map->markers().size() - 1);
    EXPECT_TRUE(std::none_of(full.begin(), full.end(), [](const WaypointMarker& m) { return m.isPreview; }));
    // The pin's identifier sends this move to the search model. The found place gets the new
    // coordinate and keeps its name.
    map->waypointMoved(RouteMapSearchModel::searchPreviewMarkerId(), {45.01, 6.01});
    EXPECT_EQ(editor.waypoints(), before);
    EXPECT_EQ(places->searchResult()->name, "Refuge 1");
    EXPECT_DOUBLE_EQ(places->searchResult()->coordinate.latitude, 45.01);

    // With the select tool the place becomes a named point of interest at the dragged place.
    screen->setTool(ParcoursTool::select);
    places->addSearchResultWaypoint();
    ASSERT_EQ(editor.waypoints().size(), 3u);
    // Found by name, because the place in the list where the waypoint is inserted is not part of
    // what this test fixes.
    const auto added = std::find_if(editor.waypoints().begin(), editor.waypoints().end(),
                                    [](const auto& w) { return w.name == "Refuge 1"; });
    ASSERT_NE(added, editor.waypoints().end());
    EXPECT_EQ(added->role, Role::poi);
    EXPECT_DOUBLE_EQ(added->latitude, 45.01);
    EXPECT_FALSE(places->searchResult());
    EXPECT_TRUE(places->placeSearch().query().isEmpty());
    EXPECT_TRUE(places->placeSearch().suggestions().empty());
}

TEST_F(RouteMapModelTest, ThePlaceSearchListsEightResolvesTheFirstOnReturnAndClears)
{
    // More places than the list shows: the search keeps all 12, and the popover is limited to the
    // first 8.
    photon.count = 12;
    const Uuid id = addRoute(Track{}, true);
    open(id);
    QSignalSpy regions(places.get(), &RouteMapSearchModel::regionRequested);

    // Return with no suggestion does nothing.
    places->resolveFirstSuggestion();
    ASSERT_TRUE(test::quiesce());
    EXPECT_FALSE(places->searchResult());

    places->typeQuery(QStringLiteral("Col"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->placeSearch().suggestions().size() == 12; }, 10000));
    EXPECT_FALSE(places->showsSuggestions()); // not while the field has no focus
    places->setSearchFocused(true);
    EXPECT_TRUE(places->showsSuggestions());
    const auto shown = places->shownSuggestions();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0].title, "Col 1");
    EXPECT_EQ(shown[7].title, "Col 8");
    // The server gives a city only to every other place, starting with the first, so the second
    // suggestion has an empty subtitle.
    EXPECT_EQ(shown[0].subtitle, "Chamonix");
    EXPECT_TRUE(shown[1].subtitle.empty());

    places->resolveFirstSuggestion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->searchResult().has_value(); }, 10000));
    EXPECT_EQ(places->searchResult()->name, "Col 1");
    EXPECT_DOUBLE_EQ(places->searchResult()->coordinate.latitude, 45.9);
    // Resolving puts the place's name into the field, closes the suggestions and takes the focus
    // away, so the popover does not open again over the result.
    EXPECT_EQ(places->placeSearch().query(), QStringLiteral("Col 1"));
    EXPECT_TRUE(places->placeSearch().suggestions().empty());
    EXPECT_FALSE(places->searchFocused());
    EXPECT_EQ(map->hintOverlay(), RouteMapModel::HintOverlay::searchResult);
    // No map view in this test: the map is not asked to move.
    EXPECT_EQ(regions.count(), 0);

    // Dismissed: the banner goes, the text stays; cleared: everything goes.
    places->dismissSearchResult();
    EXPECT_FALSE(places->searchResult());
    EXPECT_EQ(places->placeSearch().query(), QStringLiteral("Col 1"));
    EXPECT_EQ(map->hintOverlay(), RouteMapModel::HintOverlay::firstPoint);
    // Typing is needed again here, because resolving the first place emptied the suggestions and
    // there would be nothing to resolve.
    places->typeQuery(QStringLiteral("Lac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !places->placeSearch().suggestions().empty(); }, 10000));
    places->resolveFirstSuggestion();
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->searchResult().has_value(); }, 10000));
    places->clearPlaceSearch();
    EXPECT_FALSE(places->searchResult());
    EXPECT_TRUE(places->placeSearch().query().isEmpty());
    EXPECT_TRUE(places->placeSearch().suggestions().empty());
}

// A search the service cannot answer says so in the popover, in place of
// suggestions, until an answer comes; a field without the focus says nothing.
TEST_F(RouteMapModelTest, ThePlaceSearchSaysWhenItsServiceCannotBeReached)
{
    const Uuid id = addRoute(Track{}, true);
    open(id);
    // Must be set before the text is typed, since the query leaves about 10 ms later.
    photon.down = true;
    places->setSearchFocused(true);
    places->typeQuery(QStringLiteral("Col"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return places->placeSearch().failed(); }, 10000));
    EXPECT_FALSE(places->showsSuggestions());
    EXPECT_TRUE(places->unavailableText().contains(QStringLiteral("n'a pas pu être jointe")));
    EXPECT_TRUE(places->unavailableText().contains(QStringLiteral("connexion au réseau")));
    // Only the text depends on the focus. The failure itself is remembered, so the sentence would
    // be back once the field has the focus again.
    places->setSearchFocused(false);
    EXPECT_TRUE(places->unavailableText().isEmpty());
    places->setSearchFocused(true);

    // The network back, the next text gets its places and the sentence goes.
    photon.down = false;
    // A different text, so that a new query is sent. Its answer clears the failure and the
    // suggestions take the sentence's place.
    places->typeQuery(QStringLiteral("Col d"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !places->placeSearch().suggestions().empty(); }, 10000));
    EXPECT_FALSE(places->placeSearch().failed());
    EXPECT_TRUE(places->unavailableText().isEmpty());
    EXPECT_TRUE(places->showsSuggestions());
}

// The search's result is the map's too: every change of it is announced by the
// map (its pin among the markers, its banner in the hint) as well as by the search.
TEST_F(RouteMapModelTest, EveryChangeOfTheSearchResultReachesTheMapsMarkersAndOverlays)
{
    const Uuid id = addRoute(Track{}, true);
    open(id);
    QSignalSpy mapChanges(map.get(), &RouteMapModel::mapChanged);
    QSignalSpy overlayChanges(map.get(), &RouteMapModel::overlaysChanged);
    QSignalSpy searchChanges(places.get(), &RouteMapSearchModel::searchChanged);
    const auto forget = [&] {
        mapChanges.clear();
        overlayChanges.clear();
        searchChanges.clear();
    };
    // Typing and the arrival of suggestions emit signals too. They are forgotten just before the
    // first suggestion is resolved, so the counts checked afterwards come from the result alone.
    const auto resolve = [&] {
        places->typeQuery(QStringLiteral("Refuge"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !places->placeSearch().suggestions().empty(); }, 10000));
        forget();
        places->resolveFirstSuggestion();
        ASSERT_TRUE(QTest::qWaitFor([&] { return places->searchResult().has_value(); }, 10000));
    };
    const Uuid pin = RouteMapSearchModel::searchPreviewMarkerId();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool pinShown;
    };
    // The steps build on each other. Dismissing and clearing leave no result, so the place has to
    // be resolved again before the next step can act on it.
    const Step steps[] = {
        {"resolved", resolve, true},
        {"pin dragged", [&] { map->waypointMoved(pin, {45.01, 6.01}); }, true},
        {"dismissed", [&] { places->dismissSearchResult(); }, false},
        {"resolved again", resolve, true},
        {"cleared", [&] { places->clearPlaceSearch(); }, false},
        {"resolved once more", resolve, true},
        {"added", [&] { places->addSearchResultWaypoint(); }, false},
    };
    for (const Step& step : steps) {
        forget();
        step.act();
        // At least one signal is required, not an exact number: the models may announce a change
        // more than once, but must not miss it.
        EXPECT_GE(mapChanges.count(), 1) << step.what;
        EXPECT_GE(overlayChanges.count(), 1) << step.what;
        EXPECT_GE(searchChanges.count(), 1) << step.what;
        const auto markers = map->markers();
        // The pin is the last marker, after those of the route. The empty check comes first
        // because an empty list has no last element.
        EXPECT_EQ(!markers.empty() && markers.back().id == pin, step.pinShown) << step.what;
        EXPECT_EQ(map->hintOverlay() == RouteMapModel::HintOverlay::searchResult, step.pinShown) << step.what;
    }
    // The dragged pin kept its name; the added place is the route's first point.
    ASSERT_EQ(screen->routeModel().waypoints().size(), 1u);
    EXPECT_EQ(screen->routeModel().waypoints()[0].name, "Refuge 1");
}

TEST_F(RouteMapModelTest, TappingAWaypointSelectsItAndTheStageItEndsOrContains)
{
    const Track track = test::northTrack(40);
    const Uuid id = addRoute(track, true);
    const auto start = test::waypoint(track[0].latitude, 6);
    const auto middle = test::waypoint(track[10].latitude, 6);
    const auto stop = test::waypoint(track[20].latitude, 6, Role::stageStop);
    const auto end = test::waypoint(track[39].latitude, 6);
    setWaypoints(id, {start, middle, stop, end});
    // The stage indices match the waypoints' places on the track: the stop lies on point 20, where
    // the first stage ends and the second begins. The middle waypoint at 10 is therefore inside
    // the first stage.
    auto first = test::stageOf(id, 0, 0, 20);
    // Links the first stage to the waypoint that ends it. The second stage has no such link, and
    // the arrival has to lead to it as the route's last point.
    first.stopWaypointId = stop.id;
    const auto second = test::stageOf(id, 1, 20, 39);
    hub.repository().replaceStages(id, {first, second});
    open(id);
    ASSERT_EQ(screen->stagesModel().stages().size(), 2u);

    // No stage inspected: a plain waypoint is selected and highlighted only.
    map->waypointTapped(middle.id);
    // The tap takes effect through the event loop, so the result is waited for instead of being
    // read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->highlightedWaypointId() == middle.id; }, 5000));
    EXPECT_EQ(screen->routeModel().selectedWaypointId(), middle.id);
    EXPECT_FALSE(navigation.selectedStageId());
    // The stop ends the first stage, the arrival the last one.
    map->waypointTapped(stop.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation.selectedStageId() == first.id; }, 5000));
    EXPECT_TRUE(navigation.showStageInspector());
    map->waypointTapped(end.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation.selectedStageId() == second.id; }, 5000));
    // While a stage is inspected, a plain waypoint selects the stage that contains it.
    map->waypointTapped(middle.id);
    // The second stage was inspected just before, so the change back to the first one comes from
    // this tap: point 10 lies between 0 and 20.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigation.selectedStageId() == first.id; }, 5000));
}

// A walk over three days kept as a route: the locked map draws its parts as
// lines of their own, those of its geometry.
TEST_F(RouteMapModelTest, TheLockedMapDrawsARecordingsPartsAsLinesOfTheirOwn)
{
    const ParsedTrack walk =
        GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx");
    // Part starts list only the later parts, as the first one begins at point 0. Two starts
    // therefore mean three parts and three lines.
    ASSERT_EQ(walk.partStarts.size(), 2u);
    // The payload is filled by hand because the part starts have to go into both the statistics
    // and the encoded track, and addRoute takes only the points.
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Trois jours";
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
    p.startDate = dateFromSeconds(1.7e9);
    p.endDate = p.startDate;
    p.stats = ActivityStatsCalculator::compute(walk.points, walk.partStarts, {});
    p.trackData = TrackPointCodec::encode(walk.points, walk.partStarts);
    p.isCourse = true;
    hub.repository().createActivity(p);
    open(p.id);
    const auto lines = map->lines();
    EXPECT_EQ(lines, TrackGeometry(walk.points, walk.partStarts).lines());
    ASSERT_EQ(lines.size(), 3u);
    // Each line after the first begins at the index of its part's start, so no line is drawn
    // across the gap between two parts.
    EXPECT_EQ(lines[1].first, walk.partStarts[0]);
    EXPECT_EQ(lines[2].first, walk.partStarts[1]);
}

} // namespace
} // namespace corvel
