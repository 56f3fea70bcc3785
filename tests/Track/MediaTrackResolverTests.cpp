#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackGeometry.h"

using namespace corvel;

namespace {

TrackPoint point(double lat, double lon, std::optional<double> time = std::nullopt)
{
    TrackPoint p{lat, lon, {}, {}, {}, {}, {}};
    if (time)
        p.timestamp = dateFromSeconds(*time);
    return p;
}

// Latitude step of about 1,000 m along a meridian.
const double kmLat = 1000.0 / GeoMath::earthRadius * 180.0 / M_PI;

} // namespace

TEST(MediaTrackResolver, EmptyAndOnePointTracks)
{
    const MediaTrackResolver empty(Track{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.totalDistance(), 0);
    EXPECT_TRUE(empty.cumulative().empty());
    EXPECT_EQ(empty.coordinate(100), (MediaTrackResolver::Coordinate{0, 0}));
    EXPECT_EQ(empty.resolveDistance(250.0, {}, {}, {}), 0.0);
    EXPECT_EQ(empty.resolveDistance({}, dateFromSeconds(5), {}, {}), std::nullopt);
    EXPECT_EQ(empty.resolveDistance({}, {}, 45.0, 6.0), std::nullopt);
    EXPECT_EQ(empty.distanceToTrack(45, 6), std::nullopt);

    const MediaTrackResolver one(Track{point(45, 6, 100)});
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(one.cumulative(), (std::vector<double>{0}));
    EXPECT_EQ(one.resolveDistance({}, dateFromSeconds(5000), {}, {}), 0.0);
    EXPECT_EQ(one.resolveDistance({}, {}, 45.0, 6.0), std::nullopt);
    EXPECT_EQ(one.coordinate(30), (MediaTrackResolver::Coordinate{45, 6}));
    EXPECT_EQ(one.positionGap(dateFromSeconds(100), 45.0, 6.0), std::nullopt);
}

TEST(MediaTrackResolver, CoordinateInterpolatesBetweenTheEnclosingPoints)
{
    const MediaTrackResolver r(Track{point(45, 6), point(45 + kmLat, 6.0)});
    ASSERT_NEAR(r.totalDistance(), 1000, 1e-6);
    const auto quarter = r.coordinate(250);
    EXPECT_NEAR(quarter.latitude, 45 + kmLat / 4, 1e-12);
    EXPECT_EQ(quarter.longitude, 6);
    EXPECT_EQ(r.coordinate(-5), (MediaTrackResolver::Coordinate{45, 6}));
    EXPECT_EQ(r.coordinate(NAN), (MediaTrackResolver::Coordinate{45, 6}));
    EXPECT_EQ(r.coordinate(5000), (MediaTrackResolver::Coordinate{45 + kmLat, 6}));
    EXPECT_EQ(r.resolveDistance(5000.0, {}, {}, {}), r.totalDistance());
    EXPECT_EQ(r.resolveDistance(NAN, {}, {}, {}), 0.0);

    // A zero-length first segment is never divided by.
    const MediaTrackResolver repeated(Track{point(45, 6), point(45, 6), point(45 + kmLat, 6)});
    EXPECT_EQ(repeated.coordinate(0), (MediaTrackResolver::Coordinate{45, 6}));
    EXPECT_NEAR(repeated.coordinate(500).latitude, 45 + kmLat / 2, 1e-12);
}

TEST(MediaTrackResolver, ANaNPointNeverLeadsOutsideTheTrack)
{
    // The cumulative distances are NaN from the bad point on, so no binary search applies.
    const MediaTrackResolver r(Track{point(45, 6), point(NAN, 6), point(45 + kmLat, 6)});
    EXPECT_TRUE(std::isnan(r.totalDistance()));
    for (double d : {0.0, 10.0, 1e9, -1.0})
        EXPECT_EQ(r.coordinate(d).longitude, 6) << d;
    EXPECT_EQ(r.nearestPointIndex(45 + kmLat, 6).index, 2u);
}

TEST(MediaTrackResolver, OrderOfTheSources)
{
    // 0, 1000, 2000 m, timed at 0, 100, 200 s.
    const Track track{point(45, 6, 0), point(45 + kmLat, 6, 100), point(45 + 2 * kmLat, 6, 200)};
    const MediaTrackResolver r(track);
    const auto atTwoKm = track[2];
    const Date early = dateFromSeconds(-3600);

    // Manual position wins over everything.
    EXPECT_EQ(r.resolveDistance(300.0, early, atTwoKm.latitude, atTwoKm.longitude), 300.0);
    EXPECT_NEAR(r.resolveCoordinate(500.0, early, 1.0, 2.0)->latitude, 45 + kmLat / 2, 1e-12);
    // Distance: the date before the coordinate; an hour early maps to the first timed point.
    EXPECT_EQ(r.resolveDistance({}, early, atTwoKm.latitude, atTwoKm.longitude), 0.0);
    // Coordinate: the coordinate itself, unmoved, before the date.
    EXPECT_EQ(r.resolveCoordinate({}, early, 1.0, 2.0), (MediaTrackResolver::Coordinate{1, 2}));
    // A date between two timed points: between them, in proportion to the time.
    EXPECT_NEAR(r.resolveCoordinate({}, dateFromSeconds(190), {}, 2.0)->latitude, 45 + 1.9 * kmLat, 1e-12);
    EXPECT_EQ(r.resolveCoordinate({}, {}, {}, 2.0), std::nullopt);

    // Without timestamps the date is useless and the coordinate is used.
    const MediaTrackResolver untimed(Track{point(45, 6), point(45 + kmLat, 6), point(45 + 2 * kmLat, 6)});
    EXPECT_EQ(untimed.resolveDistance({}, early, atTwoKm.latitude, atTwoKm.longitude), untimed.cumulative()[2]);
    EXPECT_EQ(untimed.nearestTimeIndex(early), std::nullopt);
}

TEST(MediaTrackResolver, NearestLookupsPreferTheEarliestAmongEquals)
{
    const Track track{point(45, 6, 100), point(45 + kmLat, 6), point(45 + 2 * kmLat, 6, 200), point(45, 6, 300)};
    const MediaTrackResolver r(track);
    EXPECT_EQ(r.nearestTimeIndex(dateFromSeconds(150)), 0u); // 50 s from both 100 and 200
    EXPECT_EQ(r.nearestTimeIndex(dateFromSeconds(151)), 2u);
    EXPECT_EQ(r.nearestTimeIndex(dateFromSeconds(1e6)), 3u);
    const auto nearest = r.nearestPointIndex(45, 6); // points 0 and 3 coincide
    EXPECT_EQ(nearest.index, 0u);
    EXPECT_EQ(nearest.distance, 0);
    EXPECT_NEAR(*r.distanceToTrack(45 + 2.25 * kmLat, 6), 250, 1e-6);
}

// A photo is placed where the track was at its time: between the two timed
// points around it, in proportion to the time, never across a break or a
// point without a time (there, and beyond the ends, the nearest timed point).
TEST(MediaTrackResolver, ATimeIsPlacedBetweenTheTimedPointsAroundIt)
{
    // 0, 1, 2 km timed at 0, 100, 200 s; a part resumed at 3 km at 300 s,
    // then 4 km without a time and 5 km at 500 s.
    const Track track{point(45, 6, 0),           point(45 + kmLat, 6, 100),     point(45 + 2 * kmLat, 6, 200),
                      point(45 + 3 * kmLat, 6, 300), point(45 + 4 * kmLat, 6), point(45 + 5 * kmLat, 6, 500)};
    const std::vector<std::size_t> parts{3};
    const MediaTrackResolver r(track, parts);
    struct Case {
        double seconds;
        std::size_t index;
        double fraction;
        double latitude; // in kilometres north of 45°
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{50, 0, 0.5, 0.5}, Case{130, 1, 0.3, 1.3}, Case{200, 1, 1, 2},
                          Case{-3600, 0, 0, 0}, Case{1e6, 5, 0, 5},
                          Case{250, 2, 0, 2},   // across the break: 50 s from both sides, the earlier
                          Case{260, 3, 0, 3},   // nearer the part resumed
                          Case{420, 5, 0, 5},   // across the untimed point: the nearer timed one
                          Case{380, 3, 0, 3}}) {
        SCOPED_TRACE(c.seconds);
        const auto place = r.timePlace(dateFromSeconds(c.seconds));
        ASSERT_TRUE(place);
        EXPECT_EQ(place->index, c.index);
        EXPECT_NEAR(place->fraction, c.fraction, 1e-12);
        const auto at = r.resolveCoordinate({}, dateFromSeconds(c.seconds), {}, {});
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->latitude, 45 + c.latitude * kmLat, 1e-12);
        EXPECT_EQ(at->longitude, 6);
        // Along the track, the profile's axis, in the same proportion.
        const double along = *r.resolveDistance({}, dateFromSeconds(c.seconds), {}, {});
        const double expected = r.cumulative()[place->index]
            + place->fraction * (place->index + 1 < track.size() ? r.cumulative()[place->index + 1] - r.cumulative()[place->index] : 0);
        EXPECT_NEAR(along, expected, 1e-9);
        if (c.latitude <= 2)
            EXPECT_NEAR(along, c.latitude * 1000, 1e-6);
    }
    EXPECT_EQ(MediaTrackResolver(Track{point(45, 6), point(46, 6)}).timePlace(dateFromSeconds(0)), std::nullopt);
}

