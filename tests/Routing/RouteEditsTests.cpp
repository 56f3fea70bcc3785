// The route editor's commands over its plain state: which waypoints change,
// which legs become unrouted, which keep their paths, and the undo names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Routing/RouteEdits.h"
#include "tests/Routing/GeodesicPoints.h"
#include "tests/support/CoordinatePrint.h"

namespace corvel {

namespace {

using test::northOf;

using Role = RouteWaypoint::Role;
namespace E = RouteEdits;

// A fresh random id each time keeps waypoints apart even when they share a position; the commands
// find them by id.
RouteWaypoint editWaypoint(double latitude, double longitude, Role role = Role::shaping,
                 std::optional<std::string> name = std::nullopt)
{
    return RouteWaypoint{Uuid::random(), latitude, longitude, std::move(name), role};
}

// The bend lies 0.001° east, about 79 m at 45°N. A point put on this path therefore differs from
// one put on the straight line between the two waypoints.
std::vector<Coordinate> path(double fromLat, double toLat)
{
    // A routed leg along 6°E that bends east half-way.
    return {{fromLat, 6.0}, {(fromLat + toLat) / 2, 6.001}, {toLat, 6.0}};
}

/// Four waypoints north along 6°E, every leg routed.
RouteEditState fourRouted()
{
    // The waypoints lie at 45.00, 45.01, 45.02 and 45.03. Leg i joins waypoints i and i + 1, so
    // there is one leg fewer than there are waypoints.
    RouteEditState s;
    for (int i = 0; i < 4; ++i)
        s.waypoints.push_back(editWaypoint(45.0 + 0.01 * i, 6.0));
    for (int i = 0; i < 3; ++i)
        s.segments.push_back(path(45.0 + 0.01 * i, 45.01 + 0.01 * i));
    return s;
}

Coordinate at(const RouteWaypoint& w) { return {w.latitude, w.longitude}; }

// Judges two positions by ground distance instead of by a map: strictly less than 40 m apart is
// the same place. The snapping tests drop at 39 m and 41 m to fall on either side.
const E::SamePlace noMap = [](Coordinate a, Coordinate b) { return geodesicDistance(a, b) < 40; };

TEST(RouteEdits, AddingToAnEmptyRouteKeepsTheClick)
{
    RouteEditState s;
    const Uuid first = Uuid::random();
    // The caller supplies the id of the new waypoint, so the test can look it up and compare the
    // selection with it.
    auto edit = E::addWaypoint(s, Role::shaping, std::nullopt, {45.1, 6.1}, first);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->undoName, std::string(E::addName));
    EXPECT_EQ(edit->state.waypoints.size(), 1u);
    EXPECT_TRUE(edit->state.segments.empty());
    EXPECT_EQ(edit->state.selected, first);

    edit = E::addWaypoint(edit->state, Role::poi, "Refuge", {45.2, 6.2}, Uuid::random());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->state.waypoints.size(), 2u);
    // RouteLegs(1) is one leg without a path: the second waypoint creates the leg but does not
    // route it.
    EXPECT_EQ(edit->state.segments, RouteLegs(1));
    EXPECT_EQ(at(edit->state.waypoints[1]), (Coordinate{45.2, 6.2}));
    EXPECT_EQ(edit->state.waypoints[1].name, "Refuge");
}

struct AddCase {
    const char* what;
    Role role;
    Coordinate click;
    // Index of the new waypoint in the list after the edit.
    std::size_t position;
    std::optional<Coordinate> placed; ///< none: the click itself
    // One flag per leg after the edit, four for five waypoints.
    std::vector<bool> routedAfter;
};

