/*
 * Plans a canvas for a map region, fills it with tiles as they download, draws the tracks and
 * credit over them and encodes the result as PNG. planCanvas settles zoom, size and scale first,
 * so an unusable region fails before any request is made; exportImage and plainImage both start
 * from it. renderView instead takes its geometry from a scene's camera and viewport, and
 * exportView encodes its picture. The coroutines own the canvas and lend it by pointer or
 * reference to pool jobs, awaiting each stage before the next, so tiles are down before tracks.
 */
#include "CorvelMapKit/View/MapImageExporter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QPainter>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelMapKit/View/MapRenderer.h"
#include "CorvelMapKit/View/PngEncoder.h"
#include "CorvelMapKit/View/MapTileLayer.h"

namespace corvel {

// The switch has no default, so a compiler that checks enum switches can point out a kind left
// without a name; the last return is for a value outside the enum.
std::string_view errorKindName(MapImageExportErrorKind kind) noexcept
{
    switch (kind) {
    case MapImageExportErrorKind::emptyRegion: return "emptyRegion";
    case MapImageExportErrorKind::contextFailure: return "contextFailure";
    case MapImageExportErrorKind::encodingFailure: return "encodingFailure";
    case MapImageExportErrorKind::noTiles: return "noTiles";
    }
    return "unknown";
}

namespace MapImageExporter {
namespace {

struct Corners {
    QPointF northWest, southEast; ///< global pixels at the zoom
};

// The finite test matters as much as the sign: an infinite side is above zero, yet would give no
// pixel size to plan with.
bool usable(const MapRect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height)
        && r.width > 0 && r.height > 0;
}

// Map point y grows southward, so the rectangle's origin is its north-west corner. The pixels are
// global to the zoom and double with each level: a region 750 wide at one zoom is 1500 wide at the
// next.
Corners corners(const MapRect& rect, int z)
{
    const Coordinate nw = WebMercator::coordinate({rect.x, rect.y});
    const Coordinate se = WebMercator::coordinate({rect.x + rect.width, rect.y + rect.height});
    return {WebMercator::pixel(nw.latitude, nw.longitude, z), WebMercator::pixel(se.latitude, se.longitude, z)};
}

struct TileSpan {
    int firstColumn, lastColumn, firstRow, lastRow;
    std::size_t count() const
    {
        return static_cast<std::size_t>(lastColumn - firstColumn + 1) * static_cast<std::size_t>(lastRow - firstRow + 1);
    }
};

// First and last are both inclusive, hence the + 1 in count. With tiles of 256, pixels 300 to 800
// fall in tiles 1 to 3, three columns.
TileSpan span(const Corners& c)
{
    auto tile = [](double v) { return static_cast<int>(std::floor(v / WebMercator::tileSize)); };
    return {tile(c.northWest.x()), tile(c.southEast.x()), tile(c.northWest.y()), tile(c.southEast.y())};
}

/// A camera at zoom z over a viewport of width × height of its points, its
/// top-left corner at (x0, y0) pixels of zoom `pixelZoom`, `scale` canvas
/// pixels per pixel of that zoom.
MapCamera canvasCamera(double zoom, int pixelZoom, double x0, double y0, double width, double height)
{
    // The world's 2^28 map points over 256 × 2^z pixels leave 2^(20 − z) points per pixel: 16 at
    // zoom 16, 1 at zoom 20.
    const double pointsPerPixel = std::ldexp(1.0, 20 - pixelZoom);
    const double viewPixelsPerZoomPixel = std::exp2(zoom - pixelZoom);
    // The camera wants a centre, so half the viewport, brought back to pixels of pixelZoom, is
    // added to the corner. A viewport 1500 wide seen one zoom above pixelZoom covers 750 of its
    // pixels, and the centre lies 375 right of x0.
    return MapCamera({(x0 + width / viewPixelsPerZoomPixel / 2.0) * pointsPerPixel,
                      (y0 + height / viewPixelsPerZoomPixel / 2.0) * pointsPerPixel},
                     zoom, width, height);
}

QString attributionOf(MapLayer layer)
{
    const auto text = attribution(layer);
    return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

QByteArray encodePNG(const QImage& image)
{
    return PngEncoder::encode(image);
}

} // namespace

// Works in pixels of the layer's top zoom, the finest there is. For a pixelSize of 1000 the longer
// side must span at least 1000 / 2 = 500 of them; a rectangle spanning 125 grows 4 times on both
// sides, its corner moving out by 1.5 times its old width and height so that the centre stays.
MapRect framedRegion(MapLayer layer, MapRect rect, int pixelSize)
{
    if (!usable(rect) || pixelSize <= 0)
        return rect;
    const double pointsPerPixel = WebMercator::worldMapPoints / (WebMercator::tileSize * std::exp2(maxZoom(layer)));
    const double least = pixelSize / maxMagnification * pointsPerPixel;
    const double longer = std::max(rect.width, rect.height);
    if (longer >= least)
        return rect;
    const double grow = least / longer;
    const double width = rect.width * grow, height = rect.height * grow;
    return {rect.x - (width - rect.width) / 2, rect.y - (height - rect.height) / 2, width, height};
}

int lowestServedZoom(MapLayer layer) noexcept
{
    // SCAN 25's matrix set "PM_6_16" has no level below 6.
    return layer == MapLayer::ignScan25 ? 6 : minZoom(layer);
}

std::size_t tileCount(MapRect rect, int z) { return span(corners(rect, z)).count(); }

// Sizes halve at each step down, so the first zoom that fits is also the most detailed. For 1000
// pixels the limit is 1400: a region 3000 long at zoom 16 is 1500 at 15, still too large, and 750
// at 14, which is taken and later enlarged by 1.33.
int chooseZoom(MapLayer layer, MapRect rect, int pixelSize, bool fullDetail)
{
    const int top = maxZoom(layer);
    if (top <= 3)
        return top;
    const int floorZoom = lowestServedZoom(layer);
    for (int z = top; z >= 4; --z) {
        const Corners c = corners(rect, z);
        if (span(c).count() > maxTiles)
            continue;
        // At the layer's lowest served zoom an oversized region is accepted, since going lower
        // would ask for tiles the layer does not have; only the tile cap above can push the search
        // further down.
        if (fullDetail || z <= floorZoom)
            return z;
        const double size = std::max(c.southEast.x() - c.northWest.x(), c.southEast.y() - c.northWest.y());
        if (size <= maxOversize * pixelSize)
            return z;
    }
    // Returned without a count: the whole world at zoom 3 is 8 × 8 = 64 tiles, well under the cap.
    return 3;
}

// The result has one entry per track with coordinates, not per input track, and trackLines relies
// on that. Palette colours need all the drawn tracks to be of one type: two of one type and one of
// another get their type colours. The palette repeats after four, so a fifth track has the first
// one's colour.
std::vector<QColor> trackColors(const std::vector<TrackOverlayInput>& tracks, std::optional<QColor> trackColor)
{
    std::vector<const TrackOverlayInput*> drawn;
    for (const auto& t : tracks)
        if (!t.coordinates.empty())
            drawn.push_back(&t);
    std::vector<QColor> colors;
    colors.reserve(drawn.size());
    const bool sameType = drawn.size() >= 2 && std::all_of(drawn.begin(), drawn.end(), [&](const TrackOverlayInput* t) {
                              return t->activityType == drawn.front()->activityType;
                          });
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (trackColor)
            colors.push_back(*trackColor);
        else if (sameType)
            colors.push_back(MapTrackPalette::paletteColor(static_cast<int>(i % 4)));
        else
            colors.push_back(MapTrackPalette::color(drawn[i]->activityType));
    }
    return colors;
}

std::vector<TrackPolyline> trackLines(const std::vector<TrackOverlayInput>& tracks, const std::vector<QColor>& colors)
{
    std::vector<TrackPolyline> lines;
    std::size_t drawn = 0;
    for (const auto& t : tracks) {
        if (t.coordinates.empty())
            continue;
        // A line per part: the step between two is never drawn.
        for (const auto& [first, last] : lineRanges(t)) {
            // The range includes last, hence the + 1. Coordinates that are not finite are left
            // out, and the line joins the neighbours on either side.
            std::vector<Coordinate> finite;
            finite.reserve(last - first + 1);
            for (std::size_t i = first; i <= last; ++i)
                if (std::isfinite(t.coordinates[i].latitude) && std::isfinite(t.coordinates[i].longitude))
                    finite.push_back(t.coordinates[i]);
            TrackPolyline line = lineOf(finite);
            if (drawn < colors.size())
                line.color = colors[drawn];
            line.activityId = t.activityId;
            lines.push_back(std::move(line));
        }
        // Advances once per drawn track, after all its parts, so that they share one colour. Empty
        // tracks are skipped before this, as in trackColors, which keeps the two indexes in step.
        ++drawn;
    }
    return lines;
}

QImage downscale(const QImage& image, double scale)
{
    const int w = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    QImage scaled = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.isNull() ? image : scaled;
}

namespace {

/// Where an export's canvas lies: the zoom of its tiles, its corner and size
/// in that zoom's pixels, its own pixels and the scale between the two.
struct CanvasPlan {
    int z = 0;
    Corners c;
    double x0 = 0, y0 = 0, W = 0, H = 0;
    int outW = 0, outH = 0;
    double sx = 1, sy = 1;
};

CanvasPlan planCanvas(MapLayer layer, MapRect rect, int pixelSize, bool fullDetail)
{
    if (!usable(rect))
        throw MapImageExportError(MapImageExportErrorKind::emptyRegion);
    if (!fullDetail)
        rect = framedRegion(layer, rect, pixelSize);
    CanvasPlan plan;
    plan.z = chooseZoom(layer, rect, pixelSize, fullDetail);
    plan.c = corners(rect, plan.z);
    const Corners& c = plan.c;
    plan.x0 = c.northWest.x();
    plan.y0 = c.northWest.y();
    const double widthAtZ = std::ceil(c.southEast.x() - plan.x0), heightAtZ = std::ceil(c.southEast.y() - plan.y0);
    // Written as a negated test so that a NaN size is refused too; a plain "less than 1" would let
    // it through.
    if (!(widthAtZ >= 1 && heightAtZ >= 1))
        throw MapImageExportError(MapImageExportErrorKind::emptyRegion);
    // Also keeps the casts to int below within range.
    if (widthAtZ > 1e6 || heightAtZ > 1e6)
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);
    // With full detail the canvas is the region at its zoom's pixels. Otherwise
    // the picture is drawn at the size asked, whatever the zoom gives, its
    // proportions the region's: a short track's region, framed to the top
    // zoom's reach, has those tiles enlarged at most twice, so that it is
    // never a small picture stretched by its frame.
    plan.W = widthAtZ;
    plan.H = heightAtZ;
    plan.outW = static_cast<int>(plan.W);
    plan.outH = static_cast<int>(plan.H);
    if (!fullDetail && pixelSize > 0) {
        plan.W = c.southEast.x() - plan.x0;
        plan.H = c.southEast.y() - plan.y0;
        const double s = pixelSize / std::max(plan.W, plan.H);
        plan.outW = std::max(1, static_cast<int>(std::lround(plan.W * s)));
        plan.outH = std::max(1, static_cast<int>(std::lround(plan.H * s)));
    }
    // Taken from the rounded sizes, one per axis, so that the region fills the canvas to its last
    // pixel. A region of 750 × 500 pixels asked at 1000 becomes 1000 × 667, with sx 1.3333 and sy
    // 1.334.
    plan.sx = plan.outW / plan.W;
    plan.sy = plan.outH / plan.H;
    return plan;
}

/// The tracks drawn over the canvas through the renderer at the canvas's
/// pixels (4 wide over a casing of 7.6), seen by a camera as close as the
/// renderer goes and the rest of the scale given to the painter; then the
/// credit, when there is one, at its own size in the canvas's corner.
void drawTracks(QImage& target, const CanvasPlan& plan, const std::vector<TrackOverlayInput>& tracks,
                std::optional<QColor> trackColor, const QString& credit)
{
    // A canvas scale of 2 is the same as one zoom level more, hence the log2. What the camera's
    // maximum cuts off stays in tx and ty for the painter: with a scale of 2 and only half a level
    // left, ts is 1.41 and so are tx and ty.
    const double canvasZoom = std::min(plan.z + std::log2(std::max(plan.sx, plan.sy)), MapCamera::maxZoom);
    const double ts = std::exp2(canvasZoom - plan.z);
    const double tx = plan.sx / ts, ty = plan.sy / ts;
    MapScene scene;
    // Dividing the viewport by tx and ty makes the camera see the plan's region exactly, because
    // tx × ts is sx again and outW / sx is W.
    scene.camera = canvasCamera(canvasZoom, plan.z, plan.x0, plan.y0, plan.outW / tx, plan.outH / ty);
    scene.background.reset(); // over what the canvas holds
    // The painter's scale multiplies stroke widths as well, so they are divided by it first and
    // come out at 4 and 7.6 canvas pixels.
    scene.tracks = {std::make_shared<const std::vector<TrackPolyline>>(trackLines(tracks, trackColors(tracks, trackColor))),
                    TrackStyle{4 / std::max(tx, ty), MapTrackPalette::paletteColor(0), 7.6 / std::max(tx, ty), Qt::white}};
    QPainter painter(&target);
    {
        painter.save();
        painter.scale(tx, ty);
        MapRenderer renderer(MapRenderer::Frames::single);
        renderer.paint(painter, scene, QRectF(0, 0, plan.outW / tx, plan.outH / ty), 1);
        painter.restore();
    }
    if (!credit.isEmpty())
        MapRenderer::paintAttribution(painter, QSizeF(plan.outW, plan.outH),
                                      MapSceneAttribution{credit, MapSceneAttribution::Style::image});
}

} // namespace

