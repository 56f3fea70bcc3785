// The route editor's derived geometry: legs cut out of a stored track, the
// route polyline, stage numbers and labels, the loop test, and where a click
// inserts a waypoint.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "tests/Routing/GeodesicPoints.h"
#include "tests/support/CoordinatePrint.h"

namespace corvel {

namespace {

using Role = RouteWaypoint::Role;
namespace G = RouteGeometry;

// Each call draws a new random id, so a test that checks a map keyed by id has to read the id back
// from the waypoint it built. The role defaults to shaping, the one most cases need.
RouteWaypoint wp(double latitude, double longitude, Role role = Role::shaping)
{
    return RouteWaypoint{Uuid::random(), latitude, longitude, std::nullopt, role};
}

/// A straight track north from 45°N 6°E, one point every 0.001°.
std::vector<Coordinate> northTrack(int points)
{
    std::vector<Coordinate> track;
    for (int j = 0; j < points; ++j)
        track.push_back({45.0 + 0.001 * j, 6.0});
    return track;
}

/// The first and last track index of each leg (−1, −1 for an absent leg).
std::vector<std::pair<int, int>> spans(const RouteLegs& legs, const std::vector<Coordinate>& track)
{
    // Turns legs back into index pairs so that a table can state what it expects as numbers. An
    // absent leg still takes a place, which keeps the pairs aligned with the gaps between
    // waypoints.
    std::vector<std::pair<int, int>> out;
    for (const auto& leg : legs) {
        if (!leg) {
            out.emplace_back(-1, -1);
            continue;
        }
        // The start is the first track point equal to the leg's front, so a leg that starts on a
        // coordinate already seen earlier in the track would be reported at that earlier index.
        // The end is counted from the size, not matched: three points from index 2 end at 2 + 3 −
        // 1 = 4.
        const auto first = std::find(track.begin(), track.end(), leg->front()) - track.begin();
        out.emplace_back(static_cast<int>(first), static_cast<int>(first + static_cast<std::ptrdiff_t>(leg->size()) - 1));
    }
    return out;
}

struct LegsCase {
    const char* what;
    std::vector<Coordinate> track;
    std::vector<Coordinate> waypoints;
    std::vector<std::pair<int, int>> expected;
};

TEST(RouteGeometry, LegsFromTrackTable)
{
    // Out and back: index 4 is the far end, 8 is back at the start.
    std::vector<Coordinate> outAndBack;
    for (int j = 0; j <= 4; ++j)
        outAndBack.push_back({45.0 + 0.001 * j, 6.0});
    // The way back is shifted 0.0001° east so that no coordinate repeats and spans can tell index
    // 7 from index 1, both at latitude 45.001.
    for (int j = 3; j >= 0; --j)
        outAndBack.push_back({45.0 + 0.001 * j, 6.0001});
    // Neighbouring legs share their joint, so one pair ends on the index where the next begins.
    // With two waypoints on 45.002 the matches are 0, 2, 2, 5; the second 2 is pushed to 3, which
    // gives the short leg {2, 3}. With two track points and four waypoints, the second waypoint is
    // already pushed to the last index, 1, and no leg can start from there.
    const std::vector<LegsCase> cases{
        {"each waypoint on its own point", northTrack(6), {{45.0, 6.0}, {45.002, 6.0}, {45.005, 6.0}},
         {{0, 2}, {2, 5}}},
        {"the way back matches later points, never earlier ones", outAndBack,
         {{45.0, 6.0}, {45.004, 6.0}, {45.001, 6.0}, {45.0, 6.0}}, {{0, 4}, {4, 7}, {7, 8}}},
        {"a tie goes to the lowest index", {{45.0, 6.0}, {45.001, 6.0}, {45.002, 6.0}, {45.001, 6.0}, {45.004, 6.0}},
         {{45.0, 6.0}, {45.001, 6.0}, {45.004, 6.0}}, {{0, 1}, {1, 4}}},
        {"the ends are forced to the track's ends", northTrack(6), {{45.002, 6.0}, {45.003, 6.0}, {45.003, 6.0}},
         {{0, 3}, {3, 5}}},
        {"two waypoints on one track point give a 2-point leg", northTrack(6),
         {{45.0, 6.0}, {45.002, 6.0}, {45.002, 6.0}, {45.005, 6.0}}, {{0, 2}, {2, 3}, {3, 5}}},
        {"more waypoints than points: legs from the last point are absent", northTrack(2),
         {{45.0, 6.0}, {45.0, 6.0}, {45.001, 6.0}, {45.001, 6.0}}, {{0, 1}, {-1, -1}, {-1, -1}}},
    };
    for (const auto& c : cases) {
        std::vector<RouteWaypoint> waypoints;
        for (const auto& w : c.waypoints)
            waypoints.push_back(wp(w.latitude, w.longitude));
        const auto legs = G::legsFromTrack(c.track, waypoints);
        EXPECT_EQ(spans(legs, c.track), c.expected) << c.what;
    }
}

TEST(RouteGeometry, LegsFromTrackWithoutATrackOrWaypoints)
{
    const std::vector<RouteWaypoint> three{wp(45, 6), wp(45.1, 6), wp(45.2, 6)};
    // A leg needs two track points, so a track of one or none leaves both legs absent but keeps
    // their count. Fewer than two waypoints have no gap between them, and the result is empty.
    EXPECT_EQ(G::legsFromTrack(northTrack(1), three), RouteLegs(2));
    EXPECT_EQ(G::legsFromTrack({}, three), RouteLegs(2));
    EXPECT_TRUE(G::legsFromTrack(northTrack(10), std::vector<RouteWaypoint>{wp(45, 6)}).empty());
    EXPECT_TRUE(G::legsFromTrack(northTrack(10), std::vector<RouteWaypoint>{}).empty());
}

// The index behind the match must give exactly the plain scan's answer.
TEST(RouteGeometry, LegsFromTrackMatchesTheScanOnRandomTracks)
{
    // The fixed seed repeats the same tracks on each run, so a failing round and leg can be found
    // again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-0.0005, 0.0005);
    // One draw in four leaves an axis where it is, so about one step in sixteen moves neither axis
    // and repeats the previous point exactly.
    std::uniform_int_distribution<int> coarse(0, 3);
    for (int round = 0; round < 20; ++round) {
        std::vector<Coordinate> track;
        Coordinate at{45, 6};
        for (int j = 0; j < 3000; ++j) {
            // Coarse steps make equal coordinates, and so ties.
            at.latitude += coarse(random) == 0 ? 0.0 : step(random);
            at.longitude += coarse(random) == 0 ? 0.0 : step(random);
            track.push_back(at);
        }
        std::vector<RouteWaypoint> waypoints;
        for (int i = 0; i < 40; ++i) {
            const auto& c = track[std::uniform_int_distribution<std::size_t>(0, track.size() - 1)(random)];
            // The waypoint lies up to 0.000125° off its track point, and the points are picked in
            // no order. Many waypoints therefore lie behind the previous match, which tests the
            // forward-only search.
            waypoints.push_back(wp(c.latitude + step(random) / 4, c.longitude));
        }
        // The plain scan.
        std::vector<std::size_t> k(waypoints.size());
        // The search for a waypoint starts at the previous match itself, not after it, so two
        // waypoints may share an index until the sweep below separates them.
        std::size_t from = 0;
        for (std::size_t i = 0; i < waypoints.size(); ++i) {
            double best = std::numeric_limits<double>::infinity();
            k[i] = from;
            for (std::size_t j = from; j < track.size(); ++j) {
                const double dLat = track[j].latitude - waypoints[i].latitude;
                const double dLon = track[j].longitude - waypoints[i].longitude;
                // Squared differences in raw degrees, with no scaling of longitude by latitude.
                // The strict comparison keeps the lowest index on a tie.
                if (dLat * dLat + dLon * dLon < best) {
                    best = dLat * dLat + dLon * dLon;
                    k[i] = j;
                }
            }
            from = k[i];
        }
        // The ends are forced only after the scan, so the first waypoint's own match still limits
        // where the later ones may search.
        k.front() = 0;
        k.back() = track.size() - 1;
        // The sweep runs left to right and reads values it has just raised: 2, 2, 3 becomes 2, 3,
        // 3 and then 2, 3, 4. The cap at the last index can leave equal values at the end of the
        // track.
        for (std::size_t i = 0; i + 1 < k.size(); ++i)
            if (k[i] >= k[i + 1])
                k[i + 1] = std::min(track.size() - 1, k[i] + 1);

        const auto legs = G::legsFromTrack(track, waypoints);
        ASSERT_EQ(legs.size(), waypoints.size() - 1);
        for (std::size_t i = 0; i + 1 < waypoints.size(); ++i) {
            // The end is at least one point past the start unless the cap stops it. That happens
            // only when the leg would start on the last track point, and then no leg is expected.
            const std::size_t e = std::min(track.size() - 1, std::max(k[i + 1], k[i] + 1));
            if (e <= k[i]) {
                EXPECT_FALSE(legs[i]) << "round " << round << " leg " << i;
                continue;
            }
            ASSERT_TRUE(legs[i]) << "round " << round << " leg " << i;
            // The end index is inclusive, hence the extra 1 on the iterator.
            EXPECT_EQ(*legs[i], std::vector<Coordinate>(track.begin() + static_cast<std::ptrdiff_t>(k[i]),
                                                       track.begin() + static_cast<std::ptrdiff_t>(e) + 1))
                << "round " << round << " leg " << i;
        }
    }
}

TEST(RouteGeometry, PolylineJoinsLegsAndDrawsMissingOnesStraight)
{
    const std::vector<RouteWaypoint> w{wp(45.0, 6.0), wp(45.1, 6.0), wp(45.2, 6.0), wp(45.3, 6.0)};
    // The three legs are a routed one, an absent one and one with a single point. The last two add
    // no shape of their own: the line goes straight to the next waypoint, and the joints at 45.1
    // and 45.2 appear once.
    const RouteLegs legs{std::vector<Coordinate>{{45.0, 6.0}, {45.05, 6.01}, {45.1, 6.0}}, std::nullopt,
                         std::vector<Coordinate>{{45.2, 6.0}}};
    const std::vector<Coordinate> expected{{45.0, 6.0}, {45.05, 6.01}, {45.1, 6.0}, {45.2, 6.0}, {45.3, 6.0}};
    EXPECT_EQ(G::routeCoordinates(w, legs), expected);
    EXPECT_EQ(G::routeCoordinates(std::vector<RouteWaypoint>{w[0]}, {}), (std::vector<Coordinate>{{45.0, 6.0}}));
    EXPECT_TRUE(G::routeCoordinates(std::vector<RouteWaypoint>{}, {}).empty());
}

TEST(RouteGeometry, StageNumbersMarkersAndLabels)
{
    // shaping, stageStop, poi, stageStop, shaping
    const std::vector<RouteWaypoint> staged{wp(45.0, 6), wp(45.1, 6, Role::stageStop), wp(45.2, 6, Role::poi),
                                            wp(45.3, 6, Role::stageStop), wp(45.4, 6)};
    // The departure takes no number, the stage stops count up in route order past the poi, and the
    // arrival closes the last stage with the next number, 3.
    const auto numbers = G::stageStopNumbers(staged);
    EXPECT_EQ(numbers, (std::map<Uuid, int>{{staged[1].id, 1}, {staged[3].id, 2}, {staged[4].id, 3}}));
    const auto facts = G::markerFacts(staged);
    // The two flags mark the first and the last waypoint. The arrival carries its number but no
    // label here, while waypointLabels writes the same number as "J3".
    EXPECT_EQ(facts[0], (WaypointMarkerFacts{std::nullopt, std::nullopt, true, false}));
    EXPECT_EQ(facts[1], (WaypointMarkerFacts{std::nullopt, 1, false, false}));
    EXPECT_EQ(facts[2], (WaypointMarkerFacts{"P1", std::nullopt, false, false}));
    EXPECT_EQ(facts[4], (WaypointMarkerFacts{std::nullopt, 3, false, true}));
    EXPECT_EQ(G::waypointLabels(staged),
              (std::map<Uuid, std::string>{{staged[1].id, "J1"}, {staged[2].id, "P1"}, {staged[3].id, "J2"},
                                           {staged[4].id, "J3"}}));

    // shaping, poi, shaping, poi, shaping: no stage stop.
    const std::vector<RouteWaypoint> plain{wp(45.0, 6), wp(45.1, 6, Role::poi), wp(45.2, 6),
                                           wp(45.3, 6, Role::poi), wp(45.4, 6)};
    EXPECT_TRUE(G::stageStopNumbers(plain).empty());
    std::vector<std::optional<std::string>> labels;
    for (const auto& f : G::markerFacts(plain))
        labels.push_back(f.label);
    // Inner shaping points are labelled T when the route has no stage stop. The P and T counters
    // run separately, so the second poi is P2 although T1 stands between them.
    EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{std::nullopt, "P1", "T1", "P2", std::nullopt}));

