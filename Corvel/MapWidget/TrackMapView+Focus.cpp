// The shared focus of one shown track: its hovered point followed and set from the pointer, its
// selected stretch drawn and zoomed to.
#include "Corvel/MapWidget/TrackMapView.h"

#include <algorithm>
#include <span>
#include <utility>

#include "Corvel/MapWidget/ScreenPoints.h"

namespace corvel {

namespace {

const QColor kRangeColor = QColor::fromRgbF(1.0f, 0.92f, 0.0f, 0.9f);

} // namespace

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

} // namespace corvel
