#include "CorvelMapKit/View/TrackPainter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QThread>

#include "CorvelCore/Track/TrackOperations.h"

namespace corvel {

int TrackPathCache::bandFor(double zoom) noexcept
{
    return std::clamp(static_cast<int>(std::floor(zoom)), 0, 20);
}

namespace {

QPainterPath bandPath(int band, const std::vector<MapPoint>& points, MapPoint origin)
{
    const double k = std::exp2(band - 20);
    // A first pass drops the points closer than `radial` to the last one kept
    // (a dense track has dozens per band pixel once zoomed out), so that the
    // Douglas–Peucker pass sees a few points per pixel of the line.
    std::vector<TrackOperations::PlanarPoint> pixels;
    pixels.reserve(points.size());
    constexpr double radial = TrackPathCache::radial;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TrackOperations::PlanarPoint p{(points[i].x - origin.x) * k, (points[i].y - origin.y) * k};
        if (!pixels.empty() && i + 1 < points.size()) {
            const double dx = p.x - pixels.back().x, dy = p.y - pixels.back().y;
            if (dx * dx + dy * dy < radial * radial)
                continue;
        }
        pixels.push_back(p);
    }
    QPainterPath path;
    const auto kept = TrackOperations::simplifyPlanar(pixels, TrackPathCache::tolerance);
    if (!kept.empty()) {
        path.reserve(static_cast<int>(kept.size()) + 1);
        path.moveTo(pixels[kept.front()].x, pixels[kept.front()].y);
        if (kept.size() == 1)
            path.lineTo(pixels[kept.front()].x, pixels[kept.front()].y); // a lone point still shows its round cap
        for (std::size_t i = 1; i < kept.size(); ++i)
            path.lineTo(pixels[kept[i]].x, pixels[kept[i]].y);
    }
    return path;
}

std::vector<TrackPathCache::OutlinePiece> outlinePieces(const QPainterPath& centre, double width)
{
    const QPainterPathStroker stroker(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Flattened twice finer than in band pixels: a cap or join shown up to four
    // times larger (the band's second half at a pixel ratio of 2) stays round.
    constexpr double fine = 2;
    const QTransform back = QTransform::fromScale(1 / fine, 1 / fine);
    // Pieces of a few vertices, each ending in a round cap where the next one
    // starts: together they cover what the line's round joins cover. The
    // rasteriser fills a small area in one sweep, where it sweeps a long line's
    // whole outline again for every band of rows that its memory holds; and a
    // frame fills only the pieces that meet the view.
    constexpr int vertices = 12;
    std::vector<TrackPathCache::OutlinePiece> pieces;
    const int n = centre.elementCount();
    for (int first = 0; first < n; first += vertices) {
        const int last = std::min(first + vertices, n - 1);
        QPainterPath piece;
        piece.moveTo(centre.elementAt(first));
        for (int i = first + 1; i <= last; ++i)
            piece.lineTo(centre.elementAt(i));
        if (last == first)
            piece.lineTo(centre.elementAt(first)); // a lone point: its round cap
        QPainterPath area;
        area.setFillRule(Qt::WindingFill);
        for (const QPolygonF& polygon : stroker.createStroke(piece).toSubpathPolygons(QTransform::fromScale(fine, fine)))
            area.addPolygon(back.map(polygon));
        const QRectF bounds = area.controlPointRect();
        pieces.push_back({std::move(area), bounds});
        if (last == n - 1)
            break;
    }
    return pieces;
}

/// Runs `work(0 … count-1)` on the calling thread and as many more as the
/// machine has cores, each taking the next index: for work whose items are
/// independent and large enough to outweigh starting a thread.
int idealThreads() { return std::clamp(QThread::idealThreadCount(), 1, 8); }

void onEveryCore(std::size_t count, const std::function<void(std::size_t)>& work)
{
    const auto threads = static_cast<std::size_t>(idealThreads());
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(threads, count); ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace

const QPainterPath& TrackPathCache::path(std::size_t line, int band, const std::vector<MapPoint>& points, MapPoint origin)
{
    const auto key = std::make_pair(line, band);
    if (auto it = paths_.find(key); it != paths_.end())
        return it->second;
    return paths_.emplace(key, bandPath(band, points, origin)).first->second;
}

const std::vector<TrackPathCache::OutlinePiece>& TrackPathCache::outline(std::size_t line, int band,
                                                                         const std::vector<MapPoint>& points,
                                                                         MapPoint origin, double width, int kind)
{
    // Found without inserting: threads that fill from a cache built beforehand only read it.
    if (auto it = outlines_.find({line, band, kind}); it != outlines_.end() && it->second.width == width)
        return it->second.pieces;
    Outline& kept = outlines_[{line, band, kind}];
    kept = {width, outlinePieces(path(line, band, points, origin), width)};
    return kept.pieces;
}

bool TrackPathCache::firstFill(std::size_t line, int band, int kind)
{
    if (kind < 0)
        return filledPaths_.insert({line, band}).second;
    auto it = outlines_.find({line, band, kind});
    if (it == outlines_.end() || it->second.filled)
        return false;
    it->second.filled = true;
    return true;
}

bool TrackPathCache::prepare(const std::vector<TrackPolyline>& lines, const std::vector<Need>& needs, int band)
{
    // What is missing, found before any thread starts: the maps are only read while they work.
    struct Work {
        const Need* need = nullptr;
        const QPainterPath* centre = nullptr;
        bool outline[2] = {false, false};
        QPainterPath path;
        std::vector<OutlinePiece> pieces[2];
    };
    std::vector<Work> missing;
    std::size_t points = 0;
    for (const Need& need : needs) {
        Work work;
        work.need = &need;
        if (auto it = paths_.find({need.line, band}); it != paths_.end())
            work.centre = &it->second;
        for (int kind = 0; kind < 2; ++kind) {
            if (!need.widths[kind])
                continue;
            const auto it = outlines_.find({need.line, band, kind});
            work.outline[kind] = it == outlines_.end() || it->second.width != *need.widths[kind];
        }
        if (!work.centre || work.outline[0] || work.outline[1]) {
            points += lines[need.line].points.size();
            missing.push_back(std::move(work));
        }
    }
    if (missing.empty())
        return true;
    if (points < worthThreads)
        return false; // built one by one as they are drawn
    onEveryCore(missing.size(), [&](std::size_t j) {
        Work& work = missing[j];
        const TrackPolyline& line = lines[work.need->line];
        if (!work.centre)
            work.path = bandPath(band, line.points, MapPoint{line.bounds.x, line.bounds.y});
        const QPainterPath& centre = work.centre ? *work.centre : work.path;
        for (int kind = 0; kind < 2; ++kind)
            if (work.outline[kind])
                work.pieces[kind] = outlinePieces(centre, *work.need->widths[kind]);
    });
    for (Work& work : missing) {
        if (!work.centre)
            paths_.emplace(std::make_pair(work.need->line, band), std::move(work.path));
        for (int kind = 0; kind < 2; ++kind)
            if (work.outline[kind])
                outlines_[{work.need->line, band, kind}] = {*work.need->widths[kind], std::move(work.pieces[kind])};
    }
    return true;
}

TrackPainter::TrackPainter() : lines_(std::make_shared<const std::vector<TrackPolyline>>()) {}

TrackPainter::~TrackPainter() { waitForDrawing(); }

TrackPainter::TrackPainter(TrackPainter&& other) noexcept
    : lines_(std::move(other.lines_)), cache_(std::move(other.cache_)), layer_(std::move(other.layer_)),
      ready_(std::move(other.ready_)), job_(std::move(other.job_)), worker_(std::move(other.worker_))
{
    other.lines_ = std::make_shared<const std::vector<TrackPolyline>>();
}

TrackPainter& TrackPainter::operator=(TrackPainter&& other) noexcept
{
    if (this != &other) {
        waitForDrawing();
        lines_ = std::move(other.lines_);
        cache_ = std::move(other.cache_);
        layer_ = std::move(other.layer_);
        ready_ = std::move(other.ready_);
        job_ = std::move(other.job_);
        worker_ = std::move(other.worker_);
        other.lines_ = std::make_shared<const std::vector<TrackPolyline>>();
    }
    return *this;
}

void TrackPainter::waitForDrawing()
{
    if (worker_.valid())
        worker_.wait();
}

void TrackPainter::setPolylines(std::vector<TrackPolyline> lines)
{
    setSharedPolylines(std::make_shared<const std::vector<TrackPolyline>>(std::move(lines)));
}

void TrackPainter::setSharedPolylines(Lines lines)
{
    lines_ = lines ? std::move(lines) : std::make_shared<const std::vector<TrackPolyline>>();
    cache_.clear();
    layer_.reset();
    // A layer being drawn for the lines before is dropped when it lands.
}

void TrackPainter::setDeferredZoomRedraw(std::function<void()> ready) { ready_ = std::move(ready); }

bool TrackPainter::isDrawingLayer() const
{
    if (!job_)
        return false;
    const std::lock_guard lock(job_->mutex);
    return !job_->drawn;
}

namespace {

// The image `painter` draws straight into, when threads filling bands of its
// rows give the very pixels it would: a raster painter on a premultiplied
// image that nothing else shares, the camera's viewport over the whole image,
// and neither a transform nor a clip, opacity or other blending of its own.
QImage* imageFilledInBands(QPainter& painter, const MapCamera& camera)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || !painter.paintEngine()
        || painter.paintEngine()->type() != QPaintEngine::Raster)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const double dpr = image->devicePixelRatio();
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()
        || image->width() != static_cast<int>(std::ceil(camera.viewportWidth() * dpr))
        || image->height() != static_cast<int>(std::ceil(camera.viewportHeight() * dpr)))
        return nullptr;
    if (painter.hasClipping() || painter.opacity() < 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.viewTransformEnabled() || !painter.worldTransform().isIdentity())
        return nullptr;
    return image;
}

} // namespace