TEST(RouteEdits, AddingSplitsOrExtendsTheRoute)
{
    // A click at 45.015 falls on the leg from 45.01 to 45.02. The new waypoint takes index 2 and
    // that leg becomes two unrouted ones, hence true, false, false, true. A click past an end adds
    // a single unrouted leg and leaves the three others. Of the roles tried near the leg, only
    // shaping moves the point onto the path.
    const std::vector<AddCase> cases{
        {"a shaping point near a leg's middle goes onto its path", Role::shaping, {45.015, 6.002}, 2,
         Coordinate{45.015, 6.001}, {true, false, false, true}},
        {"a poi near a leg keeps the click", Role::poi, {45.015, 6.002}, 2, std::nullopt, {true, false, false, true}},
        {"a stage stop near a leg keeps the click", Role::stageStop, {45.015, 6.002}, 2, std::nullopt,
         {true, false, false, true}},
        {"beyond the arrival, a shaping point keeps the click and extends the route", Role::shaping, {45.05, 6.0},
         4, std::nullopt, {true, true, true, false}},
        {"beyond the arrival, a poi keeps the click", Role::poi, {45.05, 6.0}, 4, std::nullopt,
         {true, true, true, false}},
        {"before the departure: first, at the click, with an unrouted first leg", Role::shaping, {44.99, 6.0}, 0,
         std::nullopt, {false, true, true, true}},
    };
    for (const auto& c : cases) {
        const RouteEditState before = fourRouted();
        const Uuid id = Uuid::random();
        // The reach is left at its default here; the next test passes it.
        const auto edit = E::addWaypoint(before, c.role, std::nullopt, c.click, id);
        ASSERT_TRUE(edit) << c.what;
        const auto& s = edit->state;
        ASSERT_EQ(s.waypoints.size(), 5u) << c.what;
        ASSERT_EQ(s.segments.size(), 4u) << c.what;
        EXPECT_EQ(s.waypoints[c.position].id, id) << c.what;
        const Coordinate placed = at(s.waypoints[c.position]);
        const Coordinate expected = c.placed.value_or(c.click);
        // The placed point may come out of a projection, so it is compared within 1e-9 degrees,
        // about a tenth of a millimetre.
        EXPECT_NEAR(placed.latitude, expected.latitude, 1e-9) << c.what;
        EXPECT_NEAR(placed.longitude, expected.longitude, 1e-9) << c.what;
        std::vector<bool> routed;
        for (const auto& leg : s.segments)
            routed.push_back(leg.has_value());
        EXPECT_EQ(routed, c.routedAfter) << c.what;
        // Legs that stay routed keep their paths.
        for (const auto& leg : s.segments) {
            if (leg) {
                EXPECT_NE(std::find(before.segments.begin(), before.segments.end(), leg), before.segments.end())
                    << c.what;
            }
        }
        EXPECT_EQ(s.selected, id) << c.what;
    }
}

