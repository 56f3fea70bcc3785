#include "Corvel/MapWidget/TrackMapView.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Corvel/MapWidget/MapTileStatus.h"
#include "Corvel/MapWidget/MarkerGlyphs.h"
#include "Corvel/Shell/AppNotifications.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

namespace {

constexpr double kTapSlop = 8; // points a press may move and still be a click
const QColor kRangeColor = QColor::fromRgbF(1.0f, 0.92f, 0.0f, 0.9f);

QPointF toQt(ScreenPoint p) { return {p.x, p.y}; }
ScreenPoint fromQt(QPointF p) { return {p.x(), p.y()}; }

QRectF centredOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()}; }
// A balloon's tip is on its coordinate.
QRectF tipOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height(), s.width(), s.height()}; }

} // namespace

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

void TrackMapView::setTileSource(TileSource source)
{
    tiles_ = std::move(source);
    if (layerApplied_) {
        base_ = makeTiles(currentLayer_);
        connect(base_.get(), &MapTileLayer::stateChanged, this, &TrackMapView::followTileState);
        if (slope_)
            slope_ = makeTiles(MapLayer::ignSlopes);
        updateTiles();
        followTileState();
    }
}

void TrackMapView::postReloadMapTiles() { AppNotifications::shared().postReloadMapTiles(); }

void TrackMapView::reloadTiles()
{
    if (base_)
        base_->reload();
    if (slope_)
        slope_->reload();
}

std::unique_ptr<MapTileLayer> TrackMapView::makeTiles(MapLayer layer)
{
    TileSession& session = tiles_.session ? *tiles_.session : TileSession::shared();
    auto tiles = std::make_unique<MapTileLayer>(tileAddresses(layer, tiles_.servers), maxZoom(layer), session, nullptr,
                                                tiles_.pause);
    connect(tiles.get(), &MapTileLayer::tileArrived, this, qOverload<>(&QWidget::update));
    return tiles;
}

void TrackMapView::followTileState() { tileStatus_->follow(base_ ? base_->state() : MapTileLayer::State::ready); }

void TrackMapView::applyLayer(MapLayer layer)
{
    // A new base layer also takes the slope overlay off; the slope step puts it back where it belongs.
    currentLayer_ = layer;
    layerApplied_ = true;
    base_ = makeTiles(layer);
    connect(base_.get(), &MapTileLayer::stateChanged, this, &TrackMapView::followTileState);
    followTileState();
    slope_.reset();
}

void TrackMapView::updateSlopeOverlay(double requested)
{
    const double opacity = std::clamp(requested, 0.0, 1.0);
    const bool wanted = opacity > 0 && isIGN(currentLayer_);
    const bool shown = slope_ != nullptr;
    if (wanted == shown && opacity == slopeOpacity_)
        return;
    slopeOpacity_ = opacity;
    slope_.reset();
    if (wanted)
        slope_ = makeTiles(MapLayer::ignSlopes);
}

void TrackMapView::requestTiles(std::optional<double> devicePixelRatio)
{
    if (!isLaidOut())
        return;
    const double dpr = devicePixelRatio.value_or(devicePixelRatioF());
    if (base_)
        base_->update(camera_, dpr);
    if (slope_)
        slope_->update(camera_, dpr);
}

