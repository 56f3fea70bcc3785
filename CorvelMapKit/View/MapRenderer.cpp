/*
 * Draws a map scene onto a painter step by step, later steps covering earlier ones: background,
 * tile layers, track lines, markers, attribution. `paint` fits a copy of the camera to the
 * viewport and moves the painter's origin to its corner, so the later steps work in viewport
 * points. A tile is copied pixel for pixel, copied from a kept scaled image, or scaled in place.
 * Scaled tiles, balloons and track painters stay in the renderer between frames, so what one
 * `paint` call leaves behind decides what the next can reuse.
 */
#include "CorvelMapKit/View/MapRenderer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <utility>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include "CorvelMapKit/View/MapTileLayer.h"

namespace corvel {

namespace {

constexpr const char* imageAttributionFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

QPointF toQt(ScreenPoint p) { return {p.x, p.y}; }
QPointF pointFor(const MapCamera& camera, Coordinate c) { return toQt(camera.screenPoint(MapProjection::mapPoint(c))); }

QRectF centredOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()}; }
// A balloon's tip is on its coordinate.
QRectF tipOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height(), s.width(), s.height()}; }

// For an image of 30 x 40 points whose coordinate falls on (100, 100), a tip anchor gives y from
// 60 to 100 and a centre anchor y from 80 to 120; x runs from 85 to 115 in both.
QRectF placed(const MapCamera& camera, const MapSceneImage& marker)
{
    const QPointF at = pointFor(camera, marker.coordinate);
    const QSizeF size = MarkerImages::pointSize(marker.image);
    return marker.anchor == MapSceneImage::Anchor::tip ? tipOn(at, size) : centredOn(at, size);
}

QString imageAttributionFamily()
{
    // The font is registered with the application once per process, however many renderers ask.
    // Threads that arrive during the first call wait in call_once, and afterwards `family` is only
    // read.
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(imageAttributionFontFile));
        // A font that fails to load gives id -1; the plain family name then stands in and Qt
        // matches it against the installed fonts.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        family = families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.front();
    });
    return family;
}

QFont smallerFont(const QFont& font)
{
    QFont f = font;
    // Two points smaller but not below 7: 12 becomes 10, 8 becomes 7. A font sized in pixels
    // reports a point size of -1 and so comes out at 7 as well.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    return f;
}

// Whether the painter moves `target` only by whole device pixels, its corner on one.
bool onDevicePixels(const QPainter& painter, const QRectF& target, double dpr)
{
    const QTransform world = painter.transform();
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    // Transform types are ordered by complexity, so this admits none or a plain translation and
    // rejects scaling and rotation. At ratio 1.5 a shift of 2 points is 3 device pixels and
    // passes; a shift of 1 point is 1.5 and does not.
    return world.type() <= QTransform::TxTranslate && whole(world.dx() * dpr) && whole(world.dy() * dpr)
        && whole(target.x() * dpr) && whole(target.y() * dpr);
}

// Whether `target` (edges on whole device pixels) is the whole of `image` at its
// own size on the device, as a tile at a whole zoom is at any ratio.
bool ownPixels(const QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source, double dpr)
{
    // The image's own ratio must be 1 because drawing at a point divides its size by that ratio. A
    // 256-pixel tile on a target 128 points wide at ratio 2 qualifies.
    return source == QRectF(image.rect()) && image.devicePixelRatio() == 1
        && std::abs(target.width() * dpr - image.width()) < 1e-6 && std::abs(target.height() * dpr - image.height()) < 1e-6
        && onDevicePixels(painter, target, dpr);
}

// Draws `image` at its own size with its top-left corner on `target`'s, pixel for
// pixel: drawn through a scale, even one that comes to 1:1 on the device, the raster
// engine samples every pixel again, several times slower.
void copyPixels(QPainter& painter, const QRectF& target, const QImage& image, double dpr)
{
    painter.save();
    // Cancels the device's ratio, so one unit is one device pixel from here to the restore: a
    // target at x = 10.5 with ratio 2 is drawn at 21.
    painter.scale(1 / dpr, 1 / dpr);
    painter.drawImage(QPointF(std::round(target.x() * dpr), std::round(target.y() * dpr)), image);
    painter.restore();
}

} // namespace

MapRenderer::MapRenderer(Frames frames, MarkerImages::GlyphSource glyphs) : frames_(frames), glyphs_(std::move(glyphs))
{
}

void MapRenderer::setGlyphSource(MarkerImages::GlyphSource glyphs)
{
    glyphs_ = std::move(glyphs);
    // Balloons are keyed by symbol name, not by the source that drew it, so those kept would go on
    // showing the old source's glyphs.
    balloons_.clear();
}

