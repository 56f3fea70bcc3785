/*
 * Both forward projections share one formula and differ only in the world's side n, 256 × 2^z
 * pixels or 2^28 map points, which are equal at zoom 20.
 */
#include "CorvelMapKit/WebMercator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvel::WebMercator {

double clampLatitude(double latitude) noexcept
{
    // std::clamp would hand NaN back, since every comparison with it is false.
    if (std::isnan(latitude))
        return std::signbit(latitude) ? -maxLatitude : maxLatitude;
    return std::clamp(latitude, -maxLatitude, maxLatitude);
}

namespace {

QPointF project(double latitude, double longitude, double n) noexcept
{
    // The clamp keeps s off ±1, where the logarithm is infinite; the equator gives y = n / 2.
    const double s = std::sin(clampLatitude(latitude) * std::numbers::pi / 180.0);
    const double x = (longitude + 180.0) / 360.0 * n;
    const double y = (0.5 - std::log((1.0 + s) / (1.0 - s)) / (4.0 * std::numbers::pi)) * n;
    return {x, y};
}

} // namespace

QPointF pixel(double latitude, double longitude, int z) noexcept
{
    return project(latitude, longitude, tileSize * std::ldexp(1.0, z));
}

QPointF mapPoint(const Coordinate& c) noexcept { return project(c.latitude, c.longitude, worldMapPoints); }

Coordinate coordinate(QPointF p) noexcept
{
    const double longitude = p.x() / worldMapPoints * 360.0 - 180.0;
    // k runs from π at the north edge to −π at the south.
    const double k = std::numbers::pi * (1.0 - 2.0 * p.y() / worldMapPoints);
    const double latitude = std::atan(std::sinh(k)) * 180.0 / std::numbers::pi;
    return {latitude, longitude};
}

} // namespace corvel::WebMercator
