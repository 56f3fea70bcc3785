#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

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

namespace {

// A zig-zag across a 400 × 300 view and beyond its edges, in two colours.
std::vector<TrackPolyline> zigzag(const MapCamera& camera)
{
    std::vector<TrackPolyline> lines(2);
    for (int i = -10; i <= 50; ++i)
        lines[0].points.push_back(camera.mapPoint({i * 12.0, 150.0 + (i % 2 ? 90 : -90)}));
    for (int i = -10; i <= 40; ++i)
        lines[1].points.push_back(camera.mapPoint({200.0 + (i % 2 ? 70 : -70), i * 10.0}));
    lines[0].color = QColor(Qt::red);
    lines[1].color = QColor(Qt::darkGreen);
    for (auto& l : lines)
        for (const auto& p : l.points)
            l.bounds = l.bounds.united(p);
    return lines;
}

QImage blank(double dpr)
{
    QImage image(QSize(400, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    return image;
}

// The largest difference of a channel between two images of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(TrackPainter, KeptLayerShiftedByPansShowsWhatADirectDrawingShows)
{
    // Pans of whole device pixels (odd ones at ratio 2) in every direction, the last
    // ones wider than the view, then a new zoom: the kept image must match a fresh
    // drawing each time.
    for (double dpr : {1.0, 2.0}) {
        const MapCamera start(MapProjection::mapPoint({45, 6}), 15, 400, 300);
        TrackPainter layered;
        layered.setPolylines(zigzag(start));
        TrackPainter direct;
        direct.setPolylines(zigzag(start));
        MapCamera camera = start;
        const std::vector<std::pair<int, int>> pans{{0, 0},   {37, -12}, {-41, 19},  {0, 41},
                                                    {-55, 0}, {3, 3},    {900, -10}, {-10, 640}};
        for (const auto& [px, py] : pans) {
            const double dx = px / dpr, dy = py / dpr;
            camera.panBy(dx, dy);
            QImage viaLayer = blank(dpr), fresh = blank(dpr);
            {
                QPainter p(&viaLayer);
                layered.paintLayer(p, camera, TrackStyle{}, dpr);
            }
            {
                QPainter p(&fresh);
                direct.paint(p, camera, TrackStyle{});
            }
            EXPECT_LE(largestDifference(viaLayer, fresh), 3) << dpr << " after " << dx << ", " << dy;
        }
        camera = start;
        camera.setZoom(15.4);
        QImage viaLayer = blank(dpr), fresh = blank(dpr);
        {
            QPainter p(&viaLayer);
            EXPECT_GT(layered.paintLayer(p, camera, TrackStyle{}, dpr), 0u); // drawn anew
        }
        {
            QPainter p(&fresh);
            direct.paint(p, camera, TrackStyle{});
        }
        EXPECT_LE(largestDifference(viaLayer, fresh), 3) << dpr;
    }
}

TEST(TrackPainter, KeptLayerFollowsNewLinesAndStyles)
{
    const MapCamera camera(MapProjection::mapPoint({45, 6}), 15, 400, 300);
    TrackPainter painter;
    painter.setPolylines(zigzag(camera));
    auto draw = [&](const TrackStyle& style) {
        QImage image = blank(1);
        QPainter p(&image);
        painter.paintLayer(p, camera, style, 1);
        return image;
    };
    const QPoint onRed(24, 60);      // a corner of the red zig-zag
    const QPoint above(24, 55);      // 5 points above it
    const QImage first = draw(TrackStyle{});
    EXPECT_EQ(first.pixelColor(onRed), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(above), QColor(Qt::white));
    // Same camera, other lines: the old image is not shown again.
    painter.setPolylines({});
    EXPECT_EQ(draw(TrackStyle{}).pixelColor(onRed), QColor(Qt::white));
    painter.setPolylines(zigzag(camera));
    draw(TrackStyle{});
    const QImage wide = draw(TrackStyle{12, Qt::blue});
    EXPECT_EQ(wide.pixelColor(above), QColor(Qt::red)); // only the wider line reaches there
}

namespace {

// Waits (a few seconds at most) for the layer drawn off the thread.
bool landed(const TrackPainter& painter)
{
    for (int i = 0; i < 5000 && painter.isDrawingLayer(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !painter.isDrawingLayer();
}

} // namespace

TEST(TrackPainter, AZoomChangeShowsTheZoomBeforeScaledUntilTheNewLayerDrawnOffTheThreadLands)
{
    for (double dpr : {1.0, 2.0}) {
        const MapCamera start(MapProjection::mapPoint({45, 6}), 15, 400, 300);
        TrackPainter layered;
        layered.setPolylines(zigzag(start));
        TrackPainter direct;
        direct.setPolylines(zigzag(start));
        std::atomic<int> ready = 0;
        const auto drawingThread = std::this_thread::get_id();
        std::atomic<bool> calledElsewhere = false;
        auto viaLayer = [&](const MapCamera& camera, std::size_t* drawn = nullptr) {
            QImage image = blank(dpr);
            QPainter p(&image);
            const std::size_t n = layered.paintLayer(p, camera, TrackStyle{}, dpr);
            if (drawn)
                *drawn = n;
            return image;
        };
        auto fresh = [&](const MapCamera& camera) {
            QImage image = blank(dpr);
            QPainter p(&image);
            direct.paint(p, camera, TrackStyle{});
            return image;
        };
        viaLayer(start); // the first picture is drawn in its frame
        layered.setDeferredZoomRedraw([&] {
            calledElsewhere = std::this_thread::get_id() != drawingThread;
            ++ready;
        });

        MapCamera zoomed = start;
        zoomed.setZoom(15.4);
        std::size_t drawn = 99;
        const QImage stand = viaLayer(zoomed, &drawn);
        EXPECT_EQ(drawn, 0u) << dpr << ": no line stroked in the frame of the zoom change";
        // The zoom before, scaled by 2^0.4 about the view's origin, stands in: not blank,
        // and close to the new picture (lines blurred and wider, where the sharp ones are).
        EXPECT_GT(largestDifference(stand, blank(dpr)), 100);
        const QImage expected = fresh(zoomed);
        int near = 0, lined = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (expected.pixel(x, y) != qRgb(255, 255, 255)) {
                    ++lined;
                    near += stand.pixel(x, y) != qRgb(255, 255, 255);
                }
        EXPECT_GT(near, lined * 9 / 10) << dpr;
        ASSERT_TRUE(landed(layered));
        EXPECT_EQ(ready, 1);
        EXPECT_TRUE(calledElsewhere);
        const QImage sharp = viaLayer(zoomed, &drawn);
        EXPECT_EQ(drawn, 0u) << "the landed layer is shown as it is";
        EXPECT_LE(largestDifference(sharp, fresh(zoomed)), 3) << dpr;

        // A pan after it shifts the landed layer as any other.
        zoomed.panBy(13 / dpr, -7 / dpr);
        EXPECT_LE(largestDifference(viaLayer(zoomed), fresh(zoomed)), 3) << dpr;

        // New lines while a layer is being drawn: the late layer is dropped and the
        // new lines are drawn in their frame.
        MapCamera out = zoomed;
        out.setZoom(14.6);
        viaLayer(out);
        layered.setPolylines({});
        EXPECT_EQ(largestDifference(viaLayer(out), blank(dpr)), 0) << dpr;
        ASSERT_TRUE(landed(layered));
        EXPECT_EQ(largestDifference(viaLayer(out), blank(dpr)), 0) << dpr << ": the layer of the old lines never shows";
    }
}

namespace {

// A winding line of 300 vertices that crosses itself, a lone point and a gentle
// zig-zag, in a 400 × 300 view.
std::vector<TrackPolyline> windingLines(const MapCamera& camera, const QColor& colour)
{
    std::vector<TrackPolyline> lines(3);
    double x = 60, y = 150, heading = 0;
    for (int i = 0; i < 300; ++i) {
        heading += 0.35 * std::sin(i * 0.21) + 0.12;
        x += 3 * std::cos(heading);
        y += 3 * std::sin(heading);
        lines[0].points.push_back(camera.mapPoint({x, y}));
    }
    lines[1].points = {camera.mapPoint({330, 40})};
    for (int i = 0; i <= 60; ++i)
        lines[2].points.push_back(camera.mapPoint({20.0 + 6 * i, 270.0 + (i % 2) * 2}));
    for (auto& l : lines) {
        l.color = colour;
        for (const auto& p : l.points)
            l.bounds = l.bounds.united(p);
    }
    return lines;
}

// The lines as one stroke of each whole band path, round caps and joins.
QImage strokedAsWholePaths(const std::vector<TrackPolyline>& lines, const MapCamera& camera, double dpr)
{
    QImage image = blank(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int band = TrackPathCache::bandFor(camera.zoom());
    const double k = std::exp2(camera.zoom() - band);
    TrackPathCache cache;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MapPoint origin{lines[i].bounds.x, lines[i].bounds.y};
        const ScreenPoint at = camera.screenPoint(origin);
        p.save();
        p.translate(at.x, at.y);
        p.scale(k, k);
        p.setPen(QPen(*lines[i].color, TrackStyle{}.width / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(cache.path(i, band, lines[i].points, origin));
        p.restore();
    }
    return image;
}

// Pixels inked (not white) in one image and white in the other.
int inkedInOneOnly(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) == qRgb(255, 255, 255)) != (b.pixel(x, y) == qRgb(255, 255, 255));
    return n;
}

// Pixels of which a channel differs by more than `by` between two images.
int differing(const QImage& a, const QImage& b, int by)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > by;
        }
    return n;
}

int inked(const QImage& image) { return inkedInOneOnly(image, blank(image.devicePixelRatio())); }

} // namespace

TEST(TrackPainter, KeptOutlinesCoverWhatTheWholeStrokedLinesCover)
{
    // Opaque lines are filled from their kept outline pieces: the same pixels are
    // inked as by one stroke of the whole path, and only the edges where two
    // pieces meet may be a little darker. A translucent line is stroked whole, so
    // that the pieces' overlaps never show as darker dots along it.
    struct Case {
        QColor colour;
        bool wholeStroke;
    };
    for (const Case& c : {Case{QColor(Qt::darkGreen), false}, Case{QColor(200, 0, 0, 120), true}})
        for (double dpr : {1.0, 2.0})
            for (double zoom : {15.0, 15.6}) {
                const MapCamera camera(MapProjection::mapPoint({45, 6}), zoom, 400, 300);
                const auto lines = windingLines(camera, c.colour);
                TrackPainter painter;
                painter.setPolylines(lines);
                QImage filled = blank(dpr);
                {
                    QPainter p(&filled);
                    EXPECT_EQ(painter.paint(p, camera, TrackStyle{}), 3u);
                }
                const QImage stroked = strokedAsWholePaths(lines, camera, dpr);
                const auto where = [&] { return testing::Message() << c.colour.name(QColor::HexArgb).toStdString() << " ×" << dpr << " z" << zoom; };
                EXPECT_LE(inkedInOneOnly(filled, stroked), 40 * dpr * dpr) << where();
                if (c.wholeStroke)
                    EXPECT_LE(largestDifference(filled, stroked), 1) << where();
                else // a few edge pixels where pieces meet, not a line's width of them
                    EXPECT_LE(differing(filled, stroked, 40), inked(stroked) / 50) << where();
                // Still drawn after a change of width (the kept outline is replaced).
                QImage wide = blank(dpr);
                {
                    QPainter p(&wide);
                    painter.paint(p, camera, TrackStyle{12, Qt::blue});
                }
                EXPECT_GT(inkedInOneOnly(wide, filled), 1000 * dpr * dpr) << where();
            }
}

TEST(TrackPainter, APictureOrLayerWhoseLinesAreBuiltAndFilledOnEveryCoreIsTheDrawingOfLinesOneByOne)
{
    // Enough points for a whole layer's paths and outlines to be built on
    // several threads: a casing, opaque lines and a translucent one (path only).
    const MapCamera camera(MapProjection::mapPoint({45, 6}), 12, 640, 480);
    std::vector<TrackPolyline> lines(40);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        TrackPolyline& line = lines[n];
        for (int i = 0; i < 2500; ++i) {
            const double t = i * 0.25;
            line.points.push_back(camera.mapPoint({20.0 + t, 15.0 + 11.0 * static_cast<double>(n) + 6 * std::sin(t / 9)}));
            line.bounds = line.bounds.united(line.points.back());
        }
        line.color = n == 7 ? QColor(255, 0, 0, 128) : QColor::fromHsv(static_cast<int>(n * 9), 200, 200);
    }
    // The layer's lines are filled on every core too, each thread in its own rows.
    const TrackStyle style{4, QColor(0, 122, 255), 7, QColor(Qt::white)};
    for (double dpr : {1.0, 2.0}) {
        auto transparent = [dpr] {
            QImage image(QSize(640, 480) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            return image;
        };
        // A clipped painter is filled by one thread, line after line.
        TrackPainter oneByOne;
        oneByOne.setPolylines(lines);
        QImage direct = transparent();
        {
            QPainter p(&direct);
            p.setClipRect(QRectF(0, 0, 640, 480));
            EXPECT_EQ(oneByOne.paint(p, camera, style), lines.size());
        }
        // A whole picture straight into an image is filled on every core, as the layer is.
        TrackPainter straight;
        straight.setPolylines(lines);
        QImage inBands = transparent();
        {
            QPainter p(&inBands);
            EXPECT_EQ(straight.paint(p, camera, style), lines.size());
        }
        EXPECT_EQ(inBands, direct) << dpr;
        // A second frame fills the paths kept from the first, whose fill forms Qt has built.
        QImage again = transparent();
        {
            QPainter p(&again);
            EXPECT_EQ(straight.paint(p, camera, style), lines.size());
        }
        EXPECT_EQ(again, direct) << dpr;
        TrackPainter layered;
        layered.setPolylines(lines);
        QImage viaLayer = transparent();
        {
            QPainter p(&viaLayer);
            EXPECT_EQ(layered.paintLayer(p, camera, style, dpr), lines.size());
        }
        EXPECT_EQ(viaLayer, direct) << dpr;
        EXPECT_EQ(layered.cache().cachedPathCount(), oneByOne.cache().cachedPathCount());
        EXPECT_EQ(layered.cache().cachedPointCount(), oneByOne.cache().cachedPointCount());
    }
}
