#pragma once
// The stage editor's elevation chart: the shown range of the route (the stage
// in blue, before and after it in grey), the stage's connectors in orange,
// and two orange rules that are the handles of the stage's start and end. A
// drag anywhere on the plot is handed to the model, which picks the handle
// near the drag's start and moves the boundary. Painted by `ChartRenderer`;
// the points are the model's, at most about 1,200 whatever the range.

#include <QPointF>
#include <QWidget>

#include <optional>

#include "CorvelCharts/ChartRenderer.h"

namespace corvel {

class StageEditorModel;

class StageEditorChart final : public QWidget {
    Q_OBJECT
public:
    explicit StageEditorChart(StageEditorModel& model, QWidget* parent = nullptr);

    /// Rebuilds the chart from the model (stages, connectors, range).
    void refresh();
    const ChartRenderer& renderer() const noexcept { return renderer_; }
    /// Where a distance along the route lies, in widget coordinates (for tests).
    double xForKm(double km) const;
    QRectF plotRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> kmAt(double x) const;

    StageEditorModel& model_;
    ChartRenderer renderer_;
    std::optional<QPointF> pressAt_;
};

} // namespace corvel