TEST(MediaTrackResolver, PositionGapComparesTimeAndCoordinate)
{
    // Points every 300 m a minute apart; the date is at 1,225 m, the coordinate's nearest point at 900 m.
    Track track;
    for (int i = 0; i < 6; ++i)
        track.push_back(point(45 + i * 0.3 * kmLat, 6, i * 60.0));
    const MediaTrackResolver r(track);
    const auto gap = r.positionGap(dateFromSeconds(245), track[3].latitude, track[3].longitude);
    ASSERT_TRUE(gap);
    EXPECT_NEAR(*gap, 325, 1e-6);
    EXPECT_EQ(r.positionGap({}, 45.0, 6.0), std::nullopt);
    EXPECT_EQ(r.positionGap(dateFromSeconds(245), {}, 6.0), std::nullopt);
    EXPECT_EQ(r.positionGap(dateFromSeconds(245), 45.0, {}), std::nullopt);
}

TEST(MediaTrackResolver, TheNearestPointIsTheOneTheHaversineFinds)
{
    // A winding track of 3,000 points a few metres apart, crossing the
    // antimeridian, and places near it, on it and far off it.
    Track track;
    for (int i = 0; i < 3000; ++i) {
        const double s = i;
        track.push_back(point(-12 + 0.00004 * s + 0.002 * std::sin(s / 40), 179.95 + 0.00003 * s, s));
    }
    const MediaTrackResolver r(track);
    const double places[][2] = {{-12, 179.95},       {-11.95, 180.02},  {-11.96, -179.97}, {-11.9, 179.99},
                                {-11.97, 179.9901}, {40, -3},          {12, 0.05},        {-90, 0},
                                {-11.951, 180.0},   {-11.9999, 179.95}};
    for (const auto& place : places) {
        std::size_t index = 0;
        double distance = std::numeric_limits<double>::max();
        for (std::size_t i = 0; i < track.size(); ++i) {
            const double d = GeoMath::haversine(place[0], place[1], track[i].latitude, track[i].longitude);
            if (d < distance) {
                distance = d;
                index = i;
            }
        }
        const auto nearest = r.nearestPointIndex(place[0], place[1]);
        EXPECT_EQ(nearest.index, index) << place[0] << ", " << place[1];
        EXPECT_EQ(nearest.distance, distance) << place[0] << ", " << place[1];
    }
}