TEST(RouteEdits, AClickFarBesideAnEndIsANewEndAndOneBesideALegShapesIt)
{
    // 12 screen points at zoom 14 and 45°N: about 81 m.
    const double reach = 81;
    // On a Web Mercator map with tiles of 256 points, one point at zoom 14 covers 156543 m × cos
    // 45° / 2^14, about 6.76 m, and twelve cover 81 m. Two zoom levels further in, the same twelve
    // points cover a quarter of that, about 20 m.
    const struct {
        const char* what;
        Coordinate click;
        // Ground distance in metres, or none when the scale of the map is unknown.
        std::optional<double> reach;
        std::size_t position;
        bool snapped; ///< onto the line, else at the click
        std::vector<bool> routedAfter;
    } cases[] = {
        {"300 m beside the end of the last leg: a new arrival", {45.029, 6.0038}, reach, 4, false,
         {true, true, true, false}},
        {"300 m beside the departure: a new departure", {45.001, 5.9962}, reach, 0, false, {false, true, true, true}},
        {"straight past the arrival: a new arrival", {45.034, 6.0}, reach, 4, false, {true, true, true, false}},
        {"40 m beside a leg: it shapes that leg", {45.015, 6.0015}, reach, 2, true, {true, false, false, true}},
        // 12 screen points at zoom 16: about 20 m.
        {"55 m east of the first leg's middle, beyond the reach: it shapes that leg", {45.005, 6.0017}, 20, 1, true,
         {false, false, true, true}},
        {"55 m west of the first leg's middle, beyond the reach: it shapes that leg", {45.005, 6.0003}, 20, 1, true,
         {false, false, true, true}},
        {"55 m beside the last leg's middle, beyond the reach: it shapes that leg", {45.025, 6.0017}, 20, 3, true,
         {true, true, false, false}},
        {"no scale known: the nearest leg takes it", {45.029, 6.0038}, std::nullopt, 3, true,
         {true, true, false, false}},
    };
    // The first and last cases share one click. With a reach of 81 m it becomes a new arrival at
    // index 4; without a reach it goes onto the last leg, at index 3. The clicks 55 m from a leg's
    // middle show that being beyond the reach is not enough to make a new end. They lie on both
    // sides of the bend, since the western one falls between the path and the straight line.
    for (const auto& c : cases) {
        const RouteEditState before = fourRouted();
        const Uuid id = Uuid::random();
        const auto edit = E::addWaypoint(before, Role::shaping, std::nullopt, c.click, id, c.reach);
        ASSERT_TRUE(edit) << c.what;
        const auto& s = edit->state;
        ASSERT_EQ(s.waypoints.size(), 5u) << c.what;
        EXPECT_EQ(s.waypoints[c.position].id, id) << c.what;
        // A point left at the click must match it exactly, hence the comparison with zero. The
        // snapped cases start tens of metres from the line, so one metre is enough to tell them
        // apart.
        const double offClick = geodesicDistance(at(s.waypoints[c.position]), c.click);
        if (c.snapped)
            EXPECT_GT(offClick, 1.0) << c.what;
        else
            EXPECT_EQ(offClick, 0.0) << c.what;
        std::vector<bool> routed;
        for (const auto& leg : s.segments)
            routed.push_back(leg.has_value());
        EXPECT_EQ(routed, c.routedAfter) << c.what;
    }
}

TEST(RouteEdits, ClicksBeyondTheArrivalExtendTheRoute)
{
    // Click A and B (their leg routed), then C and D further on, C's leg still unrouted when D comes.
    const std::vector<Coordinate> clicks{{45.0, 6.0}, {45.01, 6.0}, {45.02, 6.0}, {45.03, 6.001}};
    RouteEditState s;
    for (const Coordinate& click : clicks) {
        auto edit = E::addWaypoint(s, Role::shaping, std::nullopt, click, Uuid::random());
        ASSERT_TRUE(edit);
        s = std::move(edit->state);
        // Plays the part of the router for the first leg. The later legs are left without a path,
        // so the last click has to be placed next to an unrouted leg.
        if (s.waypoints.size() == 2)
            s.segments[0] = path(45.0, 45.01);
    }
    ASSERT_EQ(s.waypoints.size(), clicks.size());
    ASSERT_EQ(s.segments.size(), clicks.size() - 1);
    // The comparison is exact: none of the clicks may be pulled onto an existing leg.
    for (std::size_t i = 0; i < clicks.size(); ++i)
        EXPECT_EQ(at(s.waypoints[i]), clicks[i]) << i;
    EXPECT_TRUE(s.segments[0]);
    EXPECT_FALSE(s.segments[1]);
    EXPECT_FALSE(s.segments[2]);
}