void TrackMapView::setGlyphSource(MarkerImages::GlyphSource glyphs)
{
    glyphs_ = std::move(glyphs);
    renderer_.setGlyphSource(glyphs_);
    redrawWaypointImages();
    update();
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

std::optional<QPointF> TrackMapView::crosshairCenter() const
{
    if (dragCrosshair_)
        return dragCrosshair_;
    return placingCrosshair_;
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

void TrackMapView::syncPhotos(const std::vector<PhotoMapItem>& photos)
{
    std::map<QString, PhotoMarker> kept;
    photoOrder_.clear();
    const double dpr = devicePixelRatioF();
    for (const auto& p : photos) {
        auto it = photos_.find(p.id);
        PhotoMarker marker = it != photos_.end() ? std::move(it->second) : PhotoMarker{};
        const bool redraw = it == photos_.end() || marker.item.isVideo != p.isVideo
            || marker.item.image.cacheKey() != p.image.cacheKey();
        marker.item = p;
        if (redraw)
            marker.image = MarkerImages::photoThumbnail(p.image, p.isVideo, dpr);
        if (kept.emplace(p.id, std::move(marker)).second)
            photoOrder_.push_back(p.id);
    }
    photos_ = std::move(kept);
}

std::vector<TrackMapView::PhotoGroup> TrackMapView::photoGroups() const
{
    // In the photos' order, each joins the first group whose first marker its
    // own would overlap: a group keeps its place while the others come to it.
    std::vector<PhotoGroup> groups;
    for (const QString& id : photoOrder_) {
        const PhotoMarker& m = photos_.at(id);
        const QPointF at = pointFor(m.item.coordinate);
        const QSizeF size = MarkerImages::pointSize(m.image);
        auto joined = std::find_if(groups.begin(), groups.end(), [&](const PhotoGroup& g) {
            return std::abs(g.at.x() - at.x()) < size.width() && std::abs(g.at.y() - at.y()) < size.height();
        });
        if (joined != groups.end())
            joined->ids.push_back(id);
        else
            groups.push_back({at, {id}});
    }
    return groups;
}

QImage TrackMapView::groupImage(const PhotoMarker& first, std::size_t count, double dpr) const
{
    const QString key = first.item.id + QLatin1Char('|') + QString::number(count) + QLatin1Char('|')
                        + QString::number(first.image.cacheKey()) + QLatin1Char('|') + QString::number(dpr);
    if (const auto it = groupImages_.constFind(key); it != groupImages_.constEnd())
        return it.value();
    // The first photo's card over the edges of two more, its count on a badge
    // at the top right; centred where the card is.
    const QSizeF card = MarkerImages::pointSize(first.image);
    const QImage badge = MarkerImages::labelBadge(QString::number(count), SystemColors::red(), 20, 12, dpr);
    const QSizeF badgeSize = MarkerImages::pointSize(badge);
    const double margin = std::ceil(std::max(badgeSize.width(), badgeSize.height()) / 2);
    QImage image(static_cast<int>(std::ceil((card.width() + 2 * margin) * dpr)),
                 static_cast<int>(std::ceil((card.height() + 2 * margin) * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF at(margin, margin, card.width(), card.height());
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    for (const double shift : {6.0, 3.0}) {
        p.setBrush(QColor(245, 245, 245));
        p.drawRoundedRect(at.translated(shift, -shift), 8, 8);
    }
    p.drawImage(at, first.image);
    p.drawImage(QRectF(at.right() + margin - badgeSize.width(), 0, badgeSize.width(), badgeSize.height()), badge);
    p.end();
    if (groupImages_.size() > 512)
        groupImages_.clear();
    groupImages_.insert(key, image);
    return image;
}

void TrackMapView::syncPois(const std::vector<MapPOIItem>& items)
{
    // Every field is taken, the tint included: a new colour alone must show too
    // (the renderer keeps one balloon per tint, glyph and ratio).
    std::map<Uuid, MapPOIItem> kept;
    poiOrder_.clear();
    for (const auto& item : items)
        if (kept.emplace(item.id, item).second)
            poiOrder_.push_back(item.id);
    pois_ = std::move(kept);
}

void TrackMapView::setTrackFocus(TrackFocus* focus, std::vector<Coordinate> coordinates, bool zoomsToStretch)
{
    if (focus_) {
        clearOwnHover();
        disconnect(focus_, nullptr, this, nullptr);
    }
    hoverIsOurs_ = false;
    if (focus != focus_) {
        // A stretch this view has not zoomed to yet: the next update zooms to it.
        fittedRange_.reset();
        fittedStretch_ = false;
    }
    focus_ = focus;
    zoomsToStretch_ = zoomsToStretch;
    focusCoordinates_ = std::move(coordinates);
    std::vector<MapPoint> points;
    points.reserve(focusCoordinates_.size());
    for (const Coordinate& c : focusCoordinates_)
        points.push_back(MapProjection::mapPoint(c));
    focusHitIndex_ = TrackHitIndex(std::vector<std::vector<MapPoint>>{std::move(points)});
    focusRangeShown_.reset();
    focusLines_.reset();
    if (focus_) {
        connect(focus_, &TrackFocus::hoveredChanged, this, [this] {
            if (!settingHover_)
                hoverIsOurs_ = false; // another view took the hover over
            update();
        });
        connect(focus_, &TrackFocus::selectedRangeChanged, this, [this] {
            updateFocusRange();
            fitFocusRange();
            update();
        });
        connect(focus_, &QObject::destroyed, this, [this] {
            focusLines_.reset();
            focusRangeShown_.reset();
            update();
        });
    }
    updateFocusRange();
    update();
}

void TrackMapView::updateHover(QPointF p)
{
    if (!focus_)
        return;
    const MapPoint at = camera_.mapPoint(fromQt(p));
    const auto hit = focusHitIndex_.nearest(at, clickTolerance * camera_.mapPointsPerScreenPoint());
    if (!hit) {
        clearOwnHover();
        return;
    }
    // The nearer end of the segment under the pointer.
    const auto& points = focusHitIndex_.points(0);
    std::size_t index = hit->segment;
    if (index + 1 < points.size()) {
        const auto squared = [&](MapPoint q) { return (q.x - at.x) * (q.x - at.x) + (q.y - at.y) * (q.y - at.y); };
        if (squared(points[index + 1]) < squared(points[index]))
            ++index;
    }
    settingHover_ = true;
    focus_->setHovered(TrackFocus::Point{index, focusCoordinates_[index]});
    settingHover_ = false;
    hoverIsOurs_ = true;
}

void TrackMapView::clearOwnHover()
{
    // A hover another view set stays: the pointer is there, not here.
    if (focus_ && hoverIsOurs_) {
        settingHover_ = true;
        focus_->setHovered(std::nullopt);
        settingHover_ = false;
    }
    hoverIsOurs_ = false;
}

std::span<const Coordinate> TrackMapView::focusStretch() const
{
    const std::optional<TrackFocus::Range> range = focus_ ? focus_->selectedRange() : std::nullopt;
    if (!range || range->first >= focusCoordinates_.size())
        return {};
    const std::size_t last = std::min(range->last, focusCoordinates_.size() - 1);
    return std::span<const Coordinate>(focusCoordinates_).subspan(range->first, last - range->first + 1);
}

void TrackMapView::updateFocusRange()
{
    const std::optional<TrackFocus::Range> range = focus_ ? focus_->selectedRange() : std::nullopt;
    if (range == focusRangeShown_)
        return;
    focusRangeShown_ = range;
    focusLines_.reset();
    // A single point is no stretch to draw or to zoom to.
    if (const std::span<const Coordinate> stretch = focusStretch(); stretch.size() >= 2) {
        TrackPolyline line = lineOf(stretch);
        line.color = kRangeColor;
        focusLines_ = std::make_shared<const std::vector<TrackPolyline>>(std::vector<TrackPolyline>{std::move(line)});
    }
}

void TrackMapView::fitFocusRange()
{
    // Each new stretch is zoomed to once; once there is none, back to the tracks.
    const std::optional<TrackFocus::Range> range = focus_ ? focus_->selectedRange() : std::nullopt;
    if (!zoomsToStretch_ || range == fittedRange_)
        return;
    fittedRange_ = range;
    if (const std::span<const Coordinate> stretch = focusStretch(); stretch.size() >= 2) {
        fittedStretch_ = true;
        fitNow(MapProjection::boundingMapRect(stretch), EdgeInsets::all(60), true);
        return;
    }
    const MapBounds all = tracks_.linesBounds();
    if (std::exchange(fittedStretch_, false) && !all.isNull())
        fitNow(all, fitInsets_, true);
}

QImage TrackMapView::waypointImage(const WaypointAnnotation& a) const
{
    const double dpr = devicePixelRatioF();
    if (a.isPreview) {
        const QImage glyph = glyphs_ ? glyphs_(QStringLiteral("mappin"), MarkerImages::balloonGlyphSize, dpr) : QImage();
        return MarkerImages::balloon(SystemColors::red(), glyph, dpr);
    }
    std::optional<QString> label;
    if (a.label)
        label = QString::fromStdString(*a.label);
    QImage image = MarkerImages::waypointImage(a.role, a.isDeparture, a.isArrival, a.isSelected, a.stageIndex, label,
                                               dpr, glyphs_);
    return a.isSelected ? MarkerImages::enlarged(image) : image;
}

void TrackMapView::redrawWaypointImages()
{
    waypointImages_.clear();
    for (const auto& a : waypoints_.annotations())
        waypointImages_.push_back(waypointImage(a));
}

void TrackMapView::syncWaypoints(const std::vector<WaypointMarker>& markers)
{
    const auto change = waypoints_.sync(markers);
    if (change.rebuilt) {
        redrawWaypointImages();
    } else {
        for (std::size_t i : change.updated)
            waypointImages_[i] = waypointImage(waypoints_.annotations()[i]);
    }
}

std::vector<WaypointHitArea> TrackMapView::waypointHitAreas() const
{
    std::vector<WaypointHitArea> areas;
    const auto& list = waypoints_.annotations();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QPointF c = pointFor(list[i].coordinate);
        const QSizeF s = MarkerImages::pointSize(waypointImages_[i]);
        if (list[i].isPreview)
            areas.push_back({{c.x(), c.y() - s.height() / 2}, s.width() / 2, s.height() / 2});
        else
            areas.push_back({fromQt(c), s.width() / 2, s.height() / 2});
    }
    return areas;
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

void TrackMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The ratio of what is really painted: the screen, or the image a widget is
    // rendered into (pictures, exports), where the painter's device is still the widget.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    render(painter, target->devicePixelRatioF());
}

MapScene TrackMapView::scene() const { return scene(devicePixelRatioF()); }

MapScene TrackMapView::scene(double dpr) const
{
    MapScene scene;
    scene.camera = camera_;
    if (base_)
        scene.tiles.push_back({currentLayer_, 1, base_->images()});
    if (slope_)
        scene.tiles.push_back({MapLayer::ignSlopes, slopeOpacity_, slope_->images()});
    scene.tracks = {trackLines_, TrackStyle{4, SystemColors::blue()}};
    if (focusLines_)
        scene.stretches.push_back({focusLines_, TrackStyle{7, SystemColors::blue()}});
    for (const auto& id : poiOrder_) {
        const MapPOIItem& item = pois_.at(id);
        scene.balloons.push_back({item.coordinate, item.color, item.systemImage, item.title});
    }
    for (const PhotoGroup& group : photoGroups()) {
        const auto& m = photos_.at(group.ids.front());
        scene.photos.push_back({m.item.coordinate, group.ids.size() == 1 ? m.image : groupImage(m, group.ids.size(), dpr),
                                MapSceneImage::Anchor::centre});
    }
    if (pin_)
        scene.highlights.push_back(*pin_);
    if (focus_ && focus_->hovered())
        scene.highlights.push_back(focus_->hovered()->coordinate);
    const auto& list = waypoints_.annotations();
    for (std::size_t i = 0; i < list.size(); ++i)
        scene.waypoints.push_back({list[i].coordinate, waypointImages_[i],
                                   list[i].isPreview ? MapSceneImage::Anchor::tip : MapSceneImage::Anchor::centre});
    if (auto c = crosshairCenter())
        scene.crosshair = MapSceneCrosshair{*c, dragCrosshair_ ? std::nullopt : crosshairSymbol_};
    if (const auto text = attribution(currentLayer_))
        scene.attribution = {QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())),
                             MapSceneAttribution::Style::screen};
    scene.font = font();
    addToScene(scene, dpr);
    return scene;
}

void TrackMapView::addToScene(MapScene&, double) const {}

void TrackMapView::render(QPainter& painter, double dpr)
{
    renderer_.paint(painter, scene(dpr), QRectF(0, 0, camera_.viewportWidth(), camera_.viewportHeight()), dpr);
}

void TrackMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const QPointF p = event->position();
    const auto areas = waypointHitAreas();
    const auto state = waypointPress_.press(fromQt(p), [&](ScreenPoint s) { return pickWaypoint(s, areas); });
    if (state == WaypointPress::State::began) {
        animation_->stop();
        waypointGesture_ = true;
        const auto& a = waypoints_.annotations()[*waypointPress_.picked()];
        grabOffset_ = pointFor(a.coordinate) - p;
        if (onWaypointTapped_)
            onWaypointTapped_(a.waypointId);
        return;
    }
    pressing_ = true;
    panning_ = false;
    pressAt_ = lastAt_ = p;
}

void TrackMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (waypointGesture_) {
        waypointPress_.drag(fromQt(p));
        if (waypointPress_.moved() && waypointPress_.picked() < waypoints_.annotations().size()) {
            const QPointF at = p + grabOffset_;
            waypoints_.annotations()[*waypointPress_.picked()].coordinate = coordinateAt(at);
            dragCrosshair_ = at;
            update();
        }
        return;
    }
    if (pressing_) {
        if (!panning_ && std::hypot(p.x() - pressAt_.x(), p.y() - pressAt_.y()) > kTapSlop) {
            panning_ = true;
            heldFit_.reset();
            animation_->stop();
        }
        if (panning_) {
            camera_.panBy(p.x() - lastAt_.x(), p.y() - lastAt_.y());
            lastAt_ = p;
            cameraMoved();
        }
    }
    updateHover(p);
    if (wantsCrosshair_) {
        placingCrosshair_ = p;
        update();
    }
}

void TrackMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPointF p = event->position();
    if (waypointGesture_) {
        waypointGesture_ = false;
        const auto state = waypointPress_.release(fromQt(p));
        dragCrosshair_.reset();
        update();
        const auto index = waypointPress_.picked();
        if (state == WaypointPress::State::ended && waypointPress_.moved() && index < waypoints_.annotations().size()) {
            auto& a = waypoints_.annotations()[*index];
            a.coordinate = coordinateAt(p + grabOffset_);
            if (onWaypointMoved_)
                onWaypointMoved_(a.waypointId, a.coordinate);
        }
        return;
    }
    if (!pressing_)
        return;
    pressing_ = false;
    const bool wasPan = panning_;
    panning_ = false;
    if (!wasPan)
        handleClick(p);
}

void TrackMapView::handleClick(QPointF p)
{
    // Markers take their own clicks: a photo reports itself, a group opens
    // up (the map zooms in on it), others are only selected.
    const std::vector<PhotoGroup> groups = photoGroups();
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        const auto& m = photos_.at(it->ids.front());
        if (!centredOn(it->at, MarkerImages::pointSize(m.image)).contains(p))
            continue;
        if (it->ids.size() > 1) {
            heldFit_.reset();
            animation_->stop();
            camera_.zoomAround(fromQt(it->at), camera_.zoom() + 2);
            cameraMoved();
        } else if (onSelectPhoto_) {
            onSelectPhoto_(m.item.id);
        }
        return;
    }
    for (const auto& id : poiOrder_)
        if (tipOn(pointFor(pois_.at(id).coordinate), {26, 34}).contains(p))
            return;
    if (pin_ && centredOn(pointFor(*pin_), {16, 16}).contains(p))
        return;

    if (onMapClick_) {
        const auto callback = onMapClick_;
        callback(coordinateAt(p));
        return;
    }
    if (!onSelectActivity_)
        return;
    // The nearest line within 10 points, converted to map points once for the query.
    const auto hit = hitIndex_.nearest(camera_.mapPoint(fromQt(p)), clickTolerance * camera_.mapPointsPerScreenPoint());
    if (!hit)
        return;
    const auto& line = tracks_.polylines()[hit->track];
    if (line.activityId)
        onSelectActivity_(*line.activityId);
}

