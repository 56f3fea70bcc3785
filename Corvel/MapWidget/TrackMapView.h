#pragma once
// The one map that every screen with a map embeds: tracks as coloured lines,
// the focus's hovered point and stretch, the edited position, photo and point-of-interest markers, route
// waypoints that can be dragged, and a placement crosshair. The screen gives all
// its inputs at each update (`apply`); the view keeps what must survive between
// updates and changes only what differs. A thin widget: the camera, the hit
// tests and the drawing are the map view library's; each frame is the view's
// scene (`scene()`) drawn by its `MapRenderer`, as an export of it would be.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/MapItems.h"
#include "CorvelMapKit/View/MapTileLayer.h"
#include "CorvelMapKit/View/MapRenderer.h"
#include "CorvelMapKit/View/MapScene.h"
#include "CorvelMapKit/View/MarkerImages.h"
#include "CorvelMapKit/View/TrackFocus.h"
#include "CorvelMapKit/View/TrackHitIndex.h"
#include "CorvelMapKit/View/TrackMapState.h"
#include "CorvelMapKit/View/WaypointAnnotations.h"
#include "CorvelMapKit/View/WaypointPress.h"

class QVariantAnimation;

namespace corvel {

class MapTileStatus;

class TrackMapView : public QWidget {
    Q_OBJECT
public:
    /// Where tiles come from: the session (none: the shared one), the servers
    /// and how a retry waits (none: a timer that giving the tile up ends;
    /// tests: a clock of their own).
    struct TileSource {
        TileSession* session = nullptr;
        TileServers servers = configuredTileServers();
        Pause pause = {};
    };

    struct Inputs {
        std::vector<TrackLine> tracks;
        MapLayer layer = MapLayer::ignScan25; ///< base layer; the view only reads it
        MapViewProxy* proxy = nullptr;        ///< receives the view at the first update
        /// The position the screen edits (a point of interest's, a photo's, a stage end's),
        /// drawn as the hovered point is; the hover and the stretch are the focus's.
        std::optional<Coordinate> pin;
        std::vector<PhotoMapItem> photos;
        std::vector<MapPOIItem> poiItems;
        double slopeOverlayOpacity = 0; ///< 0 or less: no IGN slope overlay
        std::function<void(Coordinate)> onMapClick;
        std::optional<QString> crosshairSymbol;
        bool fitsOnce = false;
        FitTrigger fitTrigger;
        std::vector<WaypointMarker> waypoints;
        std::function<void(Uuid, Coordinate)> onWaypointMoved;
        std::function<void(Uuid)> onWaypointTapped;
    };

    /// Tolerance of a click on a track, in screen points.
    static constexpr double clickTolerance = 10;
    static constexpr double fitInsets = 40;

    /// The two selection callbacks are fixed for the life of the view.
    explicit TrackMapView(std::function<void(Uuid)> onSelectActivity = {},
                          std::function<void(QString)> onSelectPhoto = {}, QWidget* parent = nullptr);
    ~TrackMapView() override;

    /// Tiles from elsewhere than the public servers (tests: a loopback server).
    void setTileSource(TileSource source);
    const TileSource& tileSource() const noexcept { return tiles_; }
    /// Posts the reload-maps notification, on which every open track map reloads
    /// its base and slope tiles. Main thread.
    static void postReloadMapTiles();
    void reloadTiles();
    /// Asks for the tiles of the current view at a pixel ratio (the widget's by default).
    void requestTiles(std::optional<double> devicePixelRatio = std::nullopt);

    MapLayer currentLayer() const noexcept { return currentLayer_; }
    const MapTileLayer* baseTiles() const noexcept { return base_.get(); }
    const MapTileLayer* slopeTiles() const noexcept { return slope_.get(); }
    /// The base layer's state as said over the map.
    const MapTileStatus* tileStatus() const noexcept { return tileStatus_; }
    double slopeOpacity() const noexcept { return slopeOpacity_; }

