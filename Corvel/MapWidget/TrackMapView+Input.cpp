// The pointer, the wheel, the keys and the pinch: panning and zooming, clicks on markers and
// tracks, waypoint drags and the placement crosshair.
#include "Corvel/MapWidget/TrackMapView.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Corvel/MapWidget/ScreenPoints.h"

namespace corvel {

namespace {

constexpr double kTapSlop = 8; // points a press may move and still be a click

QRectF centredOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()}; }
// A balloon's tip is on its coordinate.
QRectF tipOn(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height(), s.width(), s.height()}; }

} // namespace

// The crosshair of a waypoint drag wins over the one that follows the pointer for placement.
std::optional<QPointF> TrackMapView::crosshairCenter() const
{
    if (dragCrosshair_)
        return dragCrosshair_;
    return placingCrosshair_;
}

// A press on a waypoint starts a waypoint gesture and leaves pressing_ unset, so the same press
// can never also pan or click the map.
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
        // Keeps the distance between the pointer and the waypoint's point, so the marker does not
        // jump under the pointer when the drag starts.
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
        // Movements of 6 and 5 make about 7.8 and are still a click; 6 and 6 make about 8.5 and
        // start a pan, which lasts until release even if the pointer comes back.
        if (!panning_ && std::hypot(p.x() - pressAt_.x(), p.y() - pressAt_.y()) > kTapSlop) {
            panning_ = true;
            heldFit_.reset();
            animation_->stop();
        }
        if (panning_) {
            // At the first step lastAt_ is still the press point, so the map catches up the
            // distance the slop held back.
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
        // A waypoint that was only pressed is not reported as moved; its tap was already reported
        // on the press.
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
    // Both flags are cleared before the click is handled, so a callback finds no gesture under
    // way.
    const bool wasPan = panning_;
    panning_ = false;
    if (!wasPan)
        handleClick(p);
}

// The first match ends the search: photos, points of interest, the pin, then the map callback, and
// the nearest track last. While a map callback is set, tracks are therefore not selected by
// clicks.
void TrackMapView::handleClick(QPointF p)
{
    // Markers take their own clicks: a photo reports itself, a group opens
    // up (the map zooms in on it), others are only selected.
    const std::vector<PhotoGroup> groups = photoGroups();
    // Backwards, so where groups overlap the later one in the list takes the click.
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
        // A copy, so the callback may replace or clear onMapClick_ while it runs.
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
    // A line without an activity takes the click but reports nothing.
    if (line.activityId)
        onSelectActivity_(*line.activityId);
}

void TrackMapView::wheelEvent(QWheelEvent* event)
{
    // A wheel notch is 120 units and zooms by half a level, so 240 units give one level. Devices
    // that send only pixels count 240 of them as a notch.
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
    // The camera is panned as if the map were dragged, so the left arrow pushes the content right
    // and shows what lies to the left.
    case Qt::Key_Left: camera_.panBy(step, 0); break;
    case Qt::Key_Right: camera_.panBy(-step, 0); break;
    case Qt::Key_Up: camera_.panBy(0, step); break;
    case Qt::Key_Down: camera_.panBy(0, -step); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: camera_.zoomAround(middle, camera_.zoom() + 1); break;
    case Qt::Key_Minus: camera_.zoomAround(middle, camera_.zoom() - 1); break;
    // Returns before the lines below, so unrelated keys leave the held fit and a running animation
    // alone.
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
            // Turns the pinch's scale change into zoom levels: 0.1 gives log2(1.1), about 0.14 of
            // a level. The floor of 0.1 keeps the logarithm defined for a change of -1 or less.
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
    // Shows the crosshair on entry, without waiting for the first move.
    if (wantsCrosshair_) {
        placingCrosshair_ = event->position();
        update();
    }
}

void TrackMapView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Only a hover set by this view is cleared; one that another view took over stays.
    clearOwnHover();
    if (placingCrosshair_) {
        placingCrosshair_.reset();
        update();
    }
}

} // namespace corvel