void TrackMapView::wheelEvent(QWheelEvent* event)
{
    double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        notches = event->pixelDelta().y() / 240.0;
    if (notches == 0)
        return;
    heldFit_.reset();
    animation_->stop();
    camera_.zoomAround(fromQt(event->position()), camera_.zoom() + notches * 0.5);
    cameraMoved();
    event->accept();
}

void TrackMapView::keyPressEvent(QKeyEvent* event)
{
    constexpr double step = 80;
    const ScreenPoint middle{width() / 2.0, height() / 2.0};
    switch (event->key()) {
    case Qt::Key_Left: camera_.panBy(step, 0); break;
    case Qt::Key_Right: camera_.panBy(-step, 0); break;
    case Qt::Key_Up: camera_.panBy(0, step); break;
    case Qt::Key_Down: camera_.panBy(0, -step); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: camera_.zoomAround(middle, camera_.zoom() + 1); break;
    case Qt::Key_Minus: camera_.zoomAround(middle, camera_.zoom() - 1); break;
    default: return QWidget::keyPressEvent(event);
    }
    heldFit_.reset();
    animation_->stop();
    cameraMoved();
}

bool TrackMapView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            heldFit_.reset();
            camera_.zoomAround(fromQt(g->position()), camera_.zoom() + std::log2(std::max(0.1, 1 + g->value())));
            cameraMoved();
            return true;
        }
    }
    return QWidget::event(event);
}

void TrackMapView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (wantsCrosshair_) {
        placingCrosshair_ = event->position();
        update();
    }
}

void TrackMapView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    clearOwnHover();
    if (placingCrosshair_) {
        placingCrosshair_.reset();
        update();
    }
}

} // namespace corvel
