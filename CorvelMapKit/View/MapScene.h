#pragma once
// What one picture of a map shows, as a value: the camera, the tile layers,
// the tracks and the lines over them, the markers, the crosshair and the
// attribution. `MapRenderer` draws it; the track map builds one per frame, the
// image exporter one per image. Every part is a value that may be handed to
// another thread, except `MapSceneTiles::images` (see there).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QHashFunctions>
#include <QImage>
#include <QPointF>
#include <QString>

#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/TrackPainter.h"
#include "CorvelMapKit/View/TrackPolylines.h"

namespace corvel {

/// One tile of the Web Mercator grid: level z, column x, row y (row 0 at the north).
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;
    auto operator<=>(const TileKey&) const = default;
    friend size_t qHash(const TileKey& k, size_t seed = 0) noexcept { return qHashMulti(seed, k.z, k.x, k.y); }
};

/// The decoded tiles at hand, by key; none for a tile not at hand. Called only
/// while the scene is drawn, on the drawing thread.
using TileImages = std::function<const QImage*(const TileKey&)>;

struct MapSceneTiles {
    MapLayer layer = MapLayer::osm; ///< what the tiles show (its top zoom; what an export downloads)
    double opacity = 1;
    TileImages images;              ///< none: nothing at hand (an export draws its tiles as they arrive)
};

/// Lines drawn in one style. The renderer keeps what it derived from them (the
/// paths per zoom band, the kept image) while `lines` is the same object: give
/// a new one for new lines.
struct MapSceneTracks {
    std::shared_ptr<const std::vector<TrackPolyline>> lines;
    TrackStyle style;
};

/// A marker image drawn at a coordinate, its centre or the middle of its bottom edge there.
struct MapSceneImage {
    enum class Anchor { centre, tip };
    Coordinate coordinate;
    QImage image;
    Anchor anchor = Anchor::centre;
};

/// A point of interest: a balloon of the tint with its glyph, and a title under it.
struct MapSceneBalloon {
    Coordinate coordinate;
    QColor color;
    QString symbol;
    QString title;
};

struct MapSceneCrosshair {
    QPointF center;                ///< in the viewport's points
    std::optional<QString> symbol; ///< drawn beside it, in red
};

struct MapSceneAttribution {
    enum class Style {
        screen, ///< the map view's: grey text on a light box in the corner, in the scene's font
        image,  ///< the exported images': white DejaVu Sans on a dark rounded box, sized by the canvas
    };
    QString text; ///< empty: none
    Style style = Style::screen;
};

struct MapScene {
    MapCamera camera; ///< centre and zoom; the viewport given to the renderer sets its size
    std::optional<QColor> background = QColor(238, 236, 232); ///< none: drawn over what the painter holds
    std::vector<MapSceneTiles> tiles;       ///< bottom first
    MapSceneTracks tracks;                  ///< the tracks, through the kept image on screen
    std::vector<MapSceneTracks> stretches;  ///< lines over the tracks, each in its style (highlighted stretches, previews)
    std::vector<MapSceneBalloon> balloons;  ///< points of interest
    std::vector<MapSceneImage> photos;
    std::vector<Coordinate> highlights;     ///< highlighted points (the 16-point red dot)
    std::vector<MapSceneImage> waypoints;
    std::vector<MapSceneImage> markers;     ///< other markers (a preview's ends, a cut point), over the waypoints
    std::optional<MapSceneCrosshair> crosshair;
    MapSceneAttribution attribution;
    QFont font; ///< the point-of-interest titles and the screen attribution
};

} // namespace corvel