std::size_t TrackPainter::paint(QPainter& painter, const MapCamera& camera, const TrackStyle& style,
                                std::optional<MapBounds> area)
{
    // A whole picture of many lines into an image is filled on every core, as
    // the kept layer is.
    if (!area && idealThreads() >= 2)
        if (QImage* image = imageFilledInBands(painter, camera); image && prepareLines(*lines_, cache_, camera, style))
            return fillInBands(*image, *lines_, cache_, camera, style);
    return paintLines(painter, *lines_, cache_, camera, style, area);
}

std::vector<std::size_t> TrackPainter::visibleLines(const std::vector<TrackPolyline>& lines, const MapCamera& camera,
                                                    const TrackStyle& style, std::optional<MapBounds>& area,
                                                    MapBounds& view)
{
    // Half a line's width around the view, so a line just outside still shows its edge.
    const double margin = std::max(style.width, style.casingWidth) / camera.scale();
    view = camera.visibleMapRect().insetBy(-margin, -margin);
    if (area)
        area = area->insetBy(-margin, -margin);
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (!line.points.empty() && line.bounds.intersects(view) && (!area || line.bounds.intersects(*area)))
            visible.push_back(i);
    }
    return visible;
}

bool TrackPainter::prepareLines(const std::vector<TrackPolyline>& lines, TrackPathCache& cache, const MapCamera& camera,
                                const TrackStyle& style)
{
    std::optional<MapBounds> everywhere;
    MapBounds view;
    const std::vector<std::size_t> visible = visibleLines(lines, camera, style, everywhere, view);
    const int band = TrackPathCache::bandFor(camera.zoom());
    const double k = std::exp2(camera.zoom() - band);
    std::vector<TrackPathCache::Need> needs;
    needs.reserve(visible.size());
    std::size_t points = 0;
    for (std::size_t i : visible) {
        TrackPathCache::Need need{i, {}};
        if (style.casingWidth > 0 && style.casing.alpha() == 255)
            need.widths[0] = style.casingWidth / k;
        if (lines[i].color.value_or(style.fallback).alpha() == 255)
            need.widths[1] = style.width / k;
        needs.push_back(need);
        points += lines[i].points.size();
    }
    return cache.prepare(lines, needs, band) && points >= TrackPathCache::worthThreads;
}