TEST(RouteEdits, MovingAnEndSnapsOntoTheOtherEnd)
{
    RouteEditState s = fourRouted();
    // Moves the arrival to about 240 m from the departure, well outside the snapping distance. The
    // legs still hold their old paths, which does no harm as the checks look only at whether a leg
    // is routed.
    s.waypoints.back().latitude = 45.0005;
    s.waypoints.back().longitude = 6.003;
    const Coordinate first = at(s.waypoints.front());

    // 39 m from the departure: exactly on it.
    auto edit = E::moveWaypoint(s, s.waypoints.back().id, northOf(first, 39), noMap);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->undoName, std::string(E::moveName));
    // Exact equality shows that the end takes the other end's coordinate itself and not one close
    // to it.
    EXPECT_EQ(at(edit->state.waypoints.back()), first);
    // Moving an end unroutes the one leg that touches it.
    EXPECT_TRUE(edit->state.segments[0] && edit->state.segments[1]);
    EXPECT_FALSE(edit->state.segments[2]);

    // 41 m away: where it was dropped.
    edit = E::moveWaypoint(s, s.waypoints.back().id, northOf(first, 41), noMap);
    // northOf gives the same result for the same arguments, so the drop can be computed again and
    // compared exactly.
    EXPECT_EQ(at(edit->state.waypoints.back()), northOf(first, 41));

    // The departure dragged onto the arrival snaps too.
    edit = E::moveWaypoint(s, s.waypoints.front().id, northOf(at(s.waypoints.back()), 10), noMap);
    // The distance is measured to the arrival this time, and the first leg is the one that loses
    // its path.
    EXPECT_EQ(at(edit->state.waypoints.front()), at(s.waypoints.back()));
    EXPECT_FALSE(edit->state.segments[0]);
    EXPECT_TRUE(edit->state.segments[1]);

    // With two waypoints nothing snaps.
    RouteEditState two;
    // The drop at 5 m is well within the 40 m of noMap, so it is the number of waypoints that
    // prevents the snap. Snapping would leave both ends of the only leg in one place.
    two.waypoints = {editWaypoint(45.0, 6.0), editWaypoint(45.01, 6.0)};
    two.segments = {path(45.0, 45.01)};
    edit = E::moveWaypoint(two, two.waypoints.back().id, northOf(at(two.waypoints.front()), 5), noMap);
    EXPECT_EQ(at(edit->state.waypoints.back()), northOf(at(two.waypoints.front()), 5));
}

TEST(RouteEdits, MovingFarDropsTheName)
{
    RouteEditState s = fourRouted();
    s.waypoints[1].name = "Col de la Croix";
    const Coordinate from = at(s.waypoints[1]);
    // The last argument asks for the farthest point still short of 400 m, where the name must
    // survive. The move to 401 m further down is the other side of the limit.
    auto edit = E::moveWaypoint(s, s.waypoints[1].id, northOf(from, 400, true), noMap);
    EXPECT_EQ(edit->state.waypoints[1].name, "Col de la Croix");
    // An inner waypoint touches two legs, and both need a new path.
    EXPECT_FALSE(edit->state.segments[0]);
    EXPECT_FALSE(edit->state.segments[1]);
    EXPECT_TRUE(edit->state.segments[2]);
    // Starts again from s, which the first move left unchanged, so the distance is counted from
    // the original place.
    edit = E::moveWaypoint(s, s.waypoints[1].id, northOf(from, 401), noMap);
    EXPECT_FALSE(edit->state.waypoints[1].name);
}

TEST(RouteEdits, DeletingJoinsOrDropsLegs)
{
    const RouteEditState s = fourRouted();
    auto edit = E::deleteWaypoint(s, s.waypoints[1].id);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->undoName, std::string(E::deleteName));
    EXPECT_EQ(edit->state.waypoints.size(), 3u);
    // Removing waypoint 1 merges legs 0 and 1 into one leg without a path, since neither old path
    // joins waypoints 0 and 2. Leg 2 moves down one index with its path intact.
    EXPECT_EQ(edit->state.segments, (RouteLegs{std::nullopt, s.segments[2]}));

    RouteEditState selected = s;
    selected.selected = s.waypoints[0].id;
    edit = E::deleteWaypoint(selected, s.waypoints[0].id);
    // At an end there is nothing to join: the end's own leg goes and the others stay routed.
    EXPECT_EQ(edit->state.segments, (RouteLegs{s.segments[1], s.segments[2]}));
    // The selection pointed at the deleted waypoint, so it is cleared.
    EXPECT_FALSE(edit->state.selected);
    edit = E::deleteWaypoint(s, s.waypoints[3].id);
    EXPECT_EQ(edit->state.segments, (RouteLegs{s.segments[0], s.segments[1]}));

    RouteEditState one;
    one.waypoints = {editWaypoint(45, 6)};
    // The last remaining waypoint cannot be deleted this way; the command returns none.
    EXPECT_FALSE(E::deleteWaypoint(one, one.waypoints[0].id));
}

