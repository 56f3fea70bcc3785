// The kept layer of TrackPainter: the image of the drawn lines that a pan
// shifts, drawn anew at another zoom or size, off the thread when asked.
#include "CorvelMapKit/View/TrackPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

#include <QPainter>

namespace corvel {

std::size_t TrackPainter::drawLayer(const MapCamera& camera, const TrackStyle& style, double dpr)
{
    std::size_t drawn = 0;
    layer_ = drawnLayer(*lines_, cache_, camera, style, dpr, drawn);
    return drawn;
}

void TrackPainter::startDrawingLayer(const MapCamera& camera, const TrackStyle& style, double dpr)
{
    waitForDrawing(); // the one before has landed already
    auto job = std::make_shared<Job>();
    job_ = job;
    // The worker has its own lines (shared, never changed) and its own cache:
    // nothing it touches is the painter's.
    worker_ = std::async(std::launch::async, [job, lines = lines_, camera, style, dpr, ready = ready_] {
        Drawn drawn{lines, {}, {}};
        std::size_t count = 0;
        drawn.layer = drawnLayer(*lines, drawn.cache, camera, style, dpr, count);
        {
            const std::lock_guard lock(job->mutex);
            job->drawn = std::move(drawn);
        }
        if (ready)
            ready();
    });
}

void TrackPainter::adoptDrawnLayer(const MapCamera& camera)
{
    if (!job_)
        return;
    std::optional<Drawn> drawn;
    {
        const std::lock_guard lock(job_->mutex);
        if (!job_->drawn)
            return;
        drawn = std::move(job_->drawn);
    }
    job_.reset();
    waitForDrawing();
    worker_ = {};
    if (drawn->lines != lines_ || !layer_)
        return; // drawn for lines since replaced
    const Layer& next = drawn->layer;
    const bool sameFrame = next.width == layer_->width && next.height == layer_->height && next.dpr == layer_->dpr
        && next.style == layer_->style;
    // A layer at the camera's zoom is kept; else the one nearer to it shows scaled.
    const bool better = layer_->zoom != camera.zoom()
        && std::abs(next.zoom - camera.zoom()) <= std::abs(layer_->zoom - camera.zoom());
    if (sameFrame && better) {
        layer_ = std::move(drawn->layer);
    }
    cache_.adopt(std::move(drawn->cache));
}

namespace {

/// Moves the pixels of `image` by whole pixels in place and clears what the move
/// uncovers: a copy row by row, where a painter's copy of the whole image farms
/// it out to worker threads and back every frame.
void shiftPixels(QImage& image, int dx, int dy)
{
    const int w = image.width(), h = image.height();
    const auto bpl = static_cast<std::size_t>(image.bytesPerLine());
    constexpr std::size_t pixel = 4; // 32-bit formats only
    uchar* bits = image.bits();
    const auto kept = static_cast<std::size_t>(w - std::abs(dx)) * pixel;
    const auto from = static_cast<std::size_t>(std::max(0, -dx)) * pixel;
    const auto to = static_cast<std::size_t>(std::max(0, dx)) * pixel;
    const auto cleared = static_cast<std::size_t>(std::abs(dx)) * pixel;
    const std::size_t clearedAt = dx > 0 ? 0 : kept;
    auto moveRow = [&](int target, int source) {
        uchar* row = bits + static_cast<std::size_t>(target) * bpl;
        std::memmove(row + to, bits + static_cast<std::size_t>(source) * bpl + from, kept);
        std::memset(row + clearedAt, 0, cleared);
    };
    // Rows taken from below are moved from the top down, rows taken from above from the bottom up.
    if (dy > 0) {
        for (int y = h - 1; y >= dy; --y)
            moveRow(y, y - dy);
        for (int y = 0; y < dy; ++y)
            std::memset(bits + static_cast<std::size_t>(y) * bpl, 0, static_cast<std::size_t>(w) * pixel);
    } else {
        for (int y = 0; y < h + dy; ++y)
            moveRow(y, y - dy);
        for (int y = h + dy; y < h; ++y)
            std::memset(bits + static_cast<std::size_t>(y) * bpl, 0, static_cast<std::size_t>(w) * pixel);
    }
}

} // namespace

std::size_t TrackPainter::shiftLayer(const MapCamera& camera, int dx, int dy)
{
    Layer& layer = *layer_;
    const double dpr = layer.dpr;
    const double scale = camera.scale();
    // The new top-left corner, exactly whole device pixels away from the old one,
    // so that what is kept and what is drawn now meet on the same pixel grid.
    const MapPoint origin{layer.origin.x - dx / (dpr * scale), layer.origin.y - dy / (dpr * scale)};
    const MapCamera at({origin.x + layer.width / (2 * scale), origin.y + layer.height / (2 * scale)}, layer.zoom,
                       layer.width, layer.height);
    const double w = layer.width, h = layer.height, sx = dx / dpr, sy = dy / dpr;
    std::vector<QRectF> strips;
    if (sx > 0)
        strips.emplace_back(0, 0, sx, h);
    else if (sx < 0)
        strips.emplace_back(w + sx, 0, -sx, h);
    // The rows uncovered above or below, without the corner already in the column.
    const double left = sx > 0 ? sx : 0, right = sx < 0 ? w + sx : w;
    if (sy > 0)
        strips.emplace_back(left, 0, right - left, sy);
    else if (sy < 0)
        strips.emplace_back(left, h + sy, right - left, -sy);

    shiftPixels(layer.image, dx, dy);
    std::size_t drawn = 0;
    QPainter p(&layer.image);
    for (const QRectF& strip : strips) {
        if (strip.isEmpty())
            continue;
        const MapPoint a = at.mapPoint({strip.left(), strip.top()});
        const MapPoint b = at.mapPoint({strip.right(), strip.bottom()});
        p.save();
        p.setClipRect(strip);
        drawn += paint(p, at, layer.style, MapBounds{a.x, a.y, b.x - a.x, b.y - a.y});
        p.restore();
    }
    p.end();
    layer.origin = origin;
    return drawn;
}

std::size_t TrackPainter::paintLayer(QPainter& painter, const MapCamera& camera, const TrackStyle& style, double dpr)
{
    if (!camera.hasSize() || dpr <= 0)
        return 0;
    std::size_t drawn = 0;
    adoptDrawnLayer(camera);
    const bool sameFrame = layer_ && layer_->width == camera.viewportWidth()
        && layer_->height == camera.viewportHeight() && layer_->dpr == dpr && layer_->style == style;
    const bool kept = sameFrame && layer_->zoom == camera.zoom();
    if (!kept && sameFrame && ready_) {
        // Another zoom: the layer at hand, scaled about its map origin, stands in
        // until the new one is drawn off this thread.
        if (!job_)
            startDrawingLayer(camera, style, dpr);
        const double s = std::exp2(camera.zoom() - layer_->zoom);
        const ScreenPoint at = camera.screenPoint(layer_->origin);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(at.x, at.y, layer_->width * s, layer_->height * s), layer_->image);
        painter.restore();
        return 0;
    }
    if (!kept) {
        drawn = drawLayer(camera, style, dpr);
    } else {
        const ScreenPoint o = camera.screenPoint(layer_->origin);
        const auto dx = static_cast<int>(std::lround(o.x * dpr));
        const auto dy = static_cast<int>(std::lround(o.y * dpr));
        if (std::abs(dx) >= layer_->image.width() || std::abs(dy) >= layer_->image.height())
            drawn = drawLayer(camera, style, dpr);
        else if (dx != 0 || dy != 0)
            drawn = shiftLayer(camera, dx, dy);
    }
    painter.drawImage(QPointF(0, 0), layer_->image);
    return drawn;
}

} // namespace corvel
