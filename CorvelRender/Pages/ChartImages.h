#pragma once
// The two altitude charts of a page as pictures, drawn through the chart
// layer that draws the screens' charts: altitude over distance in slope-class
// runs, and altitude over time in moving and paused runs with the heart rate
// over it. Each is a 1000 × 300 point view drawn at 2 pixels per point.

#include <optional>

#include <QByteArray>
#include <QSizeF>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelRender/Pages/ProfileChartData.h"

namespace corvel {

struct HTMLDistanceChart {
    std::vector<ProfileChartSample> samples;
    ChartColorScale scale;

    /// What the chart layer draws.
    ChartContent content() const;
};

struct HTMLTimeChart {
    PDFTimeProfile time;

    ChartContent content() const;
};

namespace Pages {

inline constexpr QSizeF chartFrame{1000, 300};
/// The frame of a chart drawn for a phone's width, and its text size in points.
inline constexpr QSizeF narrowChartFrame{400, 280};
inline constexpr double narrowChartFontPoints = 10.5;

/// A picture for a light page (white ground, dark text) or a dark one (the
/// dark page's card ground, light text).
enum class ChartScheme { light, dark };

/// PNG bytes of 2000 × 600 pixels, its ground to the edges; nothing when drawing or encoding fails.
std::optional<QByteArray> renderDistanceChartImage(const HTMLDistanceChart& chart, QSizeF frame = chartFrame,
                                                   ChartScheme scheme = ChartScheme::light);
std::optional<QByteArray> renderTimeChartImage(const HTMLTimeChart& chart, QSizeF frame = chartFrame,
                                               ChartScheme scheme = ChartScheme::light);
/// The chart for a phone's width: 800 × 560 pixels, its text at `narrowChartFontPoints`.
std::optional<QByteArray> renderNarrowChartImage(ChartContent content, ChartScheme scheme = ChartScheme::light);
/// The image before encoding (tests and benchmarks look at its pixels).
QImage chartImage(const ChartContent& content, QSizeF frame, ChartScheme scheme = ChartScheme::light);

} // namespace Pages
} // namespace corvel