    /// The update cycle: brings the map in line with the inputs.
    void apply(const Inputs& inputs);

    const MapCamera& camera() const noexcept { return camera_; }
    /// The photos placed on the map, grouped or not.
    std::size_t photoCount() const noexcept { return photos_.size(); }
    void setCamera(const MapCamera& camera);
    MapBounds visibleMapRect() const noexcept { return camera_.visibleMapRect(); }
    /// Shows `rect` (map points) with `insets` points inside each edge; animated while on screen.
    void showMapRect(const MapRect& rect, double insets, bool animated);
    /// The margins a fit to the tracks keeps inside each edge (by default `fitInsets` all round):
    /// a screen whose controls cover part of the map widens the edge they cover. A fit nobody
    /// has moved since is made again with the new margins.
    void setFitInsets(const EdgeInsets& insets);
    const EdgeInsets& trackFitInsets() const noexcept { return fitInsets_; }
    const TrackMapState& trackState() const noexcept { return tracks_; }
    const WaypointAnnotations& waypointAnnotations() const noexcept { return waypoints_; }
    /// Where a coordinate lies in the widget, in points.
    QPointF pointFor(Coordinate c) const;
    Coordinate coordinateAt(QPointF p) const;
    /// The visible crosshair (placement or drag) and its centre, if any.
    std::optional<QPointF> crosshairCenter() const;
    bool isAnimating() const;
    /// Marker glyphs by symbol name: the application's icons unless another source
    /// is given; none at all leaves the markers without glyph.
    void setGlyphSource(MarkerImages::GlyphSource glyphs);

    /// Draws the whole map on any painter (the widget, an image).
    void render(QPainter& painter, double devicePixelRatio);
    /// What the map shows now; its tile images are the view's own (valid while it lives).
    MapScene scene() const;
    /// The same, with the images a map of its own adds made at `devicePixelRatio` (what `render` draws).
    MapScene scene(double devicePixelRatio) const;