// Two parts 10 km apart, 1 km walked in each: distances run along the ground
// as the profile's axis does, so that what is placed on the second part
// stands where the profile shows it, and no position falls in the gap.
TEST(MediaTrackResolver, ATrackInPartsIsMeasuredOnTheGroundCovered)
{
    Track track{point(45, 6, 0), point(45 + kmLat, 6, 600), point(45 + 11 * kmLat, 6, 90000),
                point(45 + 12 * kmLat, 6, 90600)};
    for (TrackPoint& p : track)
        p.altitude = 100;
    const std::vector<std::size_t> parts{2};
    const MediaTrackResolver r(track, parts);
    EXPECT_NEAR(r.totalDistance(), 2000, 1e-6);
    const ElevationProfile profile = ElevationProfileBuilder::build(track, parts);
    ASSERT_EQ(profile.size(), track.size());
    for (std::size_t i = 0; i < track.size(); ++i)
        EXPECT_DOUBLE_EQ(r.cumulative()[i], profile[i].distanceFromStart) << i;

    EXPECT_NEAR(*r.resolveDistance({}, dateFromSeconds(90600), {}, {}), 2000, 1e-6);
    EXPECT_NEAR(*r.resolveDistance({}, {}, 45 + 11 * kmLat, 6.001), 1000, 1e-6);
    EXPECT_NEAR(*r.resolveDistance(5000.0, {}, {}, {}), 2000, 1e-6);
    EXPECT_NEAR(*r.positionGap(dateFromSeconds(600), 45 + 11 * kmLat, 6.0), 0, 1e-6);
    EXPECT_NEAR(r.coordinate(1500).latitude, 45 + 11.5 * kmLat, 1e-9);
    EXPECT_NEAR(r.coordinate(1000).latitude, 45 + kmLat, 1e-9);

    // One part: the straight line between the points, as before.
    const MediaTrackResolver whole(track);
    EXPECT_NEAR(whole.totalDistance(), 12000, 1e-6);
    EXPECT_EQ(whole.cumulative(), ElevationProfileBuilder::trackDistances(track));
}

