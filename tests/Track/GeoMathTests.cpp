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
    TrackPoint c = a;
    c.altitude = 0.0;
    c.timestamp.reset();
    EXPECT_EQ(GeoMath::haversineDistance(a, c), 0.0);
}

// The distances along a track take each latitude's cosine once for both its
// steps: they must be the plain form's to the last bit, or figures move.
TEST(GeoMath, CosinesGivenGiveThePlainFormsMetresExactly)
{
    struct Case {
        double lat1, lon1, lat2, lon2;
    };
    const Case cases[] = {
        {45.8326, 6.8652, 45.9237, 6.8694},       // a climb
        {45.0, 6.0, 45.0000001, 6.0000001},       // a receiver's scatter
        {0, 0, 0, 180},                           // antipodes, where rounding takes a past 1
        {89.9999, 10, -89.9999, -170},            // pole to pole
        {-33.9, 179.9999, -33.9, -179.9999},      // across the date line
        {51.5, -0.12, 51.5, -0.12},               // one place
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeoMath::haversine(c.lat1, c.lon1, GeoMath::latitudeCosine(c.lat1), c.lat2, c.lon2,
                                     GeoMath::latitudeCosine(c.lat2)),
                  GeoMath::haversine(c.lat1, c.lon1, c.lat2, c.lon2))
            << c.lat1 << ' ' << c.lon1 << ' ' << c.lat2 << ' ' << c.lon2;
    // And along a long walk of small irregular steps over every latitude.
    double lat = -89.0, lon = -179.0;
    for (int i = 0; i < 200000; ++i) {
        const double nextLat = lat + 0.00089 + 1e-7 * (i % 13);
        const double nextLon = lon + 0.0017 * std::sin(i * 0.37);
        ASSERT_EQ(GeoMath::haversine(lat, lon, GeoMath::latitudeCosine(lat), nextLat, nextLon,
                                     GeoMath::latitudeCosine(nextLat)),
                  GeoMath::haversine(lat, lon, nextLat, nextLon))
            << i;
        lat = nextLat;
        lon = nextLon;
    }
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
