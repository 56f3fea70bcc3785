/*
 * Provides rectangle arithmetic in map points and the Web Mercator conversion to and from latitude
 * and longitude. A null rectangle stands for "nothing": it leaves a union unchanged and neither
 * meets nor contains anything. boundingMapRect relies on this to grow its result from null, one
 * coordinate at a time.
 */
#include "CorvelMapKit/View/MapGeometry.h"

#include <algorithm>
#include <numbers>

namespace corvel {

MapBounds MapBounds::united(const MapBounds& o) const noexcept
{
    if (isNull())
        return o;
    if (o.isNull())
        return *this;
    const double x0 = std::min(x, o.x);
    const double y0 = std::min(y, o.y);
    return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
}

bool MapBounds::intersects(const MapBounds& o) const noexcept
{
    if (isNull() || o.isNull())
        return false;
    // Edges count as inside, so two rectangles that only touch do intersect.
    return x <= o.maxX() && o.x <= maxX() && y <= o.maxY() && o.y <= maxY();
}

bool MapBounds::contains(MapPoint p) const noexcept
{
    return !isNull() && p.x >= x && p.x <= maxX() && p.y >= y && p.y <= maxY();
}

std::optional<MapRect> toMapRect(const MapBounds& b)
{
    if (b.isNull())
        return std::nullopt;
    return MapRect{b.x, b.y, b.width, b.height};
}

MapBounds fromMapRect(const MapRect& r) { return {r.x, r.y, r.width, r.height}; }

namespace MapProjection {

namespace {
constexpr double pi = std::numbers::pi;
constexpr double equatorMetres = 2 * pi * 6378137.0; // WGS 84 semi-major axis
} // namespace

MapPoint mapPoint(Coordinate c) noexcept
{
    // A pole has no finite Mercator row; a latitude that is not a number is put on the equator.
    const double lat = std::isnan(c.latitude) ? 0 : std::clamp(c.latitude, -maxLatitude, maxLatitude);
    const double s = std::sin(lat * pi / 180);
    const double x = (c.longitude + 180) / 360 * worldSize;
    // y grows southwards: on the equator s is 0, the logarithm is 0 and y is half the world. The
    // latitude clamp keeps s away from ±1, where this would be infinite.
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * pi)) * worldSize;
    return {x, y};
}

Coordinate coordinate(MapPoint p) noexcept
{
    const double lon = p.x / worldSize * 360 - 180;
    // Undoes mapPoint: halfway down the world n is 0, which gives latitude 0.
    const double n = pi - 2 * pi * p.y / worldSize;
    const double lat = 180 / pi * std::atan(std::sinh(n));
    return {lat, lon};
}

double mapPointsPerMeter(double latitude) noexcept
{
    const double lat = std::clamp(latitude, -maxLatitude, maxLatitude);
    // Mercator stretches with latitude: at 60° the cosine is 0.5, so a metre takes twice the
    // points it takes on the equator.
    return worldSize / (equatorMetres * std::cos(lat * pi / 180));
}

MapBounds boundingMapRect(std::span<const Coordinate> coordinates)
{
    MapBounds rect = MapBounds::null();
    for (const auto& c : coordinates)
        rect = rect.united(mapPoint(c));
    // An empty list ends here, before front() is called on it.
    if (rect.isNull())
        return rect;
    // Each side is at least 300 metres, measured at the first coordinate's latitude, so a single
    // point still gives an area to show.
    const double minimum = mapPointsPerMeter(coordinates.front().latitude) * 300;
    if (rect.width < minimum) {
        // Moving the origin back by half the missing width keeps the centre in place.
        rect.x -= (minimum - rect.width) / 2;
        rect.width = minimum;
    }
    if (rect.height < minimum) {
        rect.y -= (minimum - rect.height) / 2;
        rect.height = minimum;
    }
    return rect;
}

} // namespace MapProjection

} // namespace corvel
