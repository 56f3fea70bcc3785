#pragma once
// The profile chart: filled runs, the profile line, an optional heart-rate
// line on a right-hand scale, stage junctions, a highlighted band, and the
// pointer: hover (binary search over the samples), a range drag that starts
// after 6 points, junction drags. It reports the hovered sample's track point
// and its map coordinate through the screen's `TrackFocus` when given one,
// cleared when the pointer leaves, and shows the hovered point another view
// (the map) sets there as its own crosshair, and the focus's selected stretch
// as its band.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelMapKit/View/TrackFocus.h"

namespace corvel {

/// What the chart draws (the caller's series, unchanged).
struct SlopeProfileChartData {
    std::vector<SlopeAreaPoint> area;
    std::vector<SlopeLinePoint> line;
    std::map<std::string, ColorComponents> styleScale;
    std::vector<SlopeHoverSample> hover;
    std::vector<SlopeHRPoint> hrLine;
    std::vector<HeartRateTick> hrTicks;
    double xDomainHi = 0;
    double yDomainLo = 0;
    double yDomainHi = 0;
    QString xAxisLabel;
    QString yAxisLabel;
    std::optional<ClosedRange> visibleDomain;
};

class SlopeProfileChart final : public QWidget {
    Q_OBJECT

public:
    using Tooltip = std::function<ChartTooltip(const SlopeHoverSample&)>;

    explicit SlopeProfileChart(QWidget* parent = nullptr);

    void setData(SlopeProfileChartData data);
    const SlopeProfileChartData& data() const noexcept { return data_; }
    /// The band shown while no range drag is under way: the focus's selected
    /// stretch, from its first point's sample to its last's; none without one.
    std::optional<ClosedRange> highlightRange() const;
    void setJunctions(std::vector<double> junctions);
    const std::vector<double>& junctions() const noexcept { return junctions_; }
    /// The window of the x axis (a zoom); none shows 0 … `xDomainHi`. The
    /// hovered sample stays.
    void setVisibleDomain(std::optional<ClosedRange> domain);
    /// Whether a junction is being dragged.
    bool isDraggingJunction() const noexcept { return grabbedJunction_.has_value(); }
    /// Start and end distances in metres (`distanceKm` × 1000), the smaller first.
    void setOnSelectRange(std::function<void(double, double)> callback) { onSelectRange_ = std::move(callback); }
    void setOnJunctionDrag(std::function<void(int, double)> callback) { onJunctionDrag_ = std::move(callback); }
    void setOnJunctionDragEnded(std::function<void()> callback) { onJunctionDragEnded_ = std::move(callback); }
    void setTooltip(Tooltip tooltip);
    /// The screen's shared highlight and the track's coordinates its indices
    /// count (the map's); none detaches.
    /// `distances`: the metres along the track at each coordinate (its
    /// geometry's), which place a stretch's ends between two samples.
    void setTrackFocus(TrackFocus* focus, std::vector<Coordinate> coordinates, std::vector<double> distances = {});
    TrackFocus* trackFocus() const noexcept { return focus_; }
    /// Clears the hovered sample and tells the map (a reset of the series).
    void clearHighlight();

    std::optional<std::size_t> selectedIndex() const noexcept { return selectedIndex_; }
    /// The sample under a widget position, if any.
    std::optional<std::size_t> sampleAt(QPointF position) const;
    /// The widget position of a sample's `x` (tests, and hosts that point at a sample).
    double positionOfX(double x) const;
    ChartRenderer& renderer() noexcept { return renderer_; }
    /// Paints the chart as the widget does, on any device.
    void render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildContent();
    void updateOverlays();
    std::optional<double> xAt(QPointF position) const;
    void highlight(std::optional<std::size_t> index);
    void showFocusHover();
    const std::vector<std::size_t>& sampleTrackIndices() const;
    bool dragsEnabled() const { return onJunctionDrag_ || onSelectRange_; }

    SlopeProfileChartData data_;
    std::vector<double> junctions_;
    std::function<void(double, double)> onSelectRange_;
    std::function<void(int, double)> onJunctionDrag_;
    std::function<void()> onJunctionDragEnded_;
    Tooltip tooltip_;
    ChartRenderer renderer_;

    std::optional<std::size_t> selectedIndex_;
    std::optional<std::size_t> dragStart_;
    std::optional<std::size_t> dragCurrent_;
    std::optional<std::size_t> grabbedJunction_;
    std::optional<QPointF> pressPosition_;
    bool rangeDragging_ = false;

    QPointer<TrackFocus> focus_;
    std::vector<Coordinate> focusCoordinates_;
    std::vector<double> focusDistances_;
    /// Per sample, its point in `focusCoordinates_`; built once per data, when first needed.
    mutable std::optional<std::vector<std::size_t>> sampleTrackIndices_;
    bool settingFocus_ = false;
};

/// A core colour as a QColor.
QColor toQColor(const ColorComponents& c, qreal alpha = 1.0);

} // namespace corvel
