#pragma once
// The heart rate recorded with an activity against the time of day: a filled
// red monotone curve in a rounded panel, 200 points high. Reads one series,
// changes nothing.

#include <QWidget>

#include "Corvel/Charts/ChartRenderer.h"
#include "CorvelCore/Profile/SensorChartData.h"

namespace corvel {

class SensorChartView final : public QWidget {
public:
    static constexpr int chartHeight = 200;
    static constexpr int margin = 12;

    explicit SensorChartView(const SensorSeries& series, QWidget* parent = nullptr);

    const SensorChartData& data() const noexcept { return data_; }
    ChartRenderer& renderer() noexcept { return renderer_; }
    QSize sizeHint() const override { return {480, chartHeight + 2 * margin}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SensorChartData data_;
    ChartRenderer renderer_;
};

} // namespace corvel