void MapRenderer::setTrackLayerReady(std::function<void()> ready)
{
    tracks_.painter.setDeferredZoomRedraw(std::move(ready));
}

void MapRenderer::sync(KeptTracks& kept, const MapSceneTracks& tracks)
{
    // Compares the pointer, not the points, so a vector changed in place would go unnoticed.
    // Holding the shared pointer in `source` also keeps the old address from being reused by a new
    // vector, which would look like the same lines.
    if (kept.source == tracks.lines)
        return;
    kept.source = tracks.lines;
    kept.painter.setSharedPolylines(tracks.lines);
}

QRectF MapRenderer::tileRect(const MapCamera& camera, const TileKey& key, double dpr)
{
    const double tile = MapProjection::worldSize / (1 << key.z);
    const ScreenPoint a = camera.screenPoint({key.x * tile, key.y * tile});
    const ScreenPoint b = camera.screenPoint({(key.x + 1) * tile, (key.y + 1) * tile});
    // Neighbours compute their common edge from the same world position, so both round it to the
    // same pixel. At ratio 2, 100.3 becomes 200.6, then 201, then 100.5. Tiles of one level may
    // therefore differ in size by a device pixel.
    auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
    return QRectF(QPointF(snap(a.x), snap(a.y)), QPointF(snap(b.x), snap(b.y)));
}

void MapRenderer::paintTile(QPainter& painter, const MapCamera& camera, const TileKey& key, const QImage& image,
                            double dpr, double opacity)
{
    // Unlike `paint`, this takes the camera and painter as they are: the camera must already have
    // its viewport size and the painter's origin must be the viewport's corner. Being static, it
    // keeps no scaled copy.
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF target = tileRect(camera, key, dpr);
    if (ownPixels(painter, target, image, image.rect(), dpr))
        copyPixels(painter, target, image, dpr);
    else
        painter.drawImage(target, image);
    painter.restore();
}

void MapRenderer::paintTiles(QPainter& painter, const MapCamera& camera, const MapSceneTiles& tiles, double dpr)
{
    if (!tiles.images)
        return;
    const int z = MapTileLayer::tileZoom(camera.zoom(), dpr, maxZoom(tiles.layer));
    painter.save();
    painter.setOpacity(tiles.opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TileKey& key : MapTileLayer::visibleTiles(camera, z)) {
        const QRectF target = tileRect(camera, key, dpr);
        if (const QImage* image = tiles.images(key)) {
            drawTile(painter, target, *image, image->rect(), dpr);
            continue;
        }
        // Nearest parent first, since it has the most detail; a missing one leads on to the next
        // level up. With none at hand the tile's area is left as it was.
        for (int up = 1; up <= MapTileLayer::parentLevels && key.z - up >= 0; ++up) {
            const TileKey parentKey{key.z - up, key.x >> up, key.y >> up};
            const QImage* parentImage = tiles.images(parentKey);
            if (!parentImage)
                continue;
            // The part of the parent that covers this tile.
            const int parts = 1 << up;
            // Tile z 4, x 5, y 3 drawn from two levels up uses parent z 2, x 1, y 0. A 256-pixel
            // parent splits into 4 parts of 64 a side, so the source starts at ((5 - 4) * 64, (3 -
            // 0) * 64) = (64, 192). The width serves for both directions, as tiles are taken to be
            // square.
            const double side = static_cast<double>(parentImage->width()) / parts;
            const QRectF source((key.x - (parentKey.x << up)) * side, (key.y - (parentKey.y << up)) * side, side, side);
            drawTile(painter, target, *parentImage, source, dpr);
            break;
        }
    }
    painter.restore();
}