TEST(RouteEdits, DepartureArrivalAndRoles)
{
    RouteEditState s = fourRouted();
    // A poi in first place lets the role change be tested apart from the move.
    s.waypoints[0].role = Role::poi;
    // Already first: only the role, under its own name; the legs stay.
    auto edit = E::setDeparture(s, s.waypoints[0].id);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->undoName, std::string(E::roleName));
    EXPECT_EQ(edit->state.waypoints[0].role, Role::shaping);
    EXPECT_EQ(edit->state.segments, s.segments);
    // Already first and shaping: nothing at all.
    EXPECT_FALSE(E::setDeparture(edit->state, s.waypoints[0].id));

    s.waypoints[2].role = Role::stageStop;
    edit = E::setArrival(s, s.waypoints[2].id);
    EXPECT_EQ(edit->undoName, std::string(E::arrivalName));
    // The order becomes 0, 1, 3, 2. All three legs lose their paths, even the one that still joins
    // 0 and 1, and the new arrival gives up its stage stop role and becomes selected.
    EXPECT_EQ(edit->state.waypoints.back().id, s.waypoints[2].id);
    EXPECT_EQ(edit->state.waypoints.back().role, Role::shaping);
    EXPECT_EQ(edit->state.selected, s.waypoints[2].id);
    EXPECT_EQ(edit->state.segments, RouteLegs(3));
    edit = E::setDeparture(s, s.waypoints[3].id);
    EXPECT_EQ(edit->undoName, std::string(E::departureName));
    EXPECT_EQ(edit->state.waypoints.front().id, s.waypoints[3].id);

    // Setting the role a waypoint already has is no edit, so no undo step can come from it.
    EXPECT_FALSE(E::setRole(s, Role::stageStop, s.waypoints[2].id));
    edit = E::setRole(s, Role::poi, s.waypoints[2].id);
    EXPECT_EQ(edit->state.waypoints[2].role, Role::poi);
    // A role does not affect the path, so the legs stay as they were.
    EXPECT_EQ(edit->state.segments, s.segments);
}

TEST(RouteEdits, RenamingTrimsNothingButBlanksOnly)
{
    RouteEditState s = fourRouted();
    s.waypoints[1].name = "Lac Blanc";
    auto edit = E::renameWaypoint(s, "  \t ", s.waypoints[1].id);
    ASSERT_TRUE(edit);
    // The edit carries no undo name although the state did change, so a caller cannot take a
    // missing name to mean that nothing happened.
    EXPECT_FALSE(edit->undoName);
    EXPECT_FALSE(edit->state.waypoints[1].name);
    edit = E::renameWaypoint(s, " Refuge du Goûter ", s.waypoints[1].id);
    // Text with something besides blanks is stored as given, outer spaces included.
    EXPECT_EQ(edit->state.waypoints[1].name, " Refuge du Goûter ");
    // A line break is not a blank.
    edit = E::renameWaypoint(s, "\n", s.waypoints[1].id);
    EXPECT_EQ(edit->state.waypoints[1].name, "\n");
}

