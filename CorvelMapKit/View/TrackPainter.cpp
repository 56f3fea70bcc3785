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
}

std::size_t TrackPainter::paint(QPainter& painter, const MapCamera& camera, const TrackStyle& style)
{
    const double scale = camera.scale();
    // Half a line's width around the view, so a line just outside still shows its edge.
    const double margin = style.width / scale;
    const MapBounds view = camera.visibleMapRect().insetBy(-margin, -margin);
    const int band = TrackPathCache::bandFor(camera.zoom());
    const double k = std::exp2(camera.zoom() - band); // screen points per band pixel

    std::size_t drawn = 0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& line = lines_[i];
        if (line.points.empty() || !line.bounds.intersects(view))
            continue;
        const MapPoint origin{line.bounds.x, line.bounds.y};
        const QPainterPath& path = cache_.path(i, band, line.points, origin);
        const ScreenPoint at = camera.screenPoint(origin);
        QPen pen(line.color.value_or(style.fallback), style.width / k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.save();
        painter.translate(at.x, at.y);
        painter.scale(k, k);
        painter.setPen(pen);
        painter.drawPath(path);
        painter.restore();
        ++drawn;
    }
    painter.restore();
    return drawn;
}

} // namespace corvel