// Plans without full detail, so it frames the region exactly as exportImage does for the same
// arguments and can stand in its place. Export errors become an empty result here, unlike in the
// coroutines, which throw.
std::optional<QByteArray> plainImage(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks,
                                     int pixelSize, std::optional<QColor> trackColor)
{
    try {
        const CanvasPlan plan = planCanvas(layer, rect, pixelSize, false);
        QImage canvas(plan.outW, plan.outH, QImage::Format_RGB32);
        if (canvas.isNull())
            return std::nullopt;
        canvas.fill(QColor(236, 238, 233));
        drawTracks(canvas, plan, tracks, trackColor, {});
        QByteArray png = encodePNG(canvas);
        if (png.isEmpty())
            return std::nullopt;
        return png;
    } catch (const MapImageExportError&) {
        return std::nullopt;
    }
}

QCoro::Task<QByteArray> exportImage(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks, int pixelSize,
                                    bool fullDetail, std::optional<QColor> trackColor, ProgressCallback progress,
                                    ExportEnvironment environment)
{
    const CanvasPlan plan = planCanvas(layer, rect, pixelSize, fullDetail);
    const int z = plan.z;
    const Corners& c = plan.c;
    const double x0 = plan.x0, y0 = plan.y0, W = plan.W, H = plan.H;
    const int outW = plan.outW, outH = plan.outH;
    const double sx = plan.sx, sy = plan.sy;
    // A reach the caller has already set is kept.
    if (environment.giveUpAfterUnanswered > 0 && !environment.downloads.reach)
        environment.downloads.reach = std::make_shared<TileReach>(environment.giveUpAfterUnanswered);
    // Its time up, the tiles still asked are given up, their requests aborted
    // and their places in the session freed for the map views; the picture
    // is drawn with the tiles that came.
    std::shared_ptr<TileCancellation> timeUp;
    // The timer is made only when the caller brought no stop of its own. The TileCancellation is
    // also the timer's context object: once the last reference to it goes, a timer still pending
    // does nothing, so a picture finished early needs no clean-up.
    if (environment.pictureTimeout.count() > 0 && !environment.downloads.stop) {
        timeUp = std::make_shared<TileCancellation>();
        QTimer::singleShot(environment.pictureTimeout, timeUp.get(), &TileCancellation::cancel);
        environment.downloads.stop = timeUp;
    }

    // The canvas is opaque (white under every tile), so it carries no alpha
    // channel. It is made in place: a copy held by a future would make the
    // first drawing detach it, doubling the memory.
    QImage canvas;
    auto making = offMainThread([&canvas, outW, outH] {
        canvas = QImage(outW, outH, QImage::Format_RGB32);
        if (!canvas.isNull())
            canvas.fill(Qt::white);
    });
    auto made = co_await making;
    made.valueOrThrow();
    if (canvas.isNull())
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);

    const TileSpan tiles = span(c);
    std::vector<TilePos> list;
    list.reserve(tiles.count());
    for (int row = tiles.firstRow; row <= tiles.lastRow; ++row)
        for (int column = tiles.firstColumn; column <= tiles.lastColumn; ++column)
            list.push_back({column, row});
    // Taken before the list is moved into the download; needed again for the final check and for
    // missingTiles.
    const std::size_t requested = list.size();

    QImage* target = &canvas;
    // Tiles at their zoom's pixels, scaled to the canvas's.
    const MapCamera camera = canvasCamera(z, z, x0, y0, W, H);
    // Held by shared pointers so that every copy of the draw callback counts into the same totals,
    // which are read again once the download ends.
    auto arrived = std::make_shared<std::size_t>(0);
    auto failed = std::make_shared<std::size_t>(0);
    const std::size_t giveUpAfter = environment.giveUpAfterFailures;
    auto draw = [target, arrived, failed, giveUpAfter, camera, z, sx, sy](TileResult result) -> QCoro::Task<> {
        if (!result.image) {
            ++*failed;
            // With a limit of 4, the fourth failure ends the export if nothing has come. A single
            // arrival turns the limit off for the rest of the picture, since a server that answers
            // is worth waiting for.
            if (giveUpAfter > 0 && *arrived == 0 && *failed >= giveUpAfter)
                throw MapImageExportError(MapImageExportErrorKind::noTiles);
            co_return;
        }
        // Counted before the drawing is awaited, so a failure reported meanwhile already sees that
        // a tile has come and cannot end the export under a running drawing job.
        ++*arrived;
        // Drawn at once and dropped: nothing keeps a tile after this.
        auto drawing = offMainThread([target, image = std::move(*result.image), pos = result.pos, camera, z, sx, sy] {
            QPainter painter(target);
            // The camera is at the tiles' own zoom, where one view point is one tile pixel; this
            // scale takes them to the canvas. At 1.5, a tile 256 wide covers 384 canvas pixels.
            painter.scale(sx, sy);
            MapRenderer::paintTile(painter, camera, {z, pos.x, pos.y}, image, 1);
        });
        auto drawn = co_await drawing;
        drawn.valueOrThrow();
    };
    auto downloading = downloadTilesInto(std::move(list), z, tileAddresses(layer, environment.servers), minZoom(layer),
                                         progress, environment.downloads, draw);
    co_await downloading;
    // Catches what the early end does not: no limit set, fewer tiles than the limit, or the time
    // running out before the first one.
    if (requested > 0 && *arrived == 0)
        throw MapImageExportError(MapImageExportErrorKind::noTiles);

    if (progress)
        progress({0.93, QStringLiteral("Composition de l'image…")});
    // The plan and tracks are lent by reference, which holds because the coroutine keeps them
    // until the job has been awaited.
    auto composing = offMainThread([target, &plan, &tracks, trackColor, credit = attributionOf(layer)] {
        drawTracks(*target, plan, tracks, trackColor, credit);
    });
    auto composed = co_await composing;
    composed.valueOrThrow();

    if (progress)
        progress({0.98, QStringLiteral("Encodage du PNG…")});
    auto encoding = offMainThread([target]() -> QByteArray {
        QByteArray png = encodePNG(*target);
        *target = QImage();
        // The canvas is released before this returns, so its pixels are not held while the
        // coroutine waits to resume.
        return png;
    });
    auto encoded = co_await encoding;
    QByteArray png = std::move(encoded).valueOrThrow();
    if (png.isEmpty())
        throw MapImageExportError(MapImageExportErrorKind::encodingFailure);
    // Reached only with a picture in hand; an export that throws never reports its counts.
    if (environment.missingTiles)
        environment.missingTiles(*failed, requested);
    co_return png;
}

