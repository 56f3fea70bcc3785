/*
 * Checks how route waypoints are stored, how they are drawn from a track, and how they are placed
 * back on it. The codec tests send lists through encode and decode and feed decode hand-written
 * JSON. The geometry tests build small tracks with known answers, then compare the nearest-point
 * search with a plain haversine scan on random ones. Stage stops build on that search: they are
 * placed in list order, each looked for from the previous one's point onward where the track
 * allows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RecordEncodingError.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "RecordTestSupport.h"

using namespace corvel;
using corvel::test::bytes;
using corvel::test::text;
using Role = RouteWaypoint::Role;

namespace {

// The parse result is dereferenced unchecked, so the literals must stay valid UUIDs.
const Uuid waypointIdA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid waypointIdB = *Uuid::parse("0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6");

TrackPoint waypointPoint(double lat, double lon) { return TrackPoint{lat, lon, {}, {}, {}, {}, {}}; }

// A zigzag whose every point lies kilometres off the line of its neighbours,
// so simplifying at 50 m keeps all of them.
Track zigzag(std::size_t count)
{
    Track track;
    // The neighbours of a point share its opposite longitude, 0.05° away, which is about 3.9 km at
    // latitude 45. The largest count used, 1000, ends near latitude 55, still a valid coordinate.
    for (std::size_t i = 0; i < count; ++i)
        track.push_back(waypointPoint(45.0 + 0.01 * static_cast<double>(i), i % 2 == 0 ? 6.0 : 6.05));
    return track;
}

} // namespace

TEST(RouteWaypointRole, StoredStrings)
{
    // These strings are what documents hold, so renaming one would make stored waypoints
    // unreadable. Matching is case-sensitive, as the last check shows.
    const auto cases = allCases<Role>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), "shaping");
    EXPECT_EQ(rawValue(cases[1]), "poi");
    EXPECT_EQ(rawValue(cases[2]), "stageStop");
    for (auto role : cases)
        EXPECT_EQ(fromRawValue<Role>(rawValue(role)), role);
    EXPECT_EQ(fromRawValue<Role>("stagestop"), std::nullopt);
}

TEST(RouteWaypointCodec, RoundTripAndWrittenForm)
{
    // Values that are easy to lose: a quote and an accent in a name, a longitude that needs all 17
    // digits, a tiny latitude, and an empty name, which must not come back as no name.
    const std::vector<RouteWaypoint> list{{waypointIdA, 45.1234567890123, -6.5, "Refuge \"du Goûter\"", Role::stageStop},
                                          {waypointIdB, -0.1, 179.99999999999997, std::nullopt, Role::shaping},
                                          {Uuid::random(), 1e-300, 0, "", Role::poi}};
    const auto encoded = RouteWaypointCodec::encode(list);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(RouteWaypointCodec::decode(*encoded), list);
    EXPECT_EQ(RouteWaypointCodec::decodeStored(*encoded), list);
    const std::string written = text(*encoded);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(written.rfind(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":45.1234567890123,"longitude":-6.5,"name":)", 0), 0u) << written;
    // The role follows the longitude directly: a waypoint without a name gets no name key at all,
    // not a null.
    EXPECT_NE(written.find(R"("longitude":179.99999999999997,"role":"shaping"})"), std::string::npos) << written;
    // An empty list has no document, unlike the participants' codec, which writes "[]".
    EXPECT_EQ(RouteWaypointCodec::encode({}), std::nullopt);
}

TEST(RouteWaypointCodec, ANonFiniteCoordinateIsReportedNotWrittenAsNothing)
{
    // One NaN among good waypoints fails the whole list. It has to throw, since nullopt already
    // stands for an empty list.
    const std::vector<RouteWaypoint> list{{waypointIdA, 45, 6, std::nullopt, Role::shaping},
                                          {waypointIdB, NAN, 6, std::nullopt, Role::shaping}};
    EXPECT_THROW(RouteWaypointCodec::encode(list), RecordEncodingError);
}

TEST(RouteWaypointCodec, HandWrittenDocument)
{
    // Keys come in any order, unknown ones are skipped and whole numbers serve as coordinates. A
    // null or absent role reads as shaping, and two entries with the same id are both kept.
    const auto read = RouteWaypointCodec::decode(bytes(R"([
        {"role":"poi","longitude":6.8652,"elevation":4808,"latitude":45.8326,"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"Mont Blanc"},
        {"latitude":46,"longitude":7,"id":"0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":null,"role":null},
        {"id":"0D7E3F0A-1B2C-4D5E-8F90-A1B2C3D4E5F6","longitude":8,"latitude":47}])"));
    const std::vector<RouteWaypoint> expected{{waypointIdA, 45.8326, 6.8652, "Mont Blanc", Role::poi},
                                              {waypointIdB, 46, 7, std::nullopt, Role::shaping},
                                              {waypointIdB, 47, 8, std::nullopt, Role::shaping}};
    EXPECT_EQ(read, expected);
}

TEST(RouteWaypointCodec, UndecodableDocumentsGiveTheEmptyList)
{
    // Apart from "[]", which is simply empty, each has a fault that voids the whole list, even
    // when another entry is good. A role that is absent is accepted, but one that is unknown,
    // differently cased or not a string is not; 1e400 is beyond the range of a double.
    const char* cases[] = {
        "",
        "[]",
        "{}",
        "[{]",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1,"longitude":2,"role":"StageStop"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1,"longitude":2,"role":"via"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1,"longitude":2},{"id":"x","latitude":1,"longitude":2}])",
        R"([{"latitude":1,"longitude":2}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":"1","longitude":2}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1,"longitude":2,"name":3}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1,"longitude":2,"role":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","latitude":1e400,"longitude":2}])",
    };
    for (const char* c : cases)
        EXPECT_TRUE(RouteWaypointCodec::decode(bytes(c)).empty()) << c;
}

TEST(RouteWaypoint, EqualityAndHash)
{
    const RouteWaypoint a{waypointIdA, 45, 6, "A", Role::poi};
    RouteWaypoint b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RouteWaypoint>{}(a), std::hash<RouteWaypoint>{}(b));
    b.role = Role::shaping;
    EXPECT_NE(a, b);
    b = a;
    b.latitude = NAN;
    // NaN differs from itself, so a waypoint holding one is not even equal to itself.
    EXPECT_NE(b, b);
    // -0.0 equals 0.0 though their bits differ, so a hash of the raw bits would break the rule
    // that equal values hash alike.
    const RouteWaypoint negativeZero{waypointIdA, -0.0, 6, "A", Role::poi};
    const RouteWaypoint zero{waypointIdA, 0.0, 6, "A", Role::poi};
    EXPECT_EQ(std::hash<RouteWaypoint>{}(negativeZero), std::hash<RouteWaypoint>{}(zero));
}

TEST(RouteWaypoint, WaypointsFromTrackThinsToAboutForty)
{
    struct Case {
        std::size_t points;
        std::size_t waypoints;
    };
    // Fewer than two points give no waypoints. The other counts fit a stride of points / 40 in
    // whole numbers, plus the last point if the stride misses it: 79 has stride 1 and keeps all,
    // 80 has stride 2 and gives 40 + 1, 119 ends on index 118 by itself and gives 60, and 1000 has
    // stride 25 and gives 40 + 1.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 2}, {40, 40}, {41, 41}, {79, 79}, {80, 41}, {119, 60}, {1000, 41}};
    for (const auto& c : cases) {
        const Track track = zigzag(c.points);
        const auto waypoints = RouteWaypoint::waypointsFromTrack(track);
        ASSERT_EQ(waypoints.size(), c.waypoints) << c.points;
        if (waypoints.empty())
            continue;
        EXPECT_EQ(waypoints.front().latitude, track.front().latitude);
        EXPECT_EQ(waypoints.back().latitude, track.back().latitude);
        // Each waypoint needs an id of its own; a repeated one would leave the set smaller than
        // the list.
        std::unordered_set<Uuid> ids;
        for (const auto& w : waypoints) {
            EXPECT_EQ(w.role, Role::shaping);
            EXPECT_EQ(w.name, std::nullopt);
            ids.insert(w.id);
        }
        EXPECT_EQ(ids.size(), waypoints.size());
    }
    // 80 points: indices 0, 2, …, 78, then the last point 79.
    const Track track = zigzag(80);
    const auto waypoints = RouteWaypoint::shapingWaypoints(track);
    EXPECT_EQ(waypoints[39].latitude, track[78].latitude);
    EXPECT_EQ(waypoints[40].latitude, track[79].latitude);
}

TEST(RouteWaypoint, NearestTrackIndexAndStageStops)
{
    // 0 is returned for an empty track too, where it is no valid index, so callers must check for
    // emptiness themselves.
    EXPECT_EQ(RouteWaypoint::nearestTrackIndex({}, 45, 6), 0);
    // Points 1 and 3 coincide, to test ties, and the last has a NaN latitude, which must never be
    // chosen as nearest.
    const Track track{waypointPoint(45, 6), waypointPoint(45.01, 6), waypointPoint(45.02, 6), waypointPoint(45.01, 6),
                      waypointPoint(NAN, 6)};
    EXPECT_EQ(RouteWaypoint::nearestTrackIndex(track, 45.0101, 6), 1); // point 3 is as near
    EXPECT_EQ(RouteWaypoint::snapToTrack(track, 45.03, 6), 2);

    const std::vector<RouteWaypoint> waypoints{{waypointIdA, 45.02, 6, {}, Role::stageStop},
                                               {Uuid::random(), 45, 6, {}, Role::poi},
                                               {waypointIdB, 45.0, 6.0001, {}, Role::stageStop}};
    // The poi is left out and the results keep the list's order. The second stop lies by point 0,
    // and the track does not return there after point 2, so it takes its nearest point overall,
    // though that is earlier.
    const std::vector<RouteWaypoint::StageStopIndex> expected{{waypointIdA, 2}, {waypointIdB, 0}};
    EXPECT_EQ(RouteWaypoint::stageStopIndices(waypoints, track), expected);
    EXPECT_TRUE(RouteWaypoint::stageStopIndices(waypoints, Track{}).empty());
    const std::vector<RouteWaypoint> noStops{waypoints[1]};
    EXPECT_TRUE(RouteWaypoint::stageStopIndices(noStops, track).empty());
}

TEST(RouteWaypoint, TheNearestIndexIsThePlainHaversineScans)
{
    // The scan rules points out by a bound before any trigonometry; it must
    // still give what a haversine per point gives, the first among equals:
    // on loops that pass a place twice, across the antimeridian, near a pole,
    // with repeated points, for stops on the track and beside it.
    auto plain = [](const Track& track, double lat, double lon) {
        // The strict comparison keeps the first of equal distances and passes over a NaN distance.
        double best = std::numeric_limits<double>::max();
        std::int64_t index = 0;
        for (std::size_t i = 0; i < track.size(); ++i)
            if (const double d = GeoMath::haversine(track[i].latitude, track[i].longitude, lat, lon); d < best) {
                best = d;
                index = static_cast<std::int64_t>(i);
            }
        return index;
    };
    // A fixed seed, so the generator gives the same sequence on each run.
    std::mt19937 random(26);
    std::uniform_real_distribution<double> unit(-1, 1);
    struct Place {
        double lat, lon, spread;
    };
    // In turn: a small area, a wide one in the south, one reaching over longitude 180, one by the
    // pole, and one spread over tens of degrees.
    const Place places[] = {{45.2, 6.1, 0.05}, {-33.9, 151.2, 2}, {0.1, 179.99, 0.02}, {89.9, 10, 0.05}, {60, -20, 40}};
    for (const Place& place : places) {
        for (int pass = 0; pass < 6; ++pass) {
            Track track;
            const std::size_t n = 200 + static_cast<std::size_t>(pass) * 700;
            for (std::size_t i = 0; i < n; ++i) {
                // t runs from 0 to just under 1. Odd passes follow a full sine, out to one side,
                // back through the start, out to the other and back; even ones go one way.
                const double t = static_cast<double>(i) / static_cast<double>(n);
                // Out and back: every place is passed twice; every seventh point repeated.
                const double along = pass % 2 ? std::sin(t * 6.283) : t;
                double lon = place.lon + place.spread * along + place.spread * 0.01 * unit(random);
                // Only the eastern edge can be crossed here: 179.99 + 0.02 becomes about -179.99,
                // so neighbouring points differ by almost 360 in longitude.
                if (lon > 180)
                    lon -= 360;
                // The factor pass % 3 is 0 on passes 0 and 3, which keeps the latitude constant
                // there; the other passes bend north or south.
                track.push_back(waypointPoint(std::clamp(place.lat + place.spread * 0.3 * std::cos(t * 3.1) * (pass % 3), -90.0, 90.0), lon));
                if (i % 7 == 0)
                    track.push_back(track.back());
            }
            std::vector<RouteWaypoint> stops;
            for (int k = 0; k < 12; ++k) {
                const TrackPoint& on = track[static_cast<std::size_t>(random()) % track.size()];
                // Every third stop sits exactly on a track point, where a repeated point ties at
                // distance zero; the others lie up to 5% of the spread away.
                const double off = k % 3 == 0 ? 0 : place.spread * 0.05 * unit(random);
                stops.push_back({Uuid::random(), std::clamp(on.latitude + off, -90.0, 90.0), on.longitude - off, {},
                                 Role::stageStop});
            }
            for (std::size_t k = 0; k < stops.size(); ++k) {
                const std::int64_t expected = plain(track, stops[k].latitude, stops[k].longitude);
                EXPECT_EQ(RouteWaypoint::nearestTrackIndex(track, stops[k].latitude, stops[k].longitude), expected)
                    << place.lat << " " << place.lon << " pass " << pass << " stop " << k;
                // From a later point on: the plain scan of the rest of the track.
                const std::size_t from = static_cast<std::size_t>(random()) % track.size();
                // The copy counts from 0, so its result is shifted by from to give an index into
                // the whole track.
                const Track rest(track.begin() + static_cast<std::ptrdiff_t>(from), track.end());
                EXPECT_EQ(RouteWaypoint::nearestTrackIndexFrom(track, static_cast<std::int64_t>(from), stops[k].latitude,
                                                               stops[k].longitude),
                          static_cast<std::int64_t>(from) + plain(rest, stops[k].latitude, stops[k].longitude))
                    << place.lat << " " << place.lon << " pass " << pass << " stop " << k;
            }
        }
    }
}

TEST(RouteWaypoint, StageStopsFollowTheTrackWhereItPassesAPlaceTwice)
{
    // Out and back: points 0…4 northwards, then 5…8 back south over the same places.
    Track track;
    // Points 3 and 5, 2 and 6, 1 and 7, 0 and 8 coincide; only the turning point 4 is passed once.
    for (int place : {0, 1, 2, 3, 4, 3, 2, 1, 0})
        track.push_back(waypointPoint(45.0 + 0.01 * place, 6));
    // Gives a stop about 8 m east of the point at index. The latitude alone does not tell which of
    // the two passes is meant; the order of the stops must.
    auto stop = [&](std::size_t index) {
        return RouteWaypoint{Uuid::random(), track[index].latitude, 6.0001, {}, Role::stageStop};
    };
    const std::vector<RouteWaypoint> inOrder{stop(3), stop(6), stop(7)};
    // Searching the whole track for each stop would give 3, 2, 1, the first pass each time.
    // Searching on from the previous stop gives 3, 6, 7.
    const std::vector<RouteWaypoint::StageStopIndex> along{{inOrder[0].id, 3}, {inOrder[1].id, 6},
                                                           {inOrder[2].id, 7}};
    EXPECT_EQ(RouteWaypoint::stageStopIndices(inOrder, track), along);
    // A place passed again later: the later pass. A place the track never
    // comes back to: a stop listed out of track order takes its nearest point.
    const std::vector<RouteWaypoint> backAgain{stop(3), stop(1)};
    const std::vector<RouteWaypoint::StageStopIndex> later{{backAgain[0].id, 3}, {backAgain[1].id, 7}};
    EXPECT_EQ(RouteWaypoint::stageStopIndices(backAgain, track), later);
    // Cut at the turn, the track passes latitude 45.01 only at point 1, before the first stop's
    // point 3. Searching on from 3 would put the second stop 2 km away, so it goes back to 1.
    const Track outOnly(track.begin(), track.begin() + 5);
    const std::vector<RouteWaypoint::StageStopIndex> nearest{{backAgain[0].id, 3}, {backAgain[1].id, 1}};
    EXPECT_EQ(RouteWaypoint::stageStopIndices(backAgain, outOnly), nearest);

    // Point 1 is just as near but lies before the start of the search.
    EXPECT_EQ(RouteWaypoint::nearestTrackIndexFrom(track, 4, 45.01, 6), 7);
    EXPECT_EQ(RouteWaypoint::nearestTrackIndexFrom(track, 99, 45.01, 6), 8); // clamped to the last point
    EXPECT_EQ(RouteWaypoint::nearestTrackIndexFrom({}, 3, 45.01, 6), 0);
}
