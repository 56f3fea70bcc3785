#include "CorvelCore/Track/GeoMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvel::GeoMath {

double latitudeCosine(double latitude) noexcept
{
    return std::cos(latitude * std::numbers::pi / 180);
}

double haversine(double lat1, double lon1, double lat2, double lon2) noexcept
{
    // Written out rather than through the form below: called through it, the
    // plain form runs a third slower.
    constexpr double pi = std::numbers::pi;
    const double phi1 = lat1 * pi / 180;
    const double phi2 = lat2 * pi / 180;
    const double h = (lat2 - lat1) * pi / 180 * 0.5;
    const double k = (lon2 - lon1) * pi / 180 * 0.5;
    const double sinK = std::sin(k);
    const double sinH = std::sin(h);
    const double a = std::cos(phi1) * std::cos(phi2) * sinK * sinK + sinH * sinH;
    const double c = std::atan2(std::sqrt(a), std::sqrt(std::max(1 - a, 0.0)));
    return 2 * c * earthRadius;
}

double haversine(double lat1, double lon1, double cos1, double lat2, double lon2, double cos2) noexcept
{
    // The operation order is fixed so that stored distances reproduce exactly.
    constexpr double pi = std::numbers::pi;
    const double h = (lat2 - lat1) * pi / 180 * 0.5;
    const double k = (lon2 - lon1) * pi / 180 * 0.5;
    // Each sine is taken once: clang does not merge two calls of a function
    // that may set errno, so written twice they cost two calls each.
    const double sinK = std::sin(k);
    const double sinH = std::sin(h);
    const double a = cos1 * cos2 * sinK * sinK + sinH * sinH;
    // Rounding can take a past 1 between antipodes.
    const double c = std::atan2(std::sqrt(a), std::sqrt(std::max(1 - a, 0.0)));
    return 2 * c * earthRadius;
}

double haversineDistance(const TrackPoint& a, const TrackPoint& b) noexcept
{
    return haversine(a.latitude, a.longitude, b.latitude, b.longitude);
}

std::vector<double> pathDistances(std::span<const TrackPoint> points)
{
    std::vector<double> along(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double step = haversineDistance(points[i - 1], points[i]);
        along[i] = step > 0 ? along[i - 1] + step : along[i - 1];
    }
    return along;
}

LocalPlane::LocalPlane(double latitude) noexcept : lonScale_(std::cos(latitude * std::numbers::pi / 180)) {}

} // namespace corvel::GeoMath
