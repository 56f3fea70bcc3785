#pragma once
// Positions on the map: coordinates in degrees and map points, the Web Mercator
// plane in which the whole world is 2^28 points square, x growing eastward from
// longitude −180° and y southward from the north edge. Pure; any thread.

#include <cmath>
#include <optional>
#include <span>

#include "CorvelCore/Track/Coordinate.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

struct MapPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

/// A rectangle of map points that may be null (holding nothing; a zero-size
/// rectangle at a point is not null), for building bounds point by point.
struct MapBounds {
    double x = INFINITY;
    double y = INFINITY;
    double width = 0;
    double height = 0;

    static MapBounds null() { return {}; }
    bool isNull() const noexcept { return std::isinf(x) || std::isinf(y); }
    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    MapPoint center() const noexcept { return {x + width / 2, y + height / 2}; }
    /// Smallest rectangle holding both; a null side gives the other.
    MapBounds united(const MapBounds& other) const noexcept;
    MapBounds united(MapPoint p) const noexcept { return united(MapBounds{p.x, p.y, 0, 0}); }
    bool intersects(const MapBounds& other) const noexcept;
    bool contains(MapPoint p) const noexcept;
    MapBounds insetBy(double dx, double dy) const noexcept { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }

    friend bool operator==(const MapBounds&, const MapBounds&) = default;
};

/// The same rectangle in the map module's plain form; a null one gives none.
std::optional<MapRect> toMapRect(const MapBounds& bounds);
MapBounds fromMapRect(const MapRect& rect);

namespace MapProjection {

inline constexpr double worldSize = 268435456.0; // 2^28
/// Latitudes beyond this are clamped (the square world of Web Mercator).
inline constexpr double maxLatitude = 85.05112877980659;

/// The map point of a coordinate; latitudes beyond ±maxLatitude are clamped to it, NaN
/// is taken as 0.
MapPoint mapPoint(Coordinate c) noexcept;
Coordinate coordinate(MapPoint p) noexcept;
/// Map points per metre on the ground at a latitude (degrees).
double mapPointsPerMeter(double latitude) noexcept;

/// The rectangle holding the map points of all coordinates, each side raised to
/// at least 300 m at the latitude of the first coordinate around the same centre;
/// null for no coordinate.
MapBounds boundingMapRect(std::span<const Coordinate> coordinates);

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