void MapRenderer::drawTile(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source, double dpr)
{
    if (ownPixels(painter, target, image, source, dpr)) {
        copyPixels(painter, target, image, dpr);
        return;
    }
    // A kept copy can replace scaling only if it lands on whole device pixels; otherwise it would
    // be sampled a second time.
    if (!keepScaled_ || !onDevicePixels(painter, target, dpr)) {
        painter.drawImage(target, image, source);
        return;
    }
    // Between two whole zooms, while the zoom stays: the tile scaled once, then copied.
    const QSize size(static_cast<int>(std::lround(target.width() * dpr)), static_cast<int>(std::lround(target.height() * dpr)));
    // The cache key stands for the image's contents, so a replaced tile gets a new entry. The
    // source rectangle keeps apart several tiles cut from one parent.
    const ScaledKey key{image.cacheKey(), source.x(), source.y(), source.width(), size.width(), size.height()};
    auto it = scaledTiles_.find(key);
    if (it == scaledTiles_.end()) {
        QImage scaled(size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        QPainter p(&scaled);
        // A new QImage has uninitialised pixels. Source mode overwrites them, where the default
        // mode would blend a translucent tile with them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image, source);
        // The painter must let go of the image before it is moved into the map.
        p.end();
        it = scaledTiles_.emplace(key, ScaledTile{std::move(scaled), true}).first;
    }
    // Marks the entry for the sweep after the tile step in `paint`, which erases unmarked entries
    // and resets the mark for the next frame.
    it->second.used = true;
    // The layer's opacity comes from the painter here and is not baked into the copy, so changing
    // it needs no new scaling.
    copyPixels(painter, target, it->second.image, dpr);
}

bool MapRenderer::coversView(const MapCamera& camera, const MapSceneTiles& tiles, double dpr)
{
    if (!tiles.images || tiles.opacity < 1)
        return false;
    const int z = MapTileLayer::tileZoom(camera.zoom(), dpr, maxZoom(tiles.layer));
    for (const TileKey& key : MapTileLayer::visibleTiles(camera, z)) {
        // A parent standing in for a missing tile does not count, so the background is still
        // painted then. Opacity is judged by the image's format, not by its pixels.
        const QImage* image = tiles.images(key);
        if (!image || image->isNull() || image->hasAlphaChannel())
            return false;
    }
    return true;
}

// A canvas 1100 high gives 20; at 605 and below it stays 11.
double MapRenderer::imageAttributionFontSize(double canvasHeight) noexcept { return std::max(canvasHeight / 55.0, 11.0); }

QFont MapRenderer::imageAttributionFont(double canvasHeight)
{
    QFont font(imageAttributionFamily());
    // Pixel sizes are whole numbers: a canvas 1000 high gives 18.18, so the font is 18, while the
    // box padding in `paintAttribution` uses the unrounded value.
    font.setPixelSize(static_cast<int>(std::lround(imageAttributionFontSize(canvasHeight))));
    font.setWeight(QFont::Medium);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void MapRenderer::paintAttribution(QPainter& painter, QSizeF canvas, const MapSceneAttribution& attribution,
                                   const QFont& screenFont)
{
    const QString& text = attribution.text;
    if (text.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (attribution.style == MapSceneAttribution::Style::screen) {
        const QFont f = smallerFont(screenFont);
        painter.setFont(f);
        const QFontMetricsF metrics(f);
        const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
        const QRectF box(canvas.width() - size.width(), canvas.height() - size.height(), size.width(), size.height());
        painter.fillRect(box, QColor(255, 255, 255, 190));
        painter.setPen(QColor(50, 50, 50));
        painter.drawText(box, Qt::AlignCenter, text);
    } else {
        const QFont font = imageAttributionFont(canvas.height());
        const QFontMetricsF metrics(font);
        const double f = imageAttributionFontSize(canvas.height());
        const double p = f / 2;
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        // With f = 20 the padding p is 10: the box is the text plus 10 on the left and right and 5
        // above and below, its edges 4 from the canvas's right and bottom.
        const QRectF box(canvas.width() - 4.0 - (w + 2 * p), canvas.height() - 4.0 - (h + p), w + 2 * p, h + p);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(0.45 * 255))));
        painter.drawRoundedRect(box, 4, 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Drawing at a point places the baseline there, hence the descent is taken off above the
        // lower padding of p / 2.
        painter.drawText(QPointF(box.left() + p, box.bottom() - p / 2 - metrics.descent()), text);
    }
    painter.restore();
}

const QImage& MapRenderer::balloon(const MapSceneBalloon& item, double dpr)
{
    // Drawn again only for another tint, glyph or ratio: a pan repaints every frame.
    const auto key = std::make_tuple(item.color.rgba(), item.symbol, dpr);
    auto it = balloons_.find(key);
    if (it == balloons_.end()) {
        // Bounds the memory by dropping all balloons at once when a new one is needed. The
        // returned reference points into the map, so a later call may invalidate it; use it before
        // asking for another.
        if (balloons_.size() > 256)
            balloons_.clear();
        const QImage glyph = glyphs_ ? glyphs_(item.symbol, MarkerImages::balloonGlyphSize, dpr) : QImage();
        it = balloons_.emplace(key, MarkerImages::balloon(item.color, glyph, dpr)).first;
    }
    return it->second;
}

void MapRenderer::paint(QPainter& painter, const MapScene& scene, const QRectF& viewport, double dpr)
{
    MapCamera camera = scene.camera;
    camera.setViewportSize(viewport.width(), viewport.height());
    painter.save();
    painter.translate(viewport.topLeft());
    // Under a whole set of opaque tiles the background would be painted over entirely.
    if (scene.background && (scene.tiles.empty() || !coversView(camera, scene.tiles.front(), dpr)))
        painter.fillRect(QRectF(0, 0, viewport.width(), viewport.height()), *scene.background);
    // A view's frames at the zoom of the frame before keep the tiles they scale;
    // another zoom or ratio scales them in the frame, as a single picture does.
    keepScaled_ = frames_ == Frames::kept && camera.zoom() == tilesZoom_ && dpr == tilesRatio_;
    // Kept copies fit one zoom and ratio. With frames at zoom 12.2, 12.3, 12.3, 12.3, the second
    // clears and scales directly, the third fills the map, and the fourth copies from it. So a
    // running zoom does not store copies it would use once.
    if (!keepScaled_)
        scaledTiles_.clear();
    tilesZoom_ = camera.zoom();
    tilesRatio_ = dpr;
    for (const MapSceneTiles& tiles : scene.tiles)
        paintTiles(painter, camera, tiles, dpr);
    // Only what this frame showed is kept.
    for (auto it = scaledTiles_.begin(); it != scaledTiles_.end();)
        it = std::exchange(it->second.used, false) ? std::next(it) : scaledTiles_.erase(it);

    sync(tracks_, scene.tracks);
    // On screen the tracks go through their kept image: a pan or a marker's change strokes no line again.
    if (frames_ == Frames::kept)
        tracks_.painter.paintLayer(painter, camera, scene.tracks.style, dpr);
    else
        tracks_.painter.paint(painter, camera, scene.tracks.style);
    // Stretches are matched to their painters by position: one that moves to another index meets a
    // different `source` there and is handed over anew. Surplus painters are dropped.
    stretches_.resize(scene.stretches.size());
    for (std::size_t i = 0; i < scene.stretches.size(); ++i) {
        sync(stretches_[i], scene.stretches[i]);
        // Stretches are stroked straight on the painter even for kept frames; the kept image
        // serves the main tracks alone.
        stretches_[i].painter.paint(painter, camera, scene.stretches[i].style);
    }

    paintAnnotations(painter, scene, camera, dpr);
    paintAttribution(painter, viewport.size(), scene.attribution, scene.font);
    painter.restore();
}

void MapRenderer::paintAnnotations(QPainter& painter, const MapScene& scene, const MapCamera& camera, double dpr)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const MapSceneBalloon& item : scene.balloons) {
        const QImage& image = balloon(item, dpr);
        const QPointF at = pointFor(camera, item.coordinate);
        painter.drawImage(tipOn(at, MarkerImages::pointSize(image)), image);
        if (item.title.isEmpty())
            continue;
        QFont f = smallerFont(scene.font);
        f.setBold(true);
        painter.setFont(f);
        // A box 160 wide centred under the tip: for a coordinate at (200, 100) it spans x 120 to
        // 280 and y 102 to 118.
        const QRectF text(at.x() - 80, at.y() + 2, 160, 16);
        painter.setPen(Qt::white);
        // Four white copies, each a point off, form an outline that keeps the dark text readable
        // over the map.
        for (QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            painter.drawText(text.translated(d), Qt::AlignHCenter | Qt::AlignTop, item.title);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, item.title);
    }
    for (const MapSceneImage& photo : scene.photos)
        painter.drawImage(placed(camera, photo), photo.image);
    if (!scene.highlights.empty()) {
        // Made when highlights are first drawn and then shared by all renderers; the language
        // guarantees a single initialisation across threads. Any ratio above 1, such as 1.5, takes
        // the second image, fitted into the same 16 points.
        static const QImage dot1 = MarkerImages::highlight(1);
        static const QImage dot2 = MarkerImages::highlight(2);
        const QImage& dot = dpr > 1 ? dot2 : dot1;
        for (const Coordinate& c : scene.highlights)
            painter.drawImage(centredOn(pointFor(camera, c), {16, 16}), dot);
    }
    for (const MapSceneImage& waypoint : scene.waypoints)
        painter.drawImage(placed(camera, waypoint), waypoint.image);
    for (const MapSceneImage& marker : scene.markers)
        painter.drawImage(placed(camera, marker), marker.image);
    if (const auto& c = scene.crosshair) {
        QImage symbol;
        if (c->symbol && glyphs_)
            symbol = glyphs_(*c->symbol, MarkerImages::crosshairGlyphSize, dpr);
        // The centre is already in viewport points, so it skips the camera and stays put while the
        // map moves under it. Unlike the balloons, this image is made again in each frame.
        painter.drawImage(centredOn(c->center, {48, 48}), MarkerImages::crosshair(symbol, dpr));
    }
    painter.restore();
}

} // namespace corvel
