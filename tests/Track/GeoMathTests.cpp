#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/GeoMath.h"

using namespace corvel;

TEST(GeoMath, OneDegreeAlongAMeridianAndTheEquator)
{
    EXPECT_NEAR(GeoMath::haversine(0, 0, 1, 0), 111194.93, 0.005);
    EXPECT_NEAR(GeoMath::haversine(0, 0, 0, 1), 111194.93, 0.005);
    EXPECT_DOUBLE_EQ(GeoMath::earthRadius, 6371000.0);
}

TEST(GeoMath, SymmetricAndIgnoresAltitudeAndTime)
{
    const TrackPoint a{45.8326, 6.8652, 4808.0, dateFromSeconds(100), 120.0, {}, {}};
    const TrackPoint b{45.9237, 6.8694, 1035.0, dateFromSeconds(5), {}, {}, {}};
    EXPECT_DOUBLE_EQ(GeoMath::haversineDistance(a, b), GeoMath::haversineDistance(b, a));
    EXPECT_DOUBLE_EQ(GeoMath::distance(a, b), GeoMath::haversineDistance(a, b));
    TrackPoint c = a;
    c.altitude = 0.0;
    c.timestamp.reset();
    EXPECT_EQ(GeoMath::distance(a, c), 0.0);
}

TEST(TrackPoint, EqualityIsFieldByFieldAndNaNIsNoValue)
{
    TrackPoint a{1, 2, {}, {}, {}, {}, {}};
    TrackPoint b = a;
    b.power = 0.0;
    EXPECT_NE(a, b);
    a.altitude = NAN;
    EXPECT_FALSE(a.altitude) << "a NaN altitude is no altitude";
    b = a;
    EXPECT_EQ(a, b);
    const TrackPoint full{1, 2, 3.0, dateFromSeconds(4), 5.0, 6.0, 7.0};
    EXPECT_EQ(full.positionOnly(), (TrackPoint{1, 2, 3.0, {}, {}, {}, {}}));
}
