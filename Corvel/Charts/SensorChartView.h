#pragma once
// The heart rate recorded with an activity against the time of day: a filled
// red monotone curve in a rounded panel, 200 points high. Reads one series,
// changes nothing. Given the screen's `TrackFocus`, a hover over it names the
// record under the pointer (its index in the series) and a record hovered
// elsewhere shows at its nearest sample, as the profile does.

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <optional>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelCore/Profile/SensorChartData.h"
#include "CorvelMapKit/View/TrackFocus.h"

namespace corvel {

class SensorChartView final : public QWidget {
public:
    static constexpr int chartHeight = 200;
    static constexpr int margin = 12;

    explicit SensorChartView(const SensorSeries& series, QWidget* parent = nullptr);

    const SensorChartData& data() const noexcept { return data_; }
    ChartRenderer& renderer() noexcept { return renderer_; }
    QSize sizeHint() const override { return {480, chartHeight + 2 * margin}; }

    /// The focus the hover goes through, both ways; none: the hover stays here.
    void setTrackFocus(TrackFocus* focus);
    TrackFocus* trackFocus() const noexcept { return focus_; }
    /// The sample shown under the crosshair; none.
    const std::optional<std::size_t>& hoveredSample() const noexcept { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    QRectF chartRect() const;
    void showSample(std::optional<std::size_t> sample);
    void showFocusHover();

    SensorChartData data_;
    ChartRenderer renderer_;
    QPointer<TrackFocus> focus_;
    std::optional<std::size_t> hovered_;
    /// Set while the chart writes the focus: its echo must not move the crosshair.
    bool settingFocus_ = false;
};

} // namespace corvel
