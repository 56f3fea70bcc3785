#include "CorvelMapKit/View/MapRenderer.h"

#include <algorithm>
#include <cstdlib>

#include <map>
#include <thread>

#include <QPainter>

#include <gtest/gtest.h>

#include "CorvelMapKit/View/MapTileLayer.h"

using namespace corvel;

namespace {

const MapPoint kCentre = MapProjection::mapPoint({45.5, 6.5});

std::shared_ptr<const std::vector<TrackPolyline>> linesThrough(std::vector<std::pair<std::vector<ScreenPoint>, QColor>> spec,
                                                               const MapCamera& camera)
{
    std::vector<TrackPolyline> lines;
    for (auto& [points, colour] : spec) {
        TrackPolyline line;
        for (ScreenPoint p : points) {
            line.points.push_back(camera.mapPoint(p));
            line.bounds = line.bounds.united(line.points.back());
        }
        line.color = colour;
        lines.push_back(std::move(line));
    }
    return std::make_shared<const std::vector<TrackPolyline>>(std::move(lines));
}

// The largest difference of a colour channel between two pictures of one size.
int largestPixelDifference(const QImage& one, const QImage& other)
{
    int worst = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

// Every kind of layer the renderer draws, over tiles of one colour per column.
struct FullScene {
    MapScene scene;
    std::map<TileKey, QImage> tiles;

    FullScene()
    {
        scene.camera = MapCamera(kCentre, 12.4, 400, 300);
        const int z = MapTileLayer::tileZoom(12.4, 1, 19);
        for (const TileKey& key : MapTileLayer::visibleTiles(scene.camera, z)) {
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(key.x % 2 ? QColor(200, 220, 200) : QColor(220, 200, 200));
            tiles.emplace(key, tile);
        }
        scene.tiles.push_back({MapLayer::osm, 1, [this](const TileKey& k) {
                                   auto it = tiles.find(k);
                                   return it == tiles.end() ? nullptr : &it->second;
                               }});
        scene.tracks = {linesThrough({{{{20, 150}, {200, 60}, {380, 150}}, QColor(Qt::red)}}, scene.camera),
                        TrackStyle{4, Qt::blue, 7.6, Qt::white}};
        scene.stretches.push_back({linesThrough({{{{50, 250}, {150, 250}}, QColor(Qt::yellow)}}, scene.camera),
                                   TrackStyle{7, Qt::blue}});
        QImage photo(40, 40, QImage::Format_ARGB32_Premultiplied);
        photo.fill(Qt::darkCyan);
        scene.photos.push_back({MapProjection::coordinate(scene.camera.mapPoint({300, 220})), photo});
        scene.balloons.push_back({MapProjection::coordinate(scene.camera.mapPoint({100, 200})), QColor(Qt::darkGreen),
                                  QStringLiteral("square"), QStringLiteral("Refuge")});
        scene.highlights.push_back(MapProjection::coordinate(scene.camera.mapPoint({200, 60})));
        scene.crosshair = MapSceneCrosshair{{250, 120}, QStringLiteral("square")};
        scene.attribution = {QStringLiteral("© OpenStreetMap"), MapSceneAttribution::Style::screen};
    }

    static QImage glyph(const QString&, double size, double dpr)
    {
        QImage image(QSize(static_cast<int>(size * dpr), static_cast<int>(size * dpr)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        image.setDevicePixelRatio(dpr);
        return image;
    }

    QImage draw(double dpr, MapRenderer::Frames frames = MapRenderer::Frames::kept) const
    {
        QImage image(QSize(400, 300) * dpr, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        QPainter painter(&image);
        MapRenderer renderer(frames, &glyph);
        renderer.paint(painter, scene, QRectF(0, 0, 400, 300), dpr);
        return image;
    }
};

TEST(MapRenderer, AWorkerThreadDrawsOnAnImageWhatTheMainThreadDraws)
{
    const FullScene s;
    for (double dpr : {1.0, 2.0}) {
        const QImage here = s.draw(dpr);
        QImage there;
        std::thread worker([&] { there = s.draw(dpr); });
        worker.join();
        EXPECT_EQ(here, there) << dpr;
        // The layers are where the scene puts them.
        const QColor corner(here.pixel(QPoint(5, 5) * dpr));
        EXPECT_TRUE(corner == QColor(200, 220, 200) || corner == QColor(220, 200, 200)) << "a tile";
        EXPECT_EQ(QColor(here.pixel(QPoint(110, 105) * dpr)), QColor(Qt::red)) << "the track's line";
        EXPECT_EQ(QColor(here.pixel(QPoint(100, 250) * dpr)), QColor(Qt::yellow)) << "the stretch";
        EXPECT_EQ(QColor(here.pixel(QPoint(300, 220) * dpr)), QColor(Qt::darkCyan)) << "the photo";
    }
}

TEST(MapRenderer, EveryCasingGoesUnderEveryLine)
{
    MapScene scene;
    scene.camera = MapCamera(kCentre, 14, 200, 200);
    scene.background = QColor(Qt::black);
    // Two lines crossing at the centre; the later one's casing must not cut the earlier one's line.
    scene.tracks = {linesThrough({{{{0, 100}, {200, 100}}, QColor(Qt::red)}, {{{100, 0}, {100, 200}}, QColor(Qt::green)}},
                                 scene.camera),
                    TrackStyle{4, Qt::blue, 12, Qt::white}};
    for (auto frames : {MapRenderer::Frames::kept, MapRenderer::Frames::single}) {
        QImage image(200, 200, QImage::Format_RGB32);
        QPainter painter(&image);
        MapRenderer(frames).paint(painter, scene, QRectF(0, 0, 200, 200), 1);
        painter.end();
        EXPECT_EQ(QColor(image.pixel(95, 100)), QColor(Qt::red));     // inside the green casing
        EXPECT_EQ(QColor(image.pixel(100, 100)), QColor(Qt::green));  // the later line on top
        EXPECT_EQ(QColor(image.pixel(30, 95)), QColor(Qt::white));    // the casing itself
        EXPECT_EQ(QColor(image.pixel(30, 80)), QColor(Qt::black));
    }
}

TEST(MapRenderer, AKeptFrameAndASinglePictureAgree)
{
    // The screen's frames go through a kept image of the tracks, an export of
    // any size straight onto its canvas: the two differ only by the rounding of
    // composing the antialiased edges through the image (a level or two).
    const FullScene s;
    const QImage kept = s.draw(1, MapRenderer::Frames::kept);
    const QImage single = s.draw(1, MapRenderer::Frames::single);
    EXPECT_LE(largestPixelDifference(kept, single), 2);
}

TEST(MapRenderer, OpaqueTilesCoverTheViewAndShowTheirOwnPixelsAtAWholeZoom)
{
    // With every visible tile at hand and opaque, nothing of the background or of
    // what the canvas held shows, at whole and fractional zooms and both ratios;
    // at a whole zoom each device pixel is the tile's own; tiles scaled once and
    // kept over a pan show what scaling them in the frame shows; with a tile
    // missing, the background shows where it would be.
    for (double zoom : {12.0, 12.4})
        for (double dpr : {1.0, 2.0}) {
            MapScene scene;
            scene.camera = MapCamera(kCentre, zoom, 400, 300);
            const int z = MapTileLayer::tileZoom(zoom, dpr, 19);
            std::map<TileKey, QImage> tiles;
            for (const TileKey& key : MapTileLayer::visibleTiles(scene.camera, z)) {
                QImage tile(256, 256, QImage::Format_RGB32);
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        tile.setPixel(x, y, qRgb((x * 7 + key.x * 31) % 256, (y * 5 + key.y * 17) % 256, (x ^ y) & 255));
                tiles.emplace(key, tile);
            }
            scene.tiles.push_back({MapLayer::osm, 1, [&tiles](const TileKey& k) {
                                       auto it = tiles.find(k);
                                       return it == tiles.end() ? nullptr : &it->second;
                                   }});
            auto draw = [&](QColor background, QColor canvas) {
                QImage image(QSize(400, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(canvas);
                scene.background = background;
                QPainter painter(&image);
                MapRenderer().paint(painter, scene, QRectF(0, 0, 400, 300), dpr);
                return image;
            };
            const auto where = [&] { return testing::Message() << "z" << zoom << " ×" << dpr; };
            const QImage picture = draw(Qt::red, Qt::magenta);
            EXPECT_EQ(picture, draw(Qt::green, Qt::cyan)) << where();
            if (zoom == 12.0) {
                int wrong = 0;
                for (const auto& [key, tile] : tiles) {
                    const QPointF at = MapRenderer::tileRect(scene.camera, key, dpr).topLeft() * dpr;
                    for (int y = 0; y < 256; y += 5)
                        for (int x = 0; x < 256; x += 5) {
                            const QPoint device(static_cast<int>(std::lround(at.x())) + x,
                                                static_cast<int>(std::lround(at.y())) + y);
                            if (picture.rect().contains(device) && picture.pixel(device) != tile.pixel(x, y))
                                ++wrong;
                        }
                }
                EXPECT_EQ(wrong, 0) << where();
            }
            // A view's renderer keeps the tiles it scaled between whole zooms: a pan at
            // the same zoom shows what a renderer drawing it afresh shows.
            {
                MapRenderer kept;
                QImage image(QSize(400, 300) * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                const MapCamera start = scene.camera;
                for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{7.0, -3.0}, std::pair{-20.5, 11.5}}) {
                    scene.camera.panBy(dx, dy);
                    QPainter painter(&image);
                    kept.paint(painter, scene, QRectF(0, 0, 400, 300), dpr);
                }
                EXPECT_LE(largestPixelDifference(image, draw(Qt::red, Qt::magenta)), 1) << where();
                scene.camera = start;
            }
            const auto centre = std::find_if(tiles.begin(), tiles.end(), [&](const auto& entry) {
                return MapRenderer::tileRect(scene.camera, entry.first, dpr).contains(QPointF(200, 150));
            });
            ASSERT_NE(centre, tiles.end()) << where();
            tiles.erase(centre);
            EXPECT_EQ(QColor(draw(Qt::red, Qt::magenta).pixel(QPoint(200, 150) * dpr)), QColor(Qt::red)) << where();
        }
}

} // namespace
