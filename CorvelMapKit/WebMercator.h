#pragma once
// The Web Mercator projection of the tile grid: global pixel positions of
// 256-pixel tiles at an integer zoom, and map points (the world 2^28 points
// square, x eastward from longitude −180°, y southward from the north edge).
// Pure functions.

#include <QPointF>

#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// A rectangle in map points.
struct MapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const MapRect&, const MapRect&) = default;
};

namespace WebMercator {

inline constexpr int tileSize = 256;
inline constexpr double worldMapPoints = 268435456.0; // 2^28
/// The grid's edge: ±90° projects to infinity, so latitudes are clamped here.
inline constexpr double maxLatitude = 85.0511;

/// The latitude inside ±maxLatitude; NaN goes to the edge its sign bit names.
double clampLatitude(double latitude) noexcept;

/// The global pixel position at zoom z, n = 256 × 2^z:
/// x = (lon + 180) / 360 × n, y = (0.5 − ln((1 + s) / (1 − s)) / (4π)) × n with s = sin(lat),
/// the latitude clamped first.
QPointF pixel(double latitude, double longitude, int z) noexcept;
/// The same position in map points.
QPointF mapPoint(const Coordinate& c) noexcept;
/// The coordinate at a position in map points (the inverse of mapPoint).
Coordinate coordinate(QPointF mapPoint) noexcept;

} // namespace WebMercator
} // namespace corvel
