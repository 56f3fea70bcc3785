#pragma once
// The one drawing of a map: the screen's frames and the exported images go
// through `paint`, so both show the same picture of the same scene. Layers in
// order: background, tiles (a missing tile from a parent up to 4 levels up,
// scaled), tracks, the lines over them (highlighted stretches, previews),
// points of interest, photos, highlighted points, waypoints, other markers,
// crosshair, attribution.
//
// A renderer keeps what it derived from the scene between frames (the tracks'
// paths per zoom band and, on screen, their kept image; the balloons drawn at a
// ratio), so one renderer serves one view, or one image. Any thread, one at a
// time: it draws on any QPainter (a widget, a QImage), makes no QPixmap, and
// asks its glyph source for symbols on the drawing thread.

#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include <QRectF>
#include <QSize>

#include "CorvelMapKit/View/MapScene.h"
#include "CorvelMapKit/View/MarkerImages.h"

class QPainter;

namespace corvel {

class MapRenderer {
public:
    enum class Frames {
        kept,   ///< a view's frames: the tracks through an image that a pan only shifts
        single, ///< one picture (an export of any size): the tracks stroked straight on the painter
    };

    explicit MapRenderer(Frames frames = Frames::kept, MarkerImages::GlyphSource glyphs = {});

    /// Symbols of the balloons and the crosshair; none: markers without glyph.
    void setGlyphSource(MarkerImages::GlyphSource glyphs);

    /// Kept frames only: after a zoom change the tracks' image of the zoom before
    /// shows scaled while the new one is drawn on another thread, which then calls
    /// `ready` (from that thread; the caller repaints). None: drawn in the frame.
    void setTrackLayerReady(std::function<void()> ready);

    /// Draws the scene into `viewport` (logical points of the painter), whose size
    /// is the camera's viewport, at the device's pixel ratio.
    void paint(QPainter& painter, const MapScene& scene, const QRectF& viewport, double devicePixelRatio);

    /// Where a tile lies on the viewport, its edges on whole device pixels so that
    /// neighbouring tiles leave no seam.
    static QRectF tileRect(const MapCamera& camera, const TileKey& key, double devicePixelRatio);
    /// One tile, as the tile step draws it (an export draws each as it arrives).
    static void paintTile(QPainter& painter, const MapCamera& camera, const TileKey& key, const QImage& image,
                          double devicePixelRatio, double opacity = 1);

    /// The exported images' attribution font size: max(canvas height / 55, 11) pixels.
    static double imageAttributionFontSize(double canvasHeight) noexcept;
    /// DejaVu Sans (installed by the setup script, loaded from its file) at that
    /// size in pixels, medium weight: the same text on every machine.
    static QFont imageAttributionFont(double canvasHeight);
    /// The attribution in its style in the lower-right corner of `canvas`; nothing for an empty text.
    static void paintAttribution(QPainter& painter, QSizeF canvas, const MapSceneAttribution& attribution,
                                 const QFont& screenFont = {});

private:
    struct KeptTracks {
        std::shared_ptr<const std::vector<TrackPolyline>> source;
        TrackPainter painter;
    };
    static void sync(KeptTracks& kept, const MapSceneTracks& tracks);
    /// The visible tiles of one layer from its images at hand, or their parents.
    void paintTiles(QPainter& painter, const MapCamera& camera, const MapSceneTiles& tiles, double devicePixelRatio);
    /// The `source` part of a tile's image into `target`, from a copy scaled
    /// before when the frames keep them.
    void drawTile(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source,
                  double devicePixelRatio);
    /// Whether the layer's visible tiles are all at hand and opaque, so that they
    /// cover every pixel of the view.
    static bool coversView(const MapCamera& camera, const MapSceneTiles& tiles, double devicePixelRatio);
    void paintAnnotations(QPainter& painter, const MapScene& scene, const MapCamera& camera, double dpr);
    const QImage& balloon(const MapSceneBalloon& item, double dpr);

    Frames frames_;
    MarkerImages::GlyphSource glyphs_;
    KeptTracks tracks_;
    std::vector<KeptTracks> stretches_;
    std::map<std::tuple<QRgb, QString, double>, QImage> balloons_;
    /// Tiles scaled to their size on the device between two whole zooms: an image's
    /// cache key, the part of it drawn (left, top, side) and the size.
    using ScaledKey = std::tuple<qint64, double, double, double, int, int>;
    struct ScaledTile {
        QImage image;
        bool used = false;
    };
    std::map<ScaledKey, ScaledTile> scaledTiles_;
    bool keepScaled_ = false;
    double tilesZoom_ = -1, tilesRatio_ = 0;
};

} // namespace corvel
