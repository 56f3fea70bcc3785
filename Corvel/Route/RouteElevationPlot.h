#pragma once
// The route screen's elevation plot and its zoom bar: thin views over
// `RouteElevationPlotModel`. The plot is the slope chart (junctions dragged
// to move stage boundaries, hover tooltip) or, without slope data, a plain
// blue altitude area. Its hover is the screen's one `TrackFocus`, which the
// map shares: the slope chart sets it and shows what the map sets.

#include <QWidget>

#include <optional>

#include "CorvelCharts/ChartRenderer.h"

class QLabel;
class QStackedLayout;
class QToolButton;

namespace corvel {

class RouteElevationPlotModel;
class SlopeProfileChart;

/// The plain plot: altitude against distance in blue, no pointer.
class PlainElevationChart final : public QWidget {
    Q_OBJECT
public:
    explicit PlainElevationChart(QWidget* parent = nullptr);
    void setContent(ChartContent content);
    void render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartRenderer renderer_;
};

class RouteElevationPlot final : public QWidget {
    Q_OBJECT
public:
    explicit RouteElevationPlot(RouteElevationPlotModel& model, QWidget* parent = nullptr);

    RouteElevationPlotModel& model() const noexcept { return model_; }
    SlopeProfileChart& slopeChart() const noexcept { return *slope_; }
    PlainElevationChart& plainChart() const noexcept { return *plain_; }
    bool showsSlopePlot() const;
    /// Paints the plot shown, as on screen (pictures at another pixel ratio).
    void render(QPainter& painter, const QRectF& rect, qreal devicePixelRatio);

private:
    void refreshData();
    void refreshJunctions();
    void refreshZoom();

    RouteElevationPlotModel& model_;
    QStackedLayout* stack_;
    SlopeProfileChart* slope_;
    PlainElevationChart* plain_;
};

/// "minus", "plus", the two chevrons, and while zoomed "Tout" and the window's bounds.
class RoutePlotZoomBar final : public QWidget {
    Q_OBJECT
public:
    explicit RoutePlotZoomBar(RouteElevationPlotModel& model, QWidget* parent = nullptr);

    QToolButton* zoomOutButton() const noexcept { return zoomOut_; }
    QToolButton* zoomInButton() const noexcept { return zoomIn_; }
    QToolButton* panLeftButton() const noexcept { return panLeft_; }
    QToolButton* panRightButton() const noexcept { return panRight_; }
    QToolButton* wholeButton() const noexcept { return whole_; }
    QLabel* windowLabel() const noexcept { return window_; }

private:
    void refresh();

    RouteElevationPlotModel& model_;
    QToolButton* zoomOut_;
    QToolButton* zoomIn_;
    QToolButton* panLeft_;
    QToolButton* panRight_;
    QToolButton* whole_;
    QLabel* window_;
};

} // namespace corvel
