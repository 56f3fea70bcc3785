/*
 * Checks the projection of coordinates to pixels of the world grid, what happens at and past the
 * grid's edges, and the way back from map points. The grid is 256 × 2^zoom pixels wide, so a pixel
 * position divided by 256 and truncated gives the tile.
 */
#include "CorvelMapKit/WebMercator.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(WebMercator, PixelPositions)
{
    // At zoom 0 the world is a single tile of 256 pixels, with its centre at 128.
    const QPointF origin = WebMercator::pixel(0, 0, 0);
    EXPECT_DOUBLE_EQ(origin.x(), 128);
    EXPECT_NEAR(origin.y(), 128, 1e-9);
    const QPointF westNorth = WebMercator::pixel(WebMercator::maxLatitude, -180, 2);
    EXPECT_DOUBLE_EQ(westNorth.x(), 0);
    EXPECT_NEAR(westNorth.y(), 0, 0.01);
    // Paris at zoom 12 lies in tile 2074/1408.
    const QPointF paris = WebMercator::pixel(48.8566, 2.3522, 12);
    EXPECT_EQ(static_cast<int>(paris.x() / 256), 2074);
    EXPECT_EQ(static_cast<int>(paris.y() / 256), 1409);
}

TEST(WebMercator, PolesAndNaNAreClampedToTheGridEdge)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QPointF edge = WebMercator::pixel(WebMercator::maxLatitude, 10, 5);
    for (double lat : {90.0, 95.0, nan}) {
        const QPointF p = WebMercator::pixel(lat, 10, 5);
        EXPECT_TRUE(std::isfinite(p.y())) << lat;
        EXPECT_DOUBLE_EQ(p.y(), edge.y()) << lat;
    }
    EXPECT_DOUBLE_EQ(WebMercator::pixel(-90, 10, 5).y(), WebMercator::pixel(-WebMercator::maxLatitude, 10, 5).y());
    // The sign of the NaN picks the edge: nan went to the north edge above, -nan goes to the
    // south. MapProjection differs and puts NaN on the equator.
    EXPECT_DOUBLE_EQ(WebMercator::pixel(-nan, 10, 5).y(), WebMercator::pixel(-WebMercator::maxLatitude, 10, 5).y());
}

TEST(WebMercator, MapPointsRoundTrip)
{
    // Both hemispheres and a point near the antimeridian, so that a lost sign would show.
    for (const Coordinate c : {Coordinate{45.1885, 5.7245}, Coordinate{-33.9, 151.2}, Coordinate{0, -179.5}}) {
        const Coordinate back = WebMercator::coordinate(WebMercator::mapPoint(c));
        EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
    }
    // Map points are pixels at zoom 20.
    const QPointF p = WebMercator::mapPoint({45.1885, 5.7245});
    const QPointF z20 = WebMercator::pixel(45.1885, 5.7245, 20);
    EXPECT_NEAR(p.x(), z20.x(), 1e-6);
    EXPECT_NEAR(p.y(), z20.y(), 1e-6);
}

} // namespace
} // namespace corvel