std::size_t TrackPainter::paintLines(QPainter& painter, const std::vector<TrackPolyline>& lines, TrackPathCache& cache,
                                     const MapCamera& camera, const TrackStyle& style, std::optional<MapBounds> area)
{
    MapBounds view;
    const std::vector<std::size_t> visible = visibleLines(lines, camera, style, area, view);
    const int band = TrackPathCache::bandFor(camera.zoom());
    const double k = std::exp2(camera.zoom() - band); // screen points per band pixel
    // What is drawn: the view, and `area` within it.
    MapBounds drawnArea = view;
    if (area) {
        const double x = std::max(view.x, area->x), y = std::max(view.y, area->y);
        drawnArea = {x, y, std::max(0.0, std::min(view.maxX(), area->maxX()) - x),
                     std::max(0.0, std::min(view.maxY(), area->maxY()) - y)};
    }
    const double bandPixels = std::exp2(band - 20); // band pixels per map point
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QTransform base = painter.transform();
    // A frame fills each line's kept outline, where stroking the paths again
    // (round joins at every vertex) cost most of it. Pieces that overlap blend
    // twice where they meet, which only an opaque colour hides: a translucent
    // line or painter strokes the whole path as one.
    const bool translucentPainter = painter.opacity() < 1;
    auto stroke = [&](std::size_t i, const QColor& colour, double width, int kind) {
        const auto& line = lines[i];
        const MapPoint origin{line.bounds.x, line.bounds.y};
        const ScreenPoint at = camera.screenPoint(origin);
        painter.setTransform(QTransform(k, 0, 0, k, at.x, at.y) * base);
        if (translucentPainter || colour.alpha() < 255) {
            painter.setPen(QPen(colour, width / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(cache.path(i, band, line.points, origin));
            return;
        }
        const QRectF local((drawnArea.x - origin.x) * bandPixels, (drawnArea.y - origin.y) * bandPixels,
                           drawnArea.width * bandPixels, drawnArea.height * bandPixels);
        for (const auto& piece : cache.outline(i, band, line.points, origin, width / k, kind))
            if (piece.bounds.intersects(local))
                painter.fillPath(piece.area, colour);
    };
    if (style.casingWidth > 0)
        for (std::size_t i : visible)
            stroke(i, style.casing, style.casingWidth, 0);
    for (std::size_t i : visible)
        stroke(i, lines[i].color.value_or(style.fallback), style.width, 1);
    painter.restore();
    return visible.size();
}

namespace {

QImage transparentImage(double width, double height, double dpr)
{
    QImage image(static_cast<int>(std::ceil(width * dpr)), static_cast<int>(std::ceil(height * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

std::size_t TrackPainter::fillInBands(QImage& image, const std::vector<TrackPolyline>& lines, TrackPathCache& cache,
                                      const MapCamera& camera, const TrackStyle& style)
{
    std::optional<MapBounds> everywhere;
    MapBounds view;
    const std::vector<std::size_t> visible = visibleLines(lines, camera, style, everywhere, view);
    const double dpr = image.devicePixelRatio();
    const int rows = image.height();
    // One band per thread, each about as long to fill: a line's vertices are spread
    // over the rows it spans. A piece across two bands is filled in both (each
    // clipped to its own rows), so the bands are no more than the threads.
    const int band = TrackPathCache::bandFor(camera.zoom());
    std::vector<double> density(static_cast<std::size_t>(rows) + 1, 0.0);
    for (std::size_t i : visible) {
        const TrackPolyline& line = lines[i];
        auto row = [&](double y) {
            return static_cast<std::size_t>(std::clamp(camera.screenPoint({line.bounds.x, y}).y * dpr, 0.0,
                                                       static_cast<double>(rows - 1)));
        };
        const std::size_t first = row(line.bounds.y), last = row(line.bounds.maxY());
        const double vertices = cache.path(i, band, line.points, {line.bounds.x, line.bounds.y}).elementCount();
        density[first] += vertices / static_cast<double>(last - first + 1);
        density[last + 1] -= vertices / static_cast<double>(last - first + 1);
    }
    const int threads = idealThreads();
    std::vector<int> edges{0};
    double total = 0, perRow = 0;
    for (int y = 0; y < rows; ++y)
        total += (perRow += density[static_cast<std::size_t>(y)]);
    double sum = 0;
    perRow = 0;
    for (int y = 0; y < rows && static_cast<int>(edges.size()) < threads; ++y) {
        sum += (perRow += density[static_cast<std::size_t>(y)]);
        if (sum >= total * static_cast<double>(edges.size()) / threads && y + 1 > edges.back())
            edges.push_back(y + 1);
    }
    edges.push_back(rows);
    // Qt builds a path's fill form (and its bounds) on its first fill, unguarded: a
    // piece two bands share, filled first by both, races and leaks. Build them here,
    // on one thread, with a fill drawn off its picture, which Qt skips; once for
    // each path kept, since a later frame would only walk them again.
    {
        QImage spot(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter warm(&spot);
        warm.translate(-1e9, -1e9);
        const double k = std::exp2(camera.zoom() - band);
        auto build = [&](std::size_t i, const QColor& colour, double width, int kind) {
            const auto& line = lines[i];
            const MapPoint origin{line.bounds.x, line.bounds.y};
            if (colour.alpha() < 255) {
                const QPainterPath& path = cache.path(i, band, line.points, origin);
                if (cache.firstFill(i, band, -1))
                    warm.fillPath(path, Qt::black);
                return;
            }
            const auto& pieces = cache.outline(i, band, line.points, origin, width / k, kind);
            if (cache.firstFill(i, band, kind))
                for (const auto& piece : pieces)
                    warm.fillPath(piece.area, Qt::black);
        };
        for (std::size_t i : visible) {
            if (style.casingWidth > 0)
                build(i, style.casing, style.casingWidth, 0);
            build(i, lines[i].color.value_or(style.fallback), style.width, 1);
        }
    }
    uchar* const bits = image.bits(); // detached once, before the threads share its rows
    onEveryCore(edges.size() - 1, [&](std::size_t b) {
        const int top = edges[b], bottom = edges[b + 1];
        QImage rowsOf(bits, image.width(), rows, image.bytesPerLine(), image.format());
        rowsOf.setDevicePixelRatio(dpr);
        const QRectF clip(0, top / dpr, camera.viewportWidth(), (bottom - top) / dpr);
        const MapPoint a = camera.mapPoint({clip.left(), clip.top()});
        const MapPoint c = camera.mapPoint({clip.right(), clip.bottom()});
        QPainter p(&rowsOf);
        p.setClipRect(clip);
        paintLines(p, lines, cache, camera, style, MapBounds{a.x, a.y, c.x - a.x, c.y - a.y});
    });
    return visible.size();
}

TrackPainter::Layer TrackPainter::drawnLayer(const std::vector<TrackPolyline>& lines, TrackPathCache& cache,
                                             const MapCamera& camera, const TrackStyle& style, double dpr,
                                             std::size_t& drawn)
{
    Layer layer;
    layer.image = transparentImage(camera.viewportWidth(), camera.viewportHeight(), dpr);
    layer.origin = camera.mapPoint({0, 0});
    layer.zoom = camera.zoom();
    layer.width = camera.viewportWidth();
    layer.height = camera.viewportHeight();
    layer.dpr = dpr;
    layer.style = style;
    // A whole layer: what its lines need is built on every core first, and then,
    // when there is enough of it, the lines are filled on every core too, each
    // thread in its own band of the image's rows, in the lines' order. A band's
    // pixels are blended exactly as one painter over the whole image blends them.
    if (!prepareLines(lines, cache, camera, style) || idealThreads() < 2) {
        QPainter p(&layer.image);
        drawn = paintLines(p, lines, cache, camera, style, std::nullopt);
        return layer;
    }
    drawn = fillInBands(layer.image, lines, cache, camera, style);
    return layer;
}

} // namespace corvel