QCoro::Task<QImage> renderView(ViewRequest request)
{
    MapScene& scene = request.scene;
    const QSizeF viewport = request.viewport;
    const double dpr = request.devicePixelRatio;
    // Negated comparisons refuse a NaN viewport or ratio as well as one too small.
    if (!(viewport.width() >= 1 && viewport.height() >= 1) || !(dpr > 0))
        throw MapImageExportError(MapImageExportErrorKind::emptyRegion);
    // A viewport of 800 × 600 at a ratio of 2 needs 1600 × 1200 pixels. The limit is checked on
    // doubles, before the casts to int.
    const double pixelsWide = std::ceil(viewport.width() * dpr), pixelsHigh = std::ceil(viewport.height() * dpr);
    if (pixelsWide > 1e5 || pixelsHigh > 1e5)
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);
    scene.camera.setViewportSize(viewport.width(), viewport.height());

    // Made in place: a copy held by a future would make the first drawing detach it.
    QImage canvas;
    auto making = offMainThread([&canvas, &scene, w = static_cast<int>(pixelsWide), h = static_cast<int>(pixelsHigh), dpr] {
        canvas = QImage(w, h, QImage::Format_RGB32);
        if (canvas.isNull())
            return;
        // With the ratio set, painters on this canvas work in viewport points, so the camera needs
        // no scaling here as it does in exportImage.
        canvas.setDevicePixelRatio(dpr);
        canvas.fill(scene.background.value_or(Qt::white));
    });
    auto made = co_await making;
    made.valueOrThrow();
    if (canvas.isNull())
        throw MapImageExportError(MapImageExportErrorKind::contextFailure);

    // Each layer's tiles at the level the view asks, drawn as they arrive, a layer over the one below.
    QImage* target = &canvas;
    // A copy, as the scene itself is moved into the last drawing job.
    const MapCamera camera = scene.camera;
    ExportEnvironment& environment = request.environment;
    if (environment.giveUpAfterUnanswered > 0 && !environment.downloads.reach)
        environment.downloads.reach = std::make_shared<TileReach>(environment.giveUpAfterUnanswered);
    // The three counts run over all the layers together: once any layer has had a tile, failures
    // in the layers above no longer end the picture early.
    std::size_t requested = 0;
    auto arrived = std::make_shared<std::size_t>(0);
    auto failed = std::make_shared<std::size_t>(0);
    const std::size_t giveUpAfter = environment.giveUpAfterFailures;
    for (const MapSceneTiles& layer : scene.tiles) {
        const int z = MapTileLayer::tileZoom(camera.zoom(), dpr, maxZoom(layer.layer));
        std::vector<TilePos> list;
        for (const TileKey& key : MapTileLayer::visibleTiles(camera, z))
            list.push_back({key.x, key.y});
        requested += list.size();
        auto draw = [target, arrived, failed, giveUpAfter, camera, z, dpr,
                     opacity = layer.opacity](TileResult result) -> QCoro::Task<> {
            if (!result.image) {
                ++*failed;
                if (giveUpAfter > 0 && *arrived == 0 && *failed >= giveUpAfter)
                    throw MapImageExportError(MapImageExportErrorKind::noTiles);
                co_return;
            }
            ++*arrived;
            // Drawn at once and dropped: nothing keeps a tile after this.
            auto drawing = offMainThread([target, image = std::move(*result.image), pos = result.pos, camera, z, dpr, opacity] {
                QPainter painter(target);
                MapRenderer::paintTile(painter, camera, {z, pos.x, pos.y}, image, dpr, opacity);
            });
            auto drawn = co_await drawing;
            drawn.valueOrThrow();
        };
        auto downloading = downloadTilesInto(std::move(list), z, tileAddresses(layer.layer, environment.servers),
                                             minZoom(layer.layer), request.progress, environment.downloads, draw);
        // Awaited inside the loop, so a layer is finished before the next one starts. Fetching
        // them side by side would let a lower layer's late tile cover an upper one.
        co_await downloading;
    }
    // A scene without tile layers asks for nothing and is still drawn, over its background alone.
    if (requested > 0 && *arrived == 0)
        throw MapImageExportError(MapImageExportErrorKind::noTiles);

    if (request.progress)
        request.progress({0.93, QStringLiteral("Composition de l'image…")});
    // Both are removed so that the renderer adds only the rest of the scene: a background painted
    // now would cover the tiles, and a layer that is not opaque would be blended in twice.
    scene.tiles.clear();      // drawn above
    scene.background.reset(); // under the tiles already
    auto composing = offMainThread([target, scene = std::move(scene), glyphs = std::move(request.glyphs), viewport, dpr,
                                    frames = request.frames] {
        QPainter painter(target);
        MapRenderer renderer(frames, glyphs);
        renderer.paint(painter, scene, QRectF(QPointF(0, 0), viewport), dpr);
    });
    auto composed = co_await composing;
    composed.valueOrThrow();
    if (environment.missingTiles)
        environment.missingTiles(*failed, requested);
    co_return canvas;
}

QCoro::Task<QByteArray> exportView(ViewRequest request)
{
    // Copied first, since the request is moved into renderView and the encoding step still has
    // progress to tell.
    ProgressCallback progress = request.progress;
    auto rendering = renderView(std::move(request));
    QImage picture = co_await rendering;
    if (progress)
        progress({0.98, QStringLiteral("Encodage du PNG…")});
    auto encoding = offMainThread([&picture]() -> QByteArray {
        QByteArray png = encodePNG(picture);
        // Frees the canvas in the job itself, once the PNG exists; the reference holds because the
        // coroutine awaits the job.
        picture = QImage();
        return png;
    });
    auto encoded = co_await encoding;
    QByteArray png = std::move(encoded).valueOrThrow();
    if (png.isEmpty())
        throw MapImageExportError(MapImageExportErrorKind::encodingFailure);
    co_return png;
}

} // namespace MapImageExporter
} // namespace corvel
