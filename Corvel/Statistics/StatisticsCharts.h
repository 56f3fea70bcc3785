#pragma once
// The charts of the statistics screen over the chart layer: the breakdown by
// activity type (horizontal bars with their totals and a legend), the
// distribution histogram, the cumulative curve of a period and the yearly
// cumulative curves. Each widget is given its figures once; a paint strokes
// the renderer's kept paths.

#include <vector>

#include <QWidget>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelCore/Store/StatisticsFigures.h"

namespace corvel {

/// The categorical palette: one colour per activity type or year, in order.
QColor categoricalColor(std::size_t index);

class StatisticsChart final : public QWidget {
    Q_OBJECT

public:
    StatisticsChart(ChartContent content, int height, QWidget* parent = nullptr);

    ChartRenderer& renderer() noexcept { return renderer_; }
    const ChartContent& content() const noexcept { return renderer_.content(); }

    /// Bars from the largest; each type its colour and its legend entry.
    static StatisticsChart* breakdown(const std::vector<StatisticsFigures::BreakdownEntry>& entries,
                                      QWidget* parent = nullptr);
    static StatisticsChart* histogram(const std::vector<StatisticsFigures::HistogramBucket>& buckets,
                                      QWidget* parent = nullptr);
    static StatisticsChart* periodCumulative(const std::vector<StatisticsFigures::DatedValue>& series,
                                             StatsMetric metric, QWidget* parent = nullptr);
    static StatisticsChart* yearlyCumulative(const std::vector<StatisticsFigures::YearCurve>& curves,
                                             int currentYear, StatsMetric metric, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChartRenderer renderer_;
};

} // namespace corvel