    /// The focus of one of the shown tracks, whose points are `coordinates`: the
    /// map draws its hovered point and its selected stretch, following each change,
    /// and sets the hovered point while the pointer is within `clickTolerance` of
    /// that track (the nearer end of the segment under it), clearing it when the
    /// pointer leaves the track or the map. With `zoomsToStretch`, each new stretch
    /// of at least two points is zoomed to and its removal zooms back to the tracks.
    /// None: no focus. The view does not own it.
    void setTrackFocus(TrackFocus* focus, std::vector<Coordinate> coordinates = {}, bool zoomsToStretch = false);
    TrackFocus* trackFocus() const noexcept { return focus_; }

signals:
    /// After each camera change, for the overlays that follow the view.
    void cameraChanged();

protected:
    /// What a map of its own adds to the view's scene (lines over the tracks, markers), so that it
    /// is drawn by the one renderer, in the view's frames and its pictures alike; its images are made
    /// at the ratio drawn (a picture's may differ from the screen's). Nothing by default.
    virtual void addToScene(MapScene& scene, double devicePixelRatio) const;
    const MarkerImages::GlyphSource& glyphSource() const noexcept { return glyphs_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct PhotoMarker {
        PhotoMapItem item;
        QImage image;
    };
    /// Photos whose markers overlap at the current zoom, drawn as one with their count.
    struct PhotoGroup {
        QPointF at; ///< the first one's point on the screen
        std::vector<QString> ids;
    };
    std::vector<PhotoGroup> photoGroups() const;
    QImage groupImage(const PhotoMarker& first, std::size_t count, double dpr) const;

    /// Shown with a size of at least 1 × 1 point: before that a fit waits.
    bool isLaidOut() const;
    void runPendingFit();
    void fitNow(const MapBounds& rect, const EdgeInsets& insets, bool animated);
    void applyLayer(MapLayer layer);
    void updateSlopeOverlay(double requested);
    std::unique_ptr<MapTileLayer> makeTiles(MapLayer layer);
    void updateTiles() { requestTiles(); }
    void followTileState();
    /// The focus's stretch over the focused track's points, clamped to them (empty: none).
    std::span<const Coordinate> focusStretch() const;
    void updateFocusRange();
    void fitFocusRange();
    void syncPhotos(const std::vector<PhotoMapItem>& photos);
    void syncPois(const std::vector<MapPOIItem>& items);
    void syncWaypoints(const std::vector<WaypointMarker>& markers);
    QImage waypointImage(const WaypointAnnotation& a) const;
    void redrawWaypointImages();
    std::vector<WaypointHitArea> waypointHitAreas() const;
    void handleClick(QPointF p);
    void updateHover(QPointF p);
    void clearOwnHover();
    void cameraMoved();

    std::function<void(Uuid)> onSelectActivity_;
    std::function<void(QString)> onSelectPhoto_;
    std::function<void(Coordinate)> onMapClick_;
    std::function<void(Uuid, Coordinate)> onWaypointMoved_;
    std::function<void(Uuid)> onWaypointTapped_;
    MarkerImages::GlyphSource glyphs_;

    TileSource tiles_;
    MapLayer currentLayer_ = MapLayer::ignPlanV2;
    bool layerApplied_ = false;
    std::unique_ptr<MapTileLayer> base_;
    std::unique_ptr<MapTileLayer> slope_;
    MapTileStatus* tileStatus_;
    double slopeOpacity_ = 0;
    MapCamera camera_;
    TrackMapState tracks_;
    MapRenderer renderer_;
    std::shared_ptr<const std::vector<TrackPolyline>> trackLines_;
    TrackHitIndex hitIndex_;
    QPointer<TrackFocus> focus_;
    std::vector<Coordinate> focusCoordinates_;
    TrackHitIndex focusHitIndex_; ///< over focusCoordinates_ alone, whose indices the focus uses
    bool hoverIsOurs_ = false;    ///< the focus's hovered point was set by this view
    bool settingHover_ = false;   ///< this view's own change is being notified
    std::shared_ptr<const std::vector<TrackPolyline>> focusLines_;
    std::optional<TrackFocus::Range> focusRangeShown_;
    std::optional<TrackFocus::Range> fittedRange_; ///< the stretch last zoomed to, or none
    bool fittedStretch_ = false;                   ///< the camera was last fitted to a stretch
    bool zoomsToStretch_ = false;
    std::optional<Coordinate> pin_;
    std::map<QString, PhotoMarker> photos_;
    std::vector<QString> photoOrder_;
    mutable QHash<QString, QImage> groupImages_;
    std::map<Uuid, MapPOIItem> pois_;
    std::vector<Uuid> poiOrder_;
    WaypointAnnotations waypoints_;
    std::vector<QImage> waypointImages_;
    std::optional<MapBounds> pendingFit_; ///< a fit asked before the view had a size
    /// The last fit, kept while nobody has moved the map since: a resize
    /// (the window's own settling after it opened, a dragged splitter) fits
    /// it again instead of leaving the track cut at the new edge.
    struct HeldFit {
        MapBounds rect;
        EdgeInsets insets;
        bool tracks; ///< a fit to the tracks, which follows `fitInsets_`
        QSize size;  ///< the view's size it was made for
    };
    std::optional<HeldFit> heldFit_;
    EdgeInsets fitInsets_ = EdgeInsets::all(fitInsets);

    // Pointer state: a waypoint press, or a press that is a tap until it moves more than 8 points.
    WaypointPress waypointPress_;
    bool waypointGesture_ = false;
    QPointF grabOffset_;
    bool pressing_ = false;
    bool panning_ = false;
    QPointF pressAt_, lastAt_;

    std::optional<QString> crosshairSymbol_;
    bool wantsCrosshair_ = false;
    std::optional<QPointF> placingCrosshair_;
    std::optional<QPointF> dragCrosshair_;

    QVariantAnimation* animation_;
    MapCamera animationFrom_, animationTo_;
};

} // namespace corvel