// A ride of 400 fixes 10 s apart with one fix, or ten in a row, 5 km off the
// road (a GPS spike): what is placed by its time, its coordinate or a
// distance stands on a drawn line, never on the stray, which the map does
// not draw; the rest of the track places as before.
TEST(MediaTrackResolver, AStrayFixFarOffPlacesNothing)
{
    const double east = 5000 / (GeoMath::earthRadius * M_PI / 180 * std::cos(45.0 * M_PI / 180));
    for (const std::size_t strays : {std::size_t{1}, std::size_t{10}}) {
        SCOPED_TRACE(strays);
        Track ride;
        for (int k = 0; k < 400; ++k)
            ride.push_back(point(45.0 + k * 0.08 * kmLat, 6.0, 1.7e9 + 10.0 * k));
        const std::size_t first = 200, last = 200 + strays - 1;
        for (std::size_t i = first; i <= last; ++i) {
            ride[i].longitude += east;
            ride[i].latitude += static_cast<double>(i - first) * 0.003 * kmLat; // the stray moves a little on its own
        }
        const MediaTrackResolver r(ride);
        const TrackGeometry geometry(ride, {});
        ASSERT_FALSE(geometry.drawn(first));
        for (std::size_t i = first; i <= last; ++i)
            EXPECT_FALSE(r.drawn(i)) << i;
        EXPECT_TRUE(r.drawn(first - 1));
        EXPECT_TRUE(r.drawn(last + 1));
        const auto onTheRoad = [&](const MediaTrackResolver::Coordinate& c) {
            return std::fabs(c.longitude - 6.0) < 1e-9;
        };
        for (std::size_t i = first; i <= last; ++i) {
            // Taken at the stray's own second, without a position of its own.
            const Date taken = *ride[i].timestamp;
            const auto at = r.resolveCoordinate({}, taken, {}, {});
            ASSERT_TRUE(at) << i;
            EXPECT_TRUE(onTheRoad(*at)) << i << " " << at->longitude;
            const auto index = r.nearestTimeIndex(taken);
            ASSERT_TRUE(index);
            EXPECT_TRUE(*index == first - 1 || *index == last + 1) << *index;
            // A photo taken where the stray says is far from the track.
            EXPECT_GT(*r.distanceToTrack(ride[i].latitude, ride[i].longitude), 4900) << i;
            EXPECT_TRUE(r.drawn(r.nearestPointIndex(ride[i].latitude, ride[i].longitude).index));
        }
        // Every distance along the track is a point of a drawn line.
        for (double d = 0; d <= r.totalDistance(); d += r.totalDistance() / 997)
            EXPECT_TRUE(onTheRoad(r.coordinate(d))) << d;
        for (std::size_t i = first - 2; i <= last + 2; ++i)
            EXPECT_TRUE(onTheRoad(r.coordinate(r.cumulative()[i]))) << i;
        // Off the spike, a time places at its own fix as before.
        EXPECT_EQ(r.nearestTimeIndex(*ride[100].timestamp), 100u);
        EXPECT_NEAR(r.coordinate(r.cumulative()[100]).latitude, ride[100].latitude, 1e-12);
    }
}
