/*
 * Checks the square Mercator world and the camera that shows a part of it. MapProjection turns
 * coordinates into map points, with y growing southwards from the north edge; MapCamera turns
 * those into screen points from its centre, zoom and view size, at 2^(zoom - 20) screen points per
 * map point. The last test moves a single camera step by step, so each check builds on the state
 * left by the one before.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelMapKit/View/MapCamera.h"

using namespace corvel;
namespace proj = corvel::MapProjection;

TEST(MapProjection, MapPointsOfKnownCoordinates)
{
    struct Case {
        Coordinate c;
        MapPoint expected;
    };
    const double w = proj::worldSize;
    // Longitude maps linearly, so 90° east lies at (90 + 180) / 360 = 0.75 of the width. The north
    // edge is y = 0 and the south edge y = w.
    const Case cases[] = {
        {{0, 0}, {w / 2, w / 2}},
        {{0, -180}, {0, w / 2}},
        {{0, 90}, {w * 0.75, w / 2}},
        {{proj::maxLatitude, 0}, {w / 2, 0}},
        {{-proj::maxLatitude, 0}, {w / 2, w}},
        // Poles and beyond are clamped to the square world, a NaN latitude is the equator.
        {{90, 0}, {w / 2, 0}},
        {{-91, 0}, {w / 2, w}},
        {{NAN, 0}, {w / 2, w / 2}},
    };
    for (const auto& c : cases) {
        const MapPoint p = proj::mapPoint(c.c);
        EXPECT_NEAR(p.x, c.expected.x, 1e-3) << c.c.latitude << "," << c.c.longitude;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3) << c.c.latitude << "," << c.c.longitude;
    }
    const Coordinate grenoble{45.1885, 5.7245};
    const Coordinate back = proj::coordinate(proj::mapPoint(grenoble));
    EXPECT_NEAR(back.latitude, grenoble.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, grenoble.longitude, 1e-9);
}

TEST(MapProjection, MapPointsPerMetreGrowTowardsThePoles)
{
    // 256 × 2^20 map points around an equator of about 40,075,017 m make 6.698324 per metre. The
    // projection stretches by 1 / cos(latitude), which is 2 at 60°.
    EXPECT_NEAR(proj::mapPointsPerMeter(0), 6.698324, 1e-6);
    EXPECT_NEAR(proj::mapPointsPerMeter(60), 2 * 6.698324, 1e-5);
}

TEST(MapProjection, BoundingRectangleShowsAtLeast300MetresEachWay)
{
    // No coordinates give a null rectangle, not one of the minimum size around some arbitrary
    // place.
    EXPECT_TRUE(proj::boundingMapRect({}).isNull());

    // At 45° a metre is about 9.47 map points, so the minimum side is about 2,842.
    const double min = proj::mapPointsPerMeter(45) * 300;
    const std::vector<Coordinate> one{{45, 6}};
    const MapBounds r = proj::boundingMapRect(one);
    const MapPoint p = proj::mapPoint(one[0]);
    EXPECT_NEAR(r.width, min, 1e-6);
    EXPECT_NEAR(r.height, min, 1e-6);
    EXPECT_NEAR(r.center().x, p.x, 1e-6);
    EXPECT_NEAR(r.center().y, p.y, 1e-6);

    // Long east–west, short north–south: only the short side is raised, around its centre.
    const std::vector<Coordinate> flat{{45, 6}, {45.0001, 6.1}};
    const MapBounds f = proj::boundingMapRect(flat);
    const MapPoint a = proj::mapPoint(flat[0]);
    const MapPoint b = proj::mapPoint(flat[1]);
    EXPECT_NEAR(f.width, b.x - a.x, 1e-6);
    // The points are only some 11 m apart north to south, so the minimum applies. It is the one
    // for 45° exactly: taken at the middle latitude it would differ by about 0.002, far outside
    // the tolerance.
    EXPECT_NEAR(f.height, min, 1e-6);
    EXPECT_NEAR(f.center().y, (a.y + b.y) / 2, 1e-6);
}

TEST(MapCamera, FitPutsTheRectangleInsideTheInsetAreaAtItsCentre)
{
    const MapPoint a = proj::mapPoint({45.0, 5.8});
    const MapPoint b = proj::mapPoint({45.3, 6.4});
    // Since y grows southwards, the top edge comes from the northern point b, and the height is
    // a.y - b.y.
    const MapBounds rect = MapBounds{a.x, b.y, b.x - a.x, a.y - b.y};
    struct Case {
        double w, h;
        EdgeInsets insets;
    };
    // A wide view, a tall one, and uneven insets, where the centre of the inset area is not the
    // centre of the view.
    const Case cases[] = {{800, 600, EdgeInsets::all(40)}, {300, 900, EdgeInsets::all(40)},
                          {800, 600, EdgeInsets{10, 200, 30, 40}}};
    for (const auto& c : cases) {
        // The camera starts at the world's north-west corner at zoom 3, so fit has to set both the
        // centre and the zoom.
        MapCamera cam({0, 0}, 3, c.w, c.h);
        cam.fit(rect, c.insets);
        const ScreenPoint tl = cam.screenPoint({rect.x, rect.y});
        const ScreenPoint br = cam.screenPoint({rect.maxX(), rect.maxY()});
        const double innerW = c.w - c.insets.left - c.insets.right;
        const double innerH = c.h - c.insets.top - c.insets.bottom;
        EXPECT_GE(tl.x, c.insets.left - 1e-6);
        EXPECT_GE(tl.y, c.insets.top - 1e-6);
        EXPECT_LE(br.x, c.w - c.insets.right + 1e-6);
        EXPECT_LE(br.y, c.h - c.insets.bottom + 1e-6);
        // One side fills the inner area exactly (the zoom is fractional).
        const bool fillsWidth = std::abs((br.x - tl.x) - innerW) < 1e-6;
        const bool fillsHeight = std::abs((br.y - tl.y) - innerH) < 1e-6;
        EXPECT_TRUE(fillsWidth || fillsHeight) << c.w << "x" << c.h;
        EXPECT_NEAR((tl.x + br.x) / 2, c.insets.left + innerW / 2, 1e-6);
        EXPECT_NEAR((tl.y + br.y) / 2, c.insets.top + innerH / 2, 1e-6);
    }
}

TEST(MapCamera, ScreenAndMapPointsAndZoomAroundThePointer)
{
    MapCamera cam(proj::mapPoint({45, 6}), 12.5, 1000, 700);
    EXPECT_DOUBLE_EQ(cam.scale(), std::exp2(12.5 - 20));
    const ScreenPoint s{123, 456};
    const ScreenPoint back = cam.screenPoint(cam.mapPoint(s));
    EXPECT_NEAR(back.x, s.x, 1e-6);
    EXPECT_NEAR(back.y, s.y, 1e-6);

    // Read before the zoom changes: this is the map point that must stay under the pointer while
    // the scale grows by 2^1.75, about 3.4 times.
    const MapPoint under = cam.mapPoint(s);
    cam.zoomAround(s, 14.25);
    EXPECT_DOUBLE_EQ(cam.zoom(), 14.25);
    EXPECT_NEAR(cam.mapPoint(s).x, under.x, 1e-6);
    EXPECT_NEAR(cam.mapPoint(s).y, under.y, 1e-6);

    // Dragging the content by 100 points moves what was under the pointer with it.
    cam.panBy(100, -50);
    // After the zoom this point was still at s, so the pan alone accounts for its offset.
    const ScreenPoint moved = cam.screenPoint(under);
    EXPECT_NEAR(moved.x, s.x + 100, 1e-6);
    EXPECT_NEAR(moved.y, s.y - 50, 1e-6);

    const MapBounds visible = cam.visibleMapRect();
    // The visible rectangle is in map points; multiplied by the scale it must give back the view's
    // size of 1000 × 700.
    EXPECT_NEAR(visible.width * cam.scale(), 1000, 1e-6);
    EXPECT_NEAR(visible.height * cam.scale(), 700, 1e-6);

    // Zooms out of range are clamped to the nearest limit, not refused: 40 ends at maxZoom and -3
    // at minZoom.
    cam.setZoom(40);
    EXPECT_EQ(cam.zoom(), MapCamera::maxZoom);
    cam.setZoom(-3);
    EXPECT_EQ(cam.zoom(), MapCamera::minZoom);
}
