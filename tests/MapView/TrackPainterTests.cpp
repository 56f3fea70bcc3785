#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "CorvelMapKit/View/TrackPainter.h"

using namespace corvel;

namespace {

// A line across the middle of an 800 × 600 view, and one far outside it.
struct Scene {
    MapCamera camera{MapProjection::mapPoint({45, 6}), 13, 800, 600};
    TrackPainter painter;

    Scene()
    {
        std::vector<TrackPolyline> lines(2);
        for (int i = 0; i <= 400; ++i)
            lines[0].points.push_back(camera.mapPoint({200.0 + i, 300.0 + (i % 2) * 0.1}));
        lines[0].color = QColor(Qt::red);
        lines[1].points = {camera.mapPoint({-5000, -5000}), camera.mapPoint({-4000, -5000})};
        for (auto& l : lines)
            for (const auto& p : l.points)
                l.bounds = l.bounds.united(p);
        painter.setPolylines(std::move(lines));
    }

    QImage render(double dpr)
    {
        QImage image(QSize(800, 600) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::white);
        QPainter p(&image);
        drawn = painter.paint(p, camera, TrackStyle{});
        return image;
    }
    std::size_t drawn = 0;
};

} // namespace

TEST(TrackPainter, DrawsVisibleLinesFourPointsWideAtBothPixelRatios)
{
    for (double dpr : {1.0, 2.0}) {
        Scene scene;
        const QImage image = scene.render(dpr);
        EXPECT_EQ(scene.drawn, 1u) << dpr; // the far line is skipped
        auto at = [&](double x, double y) { return image.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr)); };
        EXPECT_EQ(at(400, 300), QColor(Qt::red)) << dpr;
        EXPECT_EQ(at(400, 301.2), QColor(Qt::red)) << dpr; // inside the 4-point width
        EXPECT_EQ(at(400, 304), QColor(Qt::white)) << dpr;
        EXPECT_EQ(at(150, 300), QColor(Qt::white)) << dpr;
    }
}

TEST(TrackPainter, OnePathPerLineAndZoomBandReusedWhilePanningAndZooming)
{
    Scene scene;
    scene.render(1);
    EXPECT_EQ(scene.painter.cache().cachedPathCount(), 1u);
    scene.camera.panBy(37, -12);
    scene.camera.setZoom(13.7);
    scene.render(1);
    EXPECT_EQ(scene.painter.cache().cachedPathCount(), 1u);
    scene.camera.setZoom(14.2);
    scene.render(2);
    EXPECT_EQ(scene.painter.cache().cachedPathCount(), 2u);
    // The zig-zag of 0.1 point is below the tolerance: the band's path keeps the ends only.
    TrackPathCache cache;
    const auto& line = scene.painter.polylines()[0];
    EXPECT_EQ(cache.path(0, 13, line.points, {line.bounds.x, line.bounds.y}).elementCount(), 2);
}