TEST(RouteEdits, ReorderFollowsTheListMoveRule)
{
    const RouteEditState s = fourRouted();
    // Turns the result back into indexes of the original list by matching ids, which makes the
    // expected orders readable.
    const auto order = [&](const RouteEdit& e) {
        std::vector<int> out;
        for (const auto& w : e.state.waypoints)
            out.push_back(static_cast<int>(std::find_if(s.waypoints.begin(), s.waypoints.end(),
                                                        [&](const RouteWaypoint& x) { return x.id == w.id; })
                                           - s.waypoints.begin()));
        return out;
    };
    // The target counts positions in the list before the move. Moving 0 to 3 puts it ahead of the
    // old waypoint 3, giving 1, 2, 0, 3, and a target of 4 means the end. Several moved waypoints
    // keep their own order.
    EXPECT_EQ(order(*E::reorderWaypoints(s, {0}, 3)), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(order(*E::reorderWaypoints(s, {1, 2}, 0)), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(order(*E::reorderWaypoints(s, {0, 2}, 4)), (std::vector<int>{1, 3, 0, 2}));
    const auto edit = E::reorderWaypoints(s, {3}, 1);
    EXPECT_EQ(edit->undoName, std::string(E::reorderName));
    // Reordering drops the paths of all legs without looking for pairs that stayed together.
    EXPECT_EQ(edit->state.segments, RouteLegs(3));
}

TEST(RouteEdits, ClosingTheLoopFromTwentyMetres)
{
    RouteEditState s = fourRouted();
    const Coordinate first = at(s.waypoints.front());
    // At 19 m the ends already count as closed, so there is no loop left to close.
    s.waypoints.back().latitude = northOf(first, 19).latitude;
    s.waypoints.back().longitude = first.longitude;
    EXPECT_FALSE(E::closeLoop(s, Uuid::random()));

    // northOf returns a point at 20 m or just beyond, the nearest testable place to the limit on
    // the side where closing is allowed.
    s.waypoints.back().latitude = northOf(first, 20).latitude;
    const Uuid id = Uuid::random();
    const auto edit = E::closeLoop(s, id);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->undoName, std::string(E::closeLoopName));
    const auto& w = edit->state.waypoints;
    ASSERT_EQ(w.size(), 5u);
    // The closing waypoint repeats the departure's coordinate exactly but has its own id, no name
    // and the shaping role.
    EXPECT_EQ(w.back(), (RouteWaypoint{id, first.latitude, first.longitude, std::nullopt, Role::shaping}));
    EXPECT_EQ(edit->state.segments.size(), 4u);
    // Closing appends one unrouted leg from the old arrival to the new one; the earlier legs keep
    // their paths.
    EXPECT_FALSE(edit->state.segments.back());
    EXPECT_TRUE(edit->state.segments[2]);
    EXPECT_EQ(edit->state.selected, id);
}

TEST(RouteEdits, UnknownIdentifiersChangeNothing)
{
    // Each command answers none for a target it cannot find. For reordering that is an index, and
    // 7 lies outside the four waypoints.
    const RouteEditState s = fourRouted();
    const Uuid stranger = Uuid::random();
    EXPECT_FALSE(E::moveWaypoint(s, stranger, {45, 6}, noMap));
    EXPECT_FALSE(E::deleteWaypoint(s, stranger));
    EXPECT_FALSE(E::setRole(s, Role::poi, stranger));
    EXPECT_FALSE(E::renameWaypoint(s, "Nom", stranger));
    EXPECT_FALSE(E::setDeparture(s, stranger));
    EXPECT_FALSE(E::setArrival(s, stranger));
    EXPECT_FALSE(E::reorderWaypoints(s, {7}, 0));
}

TEST(RouteEdits, InvalidatingUnroutesEveryLeg)
{
    // This command returns a plain edit, not an optional one, so it has a result even for an empty
    // route. It has no undo name.
    const auto edit = E::invalidateAllLegs(fourRouted());
    EXPECT_FALSE(edit.undoName);
    EXPECT_EQ(edit.state.segments, RouteLegs(3));
    // Without waypoints there are no legs, and none are made up.
    EXPECT_TRUE(E::invalidateAllLegs(RouteEditState{}).state.segments.empty());
}

} // namespace
} // namespace corvel