    // A stage stop only at an end numbers nothing; a poi arrival gets no number.
    const std::vector<RouteWaypoint> endStop{wp(45.0, 6, Role::stageStop), wp(45.1, 6), wp(45.2, 6, Role::stageStop)};
    EXPECT_TRUE(G::stageStopNumbers(endStop).empty());
    const std::vector<RouteWaypoint> poiArrival{wp(45.0, 6), wp(45.1, 6, Role::stageStop), wp(45.2, 6, Role::poi)};
    EXPECT_EQ(G::stageStopNumbers(poiArrival), (std::map<Uuid, int>{{poiArrival[1].id, 1}}));

    // One waypoint: the departure's marker (shown whatever the layer toggles), no label entry.
    const std::vector<RouteWaypoint> one{wp(45.0, 6)};
    EXPECT_EQ(G::markerFacts(one).front(), (WaypointMarkerFacts{std::nullopt, std::nullopt, true, false}));
    EXPECT_TRUE(G::waypointLabels(one).empty());
}

// The base must stay equal to the first waypoint of the loop test's routes, since the distance is
// measured from there.
Coordinate northOf(double metres) { return test::northOf({45, 6}, metres); }

TEST(RouteGeometry, LoopIsClosedBelowTwentyMetres)
{
    // The middle waypoint is more than a kilometre away, so only the gap between the first and
    // last waypoints can close the loop.
    const auto route = [](Coordinate last) {
        return std::vector<RouteWaypoint>{wp(45, 6), wp(45.01, 6.01), wp(last.latitude, last.longitude)};
    };
    EXPECT_TRUE(G::isLoopClosed(route(northOf(19))));
    EXPECT_TRUE(G::isLoopClosed(route(northOf(19.99))));
    EXPECT_FALSE(G::isLoopClosed(route(northOf(20))));
    // Shows that rounding has not put the 20 m point just under the limit, so the refusal above
    // tests the limit itself.
    EXPECT_GE(geodesicDistance({45, 6}, northOf(20)), 20.0);
    EXPECT_FALSE(G::isLoopClosed(std::vector<RouteWaypoint>{wp(45, 6)}));
}

