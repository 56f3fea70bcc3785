#pragma once
// Positions on the map: coordinates in degrees and map points, the Web Mercator
// plane in which the whole world is 2^28 points square, x growing eastward from
// longitude −180° and y southward from the north edge. Pure; any thread.

#include <cmath>
#include <optional>
#include <span>

namespace corvel {

struct MapCoordinate {
    double latitude = 0;  ///< degrees
    double longitude = 0; ///< degrees

    friend bool operator==(const MapCoordinate&, const MapCoordinate&) = default;
};

struct MapPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

/// A rectangle of map points; the null rectangle holds nothing (a zero-size
/// rectangle at a point is not null).
struct MapRect {
    double x = INFINITY;
    double y = INFINITY;
    double width = 0;
    double height = 0;

    static MapRect null() { return {}; }
    bool isNull() const noexcept { return std::isinf(x) || std::isinf(y); }
    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    MapPoint center() const noexcept { return {x + width / 2, y + height / 2}; }
    /// Smallest rectangle holding both; a null side gives the other.
    MapRect united(const MapRect& other) const noexcept;
    MapRect united(MapPoint p) const noexcept { return united(MapRect{p.x, p.y, 0, 0}); }
    bool intersects(const MapRect& other) const noexcept;
    bool contains(MapPoint p) const noexcept;
    MapRect insetBy(double dx, double dy) const noexcept { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }

    friend bool operator==(const MapRect&, const MapRect&) = default;
};

namespace MapProjection {

inline constexpr double worldSize = 268435456.0; // 2^28
/// Latitudes beyond this are clamped (the square world of Web Mercator).
inline constexpr double maxLatitude = 85.05112877980659;

/// The map point of a coordinate; latitudes beyond ±maxLatitude are clamped to it, NaN
/// is taken as 0.
MapPoint mapPoint(MapCoordinate c) noexcept;
MapCoordinate coordinate(MapPoint p) noexcept;
/// Map points per metre on the ground at a latitude (degrees).
double mapPointsPerMeter(double latitude) noexcept;

/// The rectangle holding the map points of all coordinates, each side raised to
/// at least 300 m at the latitude of the first coordinate around the same centre;
/// null for no coordinate.
MapRect boundingMapRect(std::span<const MapCoordinate> coordinates);

} // namespace MapProjection

/// Space kept free at each edge when a rectangle is fitted, in screen points.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static EdgeInsets all(double v) { return {v, v, v, v}; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

} // namespace corvel
