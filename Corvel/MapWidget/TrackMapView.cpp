// The update cycle (the inputs taken at each update), the camera and the fits that survive a resize.
#include "Corvel/MapWidget/TrackMapView.h"

#include <utility>

#include <QResizeEvent>
#include <QVariantAnimation>

#include "Corvel/MapWidget/MapTileStatus.h"
#include "Corvel/MapWidget/MarkerGlyphs.h"
#include "Corvel/MapWidget/ScreenPoints.h"
#include "Corvel/Shell/AppNotifications.h"

namespace corvel {

TrackMapView::TrackMapView(std::function<void(Uuid)> onSelectActivity, std::function<void(QString)> onSelectPhoto,
                           QWidget* parent)
    : QWidget(parent), onSelectActivity_(std::move(onSelectActivity)), onSelectPhoto_(std::move(onSelectPhoto)),
      glyphs_(&markerGlyph), tileStatus_(new MapTileStatus(this)), renderer_(MapRenderer::Frames::kept, glyphs_),
      animation_(new QVariantAnimation(this))
{
    connect(tileStatus_, &MapTileStatus::retryRequested, this, &TrackMapView::reloadTiles);
    setObjectName(QStringLiteral("trackMap"));
    setAccessibleName(QStringLiteral("Carte"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    camera_.setViewportSize(width(), height());
    // A zoom change shows the tracks of the zoom before, scaled, until their new
    // picture is drawn off the main thread: no frame waits for every line to be stroked.
    renderer_.setTrackLayerReady([this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); });
    animation_->setDuration(300);
    animation_->setEasingCurve(QEasingCurve::InOutCubic);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        camera_ = MapCamera::interpolated(animationFrom_, animationTo_, v.toDouble());
        cameraMoved();
    });
    // "Recharger les cartes" reaches every open map through the application's notification.
    connect(&AppNotifications::shared(), &AppNotifications::reloadMapTiles, this, &TrackMapView::reloadTiles);
}

TrackMapView::~TrackMapView()
{
    // No point left hovered from a map that is gone.
    if (focus_) {
        disconnect(focus_, nullptr, this, nullptr);
        clearOwnHover();
    }
}

void TrackMapView::setCamera(const MapCamera& camera)
{
    heldFit_.reset();
    animation_->stop();
    camera_ = camera;
    camera_.setViewportSize(width(), height());
    cameraMoved();
}

bool TrackMapView::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

QPointF TrackMapView::pointFor(Coordinate c) const { return toQt(camera_.screenPoint(MapProjection::mapPoint(c))); }

Coordinate TrackMapView::coordinateAt(QPointF p) const
{
    return MapProjection::coordinate(camera_.mapPoint(fromQt(p)));
}

void TrackMapView::cameraMoved()
{
    updateTiles();
    update();
    emit cameraChanged();
}

void TrackMapView::apply(const Inputs& in)
{
    if (in.proxy && in.proxy->mapView() != this)
        in.proxy->attach(this, [this] { return *toMapRect(camera_.visibleMapRect()); });
    if (!layerApplied_ || currentLayer_ != in.layer)
        applyLayer(in.layer);
    updateSlopeOverlay(in.slopeOverlayOpacity);

    // Tracks and the fit decision.
    const auto result = tracks_.update(in.tracks, in.fitsOnce, in.fitTrigger, TrackColoring::standard());
    if (result.redrawn) {
        trackLines_ = std::make_shared<const std::vector<TrackPolyline>>(tracks_.polylines());
        std::vector<std::vector<MapPoint>> lines;
        lines.reserve(tracks_.polylines().size());
        for (const auto& l : tracks_.polylines())
            lines.push_back(l.points);
        hitIndex_ = TrackHitIndex(std::move(lines));
    }
    if (result.fit) {
        if (isLaidOut())
            fitNow(*result.fit, fitInsets_, false);
        else
            pendingFit_ = result.fit; // a later request replaces one not yet run
    }

    pin_ = in.pin;
    if (focus_)
        fitFocusRange();
    syncPhotos(in.photos);
    syncPois(in.poiItems);

    onMapClick_ = in.onMapClick;
    onWaypointMoved_ = in.onWaypointMoved;
    onWaypointTapped_ = in.onWaypointTapped;

    syncWaypoints(in.waypoints);

    const bool wanted = in.crosshairSymbol.has_value();
    crosshairSymbol_ = in.crosshairSymbol;
    if (!wanted)
        placingCrosshair_.reset();
    wantsCrosshair_ = wanted;
    updateTiles();
    update();
}

void TrackMapView::fitNow(const MapBounds& rect, const EdgeInsets& insets, bool animated)
{
    MapCamera target = camera_;
    target.fit(rect, insets);
    const HeldFit held{rect, insets, insets == fitInsets_, size()};
    if (!animated || !isVisible()) {
        setCamera(target);
        heldFit_ = held;
        return;
    }
    animation_->stop();
    animationFrom_ = camera_;
    animationTo_ = target;
    animation_->start();
    heldFit_ = held;
}

void TrackMapView::setFitInsets(const EdgeInsets& insets)
{
    if (insets == fitInsets_)
        return;
    fitInsets_ = insets;
    if (pendingFit_ || !heldFit_ || !heldFit_->tracks || !isLaidOut())
        return;
    const MapBounds rect = heldFit_->rect;
    fitNow(rect, fitInsets_, false);
}

void TrackMapView::showMapRect(const MapRect& rect, double insets, bool animated)
{
    fitNow(fromMapRect(rect), EdgeInsets::all(insets), animated);
}

bool TrackMapView::isLaidOut() const { return isVisible() && width() >= 1 && height() >= 1; }

void TrackMapView::runPendingFit()
{
    if (!isLaidOut() || !pendingFit_)
        return;
    const MapBounds rect = *pendingFit_;
    pendingFit_.reset();
    fitNow(rect, fitInsets_, false);
}

void TrackMapView::resizeEvent(QResizeEvent* event)
{
    tileStatus_->place();
    camera_.setViewportSize(width(), height());
    if (!pendingFit_ && heldFit_ && isLaidOut() && event->oldSize() != event->size()) {
        const HeldFit fit = *heldFit_;
        fitNow(fit.rect, fit.tracks ? fitInsets_ : fit.insets, false);
    }
    runPendingFit();
    updateTiles();
    emit cameraChanged();
}

void TrackMapView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    camera_.setViewportSize(width(), height());
    // A size given while hidden sends no resize that the held fit could follow
    // (a map shown when its stage tracks arrive, a page of a stack shown
    // again): the fit is made again for the size the view is shown at.
    if (!pendingFit_ && heldFit_ && isLaidOut() && heldFit_->size != size()) {
        const HeldFit fit = *heldFit_;
        fitNow(fit.rect, fit.tracks ? fitInsets_ : fit.insets, false);
    }
    runPendingFit();
    updateTiles();
}

} // namespace corvel
