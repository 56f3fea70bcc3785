/*
 * Converts between map points and screen points, and moves the camera for fitting, dragging,
 * zooming and animation. Changes of centre and zoom go through setCenter and setZoom, which hold
 * the limits, so a move may end short of what was asked. Moves that change both set the zoom
 * first, because the centre depends on the resulting scale.
 */
#include "CorvelMapKit/View/MapCamera.h"

#include <algorithm>
#include <cmath>

namespace corvel {

MapCamera::MapCamera(MapPoint center, double zoom, double viewportWidth, double viewportHeight)
{
    setViewportSize(viewportWidth, viewportHeight);
    setZoom(zoom);
    setCenter(center);
}

void MapCamera::setViewportSize(double width, double height) noexcept
{
    // With 0.0 as the first argument, std::max also turns a NaN into 0.
    width_ = std::max(0.0, width);
    height_ = std::max(0.0, height);
}

void MapCamera::setCenter(MapPoint center) noexcept
{
    if (!std::isfinite(center.x) || !std::isfinite(center.y))
        return;
    center_ = {std::clamp(center.x, 0.0, MapProjection::worldSize), std::clamp(center.y, 0.0, MapProjection::worldSize)};
}

void MapCamera::setZoom(double zoom) noexcept
{
    // Only NaN is refused; an infinite zoom is clamped to the nearest limit.
    if (std::isnan(zoom))
        return;
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
}

double MapCamera::scale() const noexcept { return std::exp2(zoom_ - 20); }

MapBounds MapCamera::visibleMapRect() const noexcept
{
    // At zoom 18 the scale is 1/4, so a viewport 800 points wide shows 3200 map points. The result
    // may reach past the edge of the world.
    const double w = width_ / scale();
    const double h = height_ / scale();
    return {center_.x - w / 2, center_.y - h / 2, w, h};
}

ScreenPoint MapCamera::screenPoint(MapPoint p) const noexcept
{
    const double s = scale();
    return {(p.x - center_.x) * s + width_ / 2, (p.y - center_.y) * s + height_ / 2};
}

MapPoint MapCamera::mapPoint(ScreenPoint p) const noexcept
{
    const double s = scale();
    return {center_.x + (p.x - width_ / 2) / s, center_.y + (p.y - height_ / 2) / s};
}

void MapCamera::fit(const MapBounds& rect, EdgeInsets insets) noexcept
{
    if (rect.isNull())
        return;
    const double innerW = std::max(1.0, width_ - insets.left - insets.right);
    const double innerH = std::max(1.0, height_ - insets.top - insets.bottom);
    // A zero-size side places no limit on the scale.
    const double sx = rect.width > 0 ? innerW / rect.width : INFINITY;
    const double sy = rect.height > 0 ? innerH / rect.height : INFINITY;
    // The tighter side decides. Both are infinite only for a rectangle without width or height,
    // which gets the closest zoom.
    const double s = std::min(sx, sy);
    if (std::isfinite(s))
        setZoom(std::log2(s) + 20);
    else
        setZoom(maxZoom);
    // The rectangle's centre goes to the centre of the inner area, not of the viewport.
    const double innerCenterX = std::min(insets.left, width_ - 1) + innerW / 2;
    const double innerCenterY = std::min(insets.top, height_ - 1) + innerH / 2;
    const MapPoint c = rect.center();
    // Read after setZoom, whose clamping may have changed the scale computed above.
    const double k = scale();
    // With a width of 1000 and a left inset of 200, the inner centre is at 600, so the camera's
    // centre lies 100 screen points left of the rectangle's.
    setCenter({c.x - (innerCenterX - width_ / 2) / k, c.y - (innerCenterY - height_ / 2) / k});
}

void MapCamera::panBy(double dx, double dy) noexcept
{
    const double s = scale();
    setCenter({center_.x - dx / s, center_.y - dy / s});
}

void MapCamera::zoomAround(ScreenPoint anchor, double zoom) noexcept
{
    // Must be taken before the zoom changes, while the old scale still applies.
    const MapPoint fixed = mapPoint(anchor);
    setZoom(zoom);
    const double s = scale();
    setCenter({fixed.x - (anchor.x - width_ / 2) / s, fixed.y - (anchor.y - height_ / 2) / s});
}

MapCamera MapCamera::interpolated(const MapCamera& from, const MapCamera& to, double t) noexcept
{
    t = std::clamp(t, 0.0, 1.0);
    MapCamera c = to;
    c.setZoom(from.zoom_ + (to.zoom_ - from.zoom_) * t);
    c.setCenter({from.center_.x + (to.center_.x - from.center_.x) * t, from.center_.y + (to.center_.y - from.center_.y) * t});
    return c;
}

} // namespace corvel
