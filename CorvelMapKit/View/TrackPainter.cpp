#include "CorvelMapKit/View/TrackPainter.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "CorvelCore/Track/TrackOperations.h"

namespace corvel {

int TrackPathCache::bandFor(double zoom) noexcept
{
    return std::clamp(static_cast<int>(std::floor(zoom)), 0, 20);
}

const QPainterPath& TrackPathCache::path(std::size_t line, int band, const std::vector<MapPoint>& points, MapPoint origin)
{
    const auto key = std::make_pair(line, band);
    if (auto it = paths_.find(key); it != paths_.end())
        return it->second;
    const double k = std::exp2(band - 20);
    std::vector<TrackOperations::PlanarPoint> pixels;
    pixels.reserve(points.size());
    for (const auto& p : points)
        pixels.push_back({(p.x - origin.x) * k, (p.y - origin.y) * k});
    QPainterPath path;
    const auto kept = TrackOperations::simplifyPlanar(pixels, tolerance);
    if (!kept.empty()) {
        path.moveTo(pixels[kept.front()].x, pixels[kept.front()].y);
        if (kept.size() == 1)
            path.lineTo(pixels[kept.front()].x, pixels[kept.front()].y); // a lone point still shows its round cap
        for (std::size_t i = 1; i < kept.size(); ++i)
            path.lineTo(pixels[kept[i]].x, pixels[kept[i]].y);
    }
    return paths_.emplace(key, std::move(path)).first->second;
}

void TrackPainter::setPolylines(std::vector<TrackPolyline> lines)
{
    lines_ = std::move(lines);
    cache_.clear();
    layer_.reset();
}

std::size_t TrackPainter::paint(QPainter& painter, const MapCamera& camera, const TrackStyle& style,
                                std::optional<MapBounds> area)
{
    const double scale = camera.scale();
    // Half a line's width around the view, so a line just outside still shows its edge.
    const double margin = std::max(style.width, style.casingWidth) / scale;
    const MapBounds view = camera.visibleMapRect().insetBy(-margin, -margin);
    if (area)
        area = area->insetBy(-margin, -margin);
    const int band = TrackPathCache::bandFor(camera.zoom());
    const double k = std::exp2(camera.zoom() - band); // screen points per band pixel

    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& line = lines_[i];
        if (!line.points.empty() && line.bounds.intersects(view) && (!area || line.bounds.intersects(*area)))
            visible.push_back(i);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    auto stroke = [&](std::size_t i, const QColor& colour, double width) {
        const auto& line = lines_[i];
        const MapPoint origin{line.bounds.x, line.bounds.y};
        const QPainterPath& path = cache_.path(i, band, line.points, origin);
        const ScreenPoint at = camera.screenPoint(origin);
        QPen pen(colour, width / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.save();
        painter.translate(at.x, at.y);
        painter.scale(k, k);
        painter.setPen(pen);
        painter.drawPath(path);
        painter.restore();
    };
    if (style.casingWidth > 0)
        for (std::size_t i : visible)
            stroke(i, style.casing, style.casingWidth);
    for (std::size_t i : visible)
        stroke(i, lines_[i].color.value_or(style.fallback), style.width);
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

std::size_t TrackPainter::drawLayer(const MapCamera& camera, const TrackStyle& style, double dpr)
{
    Layer layer;
    layer.image = transparentImage(camera.viewportWidth(), camera.viewportHeight(), dpr);
    layer.origin = camera.mapPoint({0, 0});
    layer.zoom = camera.zoom();
    layer.width = camera.viewportWidth();
    layer.height = camera.viewportHeight();
    layer.dpr = dpr;
    layer.style = style;
    std::size_t drawn = 0;
    {
        QPainter p(&layer.image);
        drawn = paint(p, camera, style);
    }
    layer_ = std::move(layer);
    return drawn;
}

std::size_t TrackPainter::shiftLayer(const MapCamera& camera, int dx, int dy)
{
    Layer& layer = *layer_;
    const double dpr = layer.dpr;
    const double scale = camera.scale();
    // The previous frame's buffer, when there is one, takes the shifted image: every
    // pixel is written below (the kept part copied, the strips cleared), so it needs no fill.
    QImage next = std::move(layer.spare);
    if (next.size() != layer.image.size())
        next = QImage(layer.image.size(), QImage::Format_ARGB32_Premultiplied);
    next.setDevicePixelRatio(dpr);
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

    std::size_t drawn = 0;
    QPainter p(&next);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(sx, sy), layer.image);
    for (const QRectF& strip : strips)
        p.fillRect(strip, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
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
    layer.spare = std::move(layer.image);
    layer.image = std::move(next);
    layer.origin = origin;
    return drawn;
}

std::size_t TrackPainter::paintLayer(QPainter& painter, const MapCamera& camera, const TrackStyle& style, double dpr)
{
    if (!camera.hasSize() || dpr <= 0)
        return 0;
    std::size_t drawn = 0;
    const bool kept = layer_ && layer_->zoom == camera.zoom() && layer_->width == camera.viewportWidth()
        && layer_->height == camera.viewportHeight() && layer_->dpr == dpr && layer_->style == style;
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
