#pragma once
// The map's camera: a centre in map points and a fractional zoom over a viewport
// measured in screen points (Qt's logical pixels). At zoom z the world is
// 256 × 2^z points wide, so one tile of level z covers 256 points. No rotation.
// Pure value; any thread.

#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

struct ScreenPoint {
    double x = 0; ///< points from the viewport's left edge
    double y = 0; ///< points from the viewport's top edge

    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

class MapCamera {
public:
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 20;

    MapCamera() = default;
    MapCamera(MapPoint center, double zoom, double viewportWidth, double viewportHeight);

    MapPoint center() const noexcept { return center_; }
    double zoom() const noexcept { return zoom_; }
    double viewportWidth() const noexcept { return width_; }
    double viewportHeight() const noexcept { return height_; }
    /// Whether the viewport is at least 1 × 1 point (a map not laid out yet is not).
    bool hasSize() const noexcept { return width_ >= 1 && height_ >= 1; }

    void setViewportSize(double width, double height) noexcept;
    /// Centre clamped to the world, zoom to [minZoom, maxZoom].
    void setCenter(MapPoint center) noexcept;
    void setZoom(double zoom) noexcept;

    /// Screen points per map point: 2^(zoom − 20).
    double scale() const noexcept;
    /// Map points per screen point.
    double mapPointsPerScreenPoint() const noexcept { return 1 / scale(); }
    MapBounds visibleMapRect() const noexcept;

    ScreenPoint screenPoint(MapPoint p) const noexcept;
    MapPoint mapPoint(ScreenPoint s) const noexcept;

    /// Shows `rect` as large as fits inside the viewport less the insets, its
    /// centre at the centre of that inner area. A null rectangle changes nothing;
    /// insets wider than the viewport leave an inner area of 1 point.
    void fit(const MapBounds& rect, EdgeInsets insets) noexcept;
    /// Moves the content by (dx, dy) screen points, as a drag of the map does.
    void panBy(double dx, double dy) noexcept;
    /// New zoom with the map point under `anchor` staying under it (wheel, pinch).
    void zoomAround(ScreenPoint anchor, double zoom) noexcept;

    /// A camera between two (t from 0 to 1) for animated moves: zoom and centre
    /// linear, viewport of the second.
    static MapCamera interpolated(const MapCamera& from, const MapCamera& to, double t) noexcept;

    friend bool operator==(const MapCamera&, const MapCamera&) = default;

private:
    MapPoint center_{MapProjection::worldSize / 2, MapProjection::worldSize / 2};
    double zoom_ = 3;
    double width_ = 0;
    double height_ = 0;
};

} // namespace corvel