// The two models differ by about 63 m over this degree, far more than the 2 m tolerance, so a
// spherical formula would fail.
TEST(RouteGeometry, GeodesicIsTheEllipsoidsNotTheSpheres)
{
    // One degree of latitude at 45°: 111,132 m on WGS84 (a sphere of 6,371 km gives 111,195 m).
    EXPECT_NEAR(geodesicDistance({44.5, 6}, {45.5, 6}), 111'132, 2);
}

struct InsertionCase {
    const char* what;
    Coordinate click;
    // The index the new waypoint would take: 0 puts it before the departure, and the waypoint
    // count puts it after the arrival.
    std::size_t position;
    Coordinate onRoute;
};

TEST(RouteGeometry, InsertionPointTable)
{
    // 45.00 → 45.01 (routed, bending east) → 45.02 (unrouted), along 6°E.
    const std::vector<RouteWaypoint> w{wp(45.00, 6), wp(45.01, 6), wp(45.02, 6)};
    const RouteLegs legs{std::vector<Coordinate>{{45.00, 6.0}, {45.005, 6.002}, {45.01, 6.0}}, std::nullopt};
    // A click nearest to leg i gives position i + 1, so the bend of leg 0 gives 1. Clicks past
    // either end snap to the end waypoint. On the unrouted leg the click is projected onto the
    // straight line, so 5.999 comes back as 6.0 at the same latitude.
    const std::vector<InsertionCase> cases{
        {"before the departure", {44.99, 6.0}, 0, {45.00, 6.0}},
        {"beyond the arrival", {45.03, 6.0}, 3, {45.02, 6.0}},
        {"on the routed leg's bend", {45.005, 6.003}, 1, {45.005, 6.002}},
        {"beside the unrouted leg", {45.015, 5.999}, 2, {45.015, 6.0}},
    };
    for (const auto& c : cases) {
        const auto insertion = G::insertionPoint(w, legs, c.click);
        ASSERT_TRUE(insertion) << c.what;
        EXPECT_EQ(insertion->position, c.position) << c.what;
        EXPECT_NEAR(insertion->coordinate.latitude, c.onRoute.latitude, 1e-9) << c.what;
        EXPECT_NEAR(insertion->coordinate.longitude, c.onRoute.longitude, 1e-9) << c.what;
    }
    // A lone waypoint has no leg to insert into.
    EXPECT_FALSE(G::insertionPoint(std::vector<RouteWaypoint>{w[0]}, {}, {45, 6}));
}

} // namespace
} // namespace corvel
