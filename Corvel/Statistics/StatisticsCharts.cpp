/*
 * Turns computed statistics into chart widgets: bars by type, a histogram, a running total over a
 * period and one curve per year. Each builder starts from `baseContent`, fills series, ticks and
 * labels while noting the highest value, and derives the value scale from it. The finished content
 * is moved into a new widget, whose renderer draws it at every paint. Colours are taken from the
 * parent's palette while the content is built.
 */
#include "Corvel/Statistics/StatisticsCharts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QPainter>

#include "Corvel/Style/Style.h"

namespace corvel {

namespace SF = StatisticsFigures;

namespace {

ChartContent baseContent(const QWidget* widget)
{
    // The conditional yields a palette by value, which the reference keeps alive until the
    // function returns. Without a widget the default palette serves.
    const QPalette& pal = widget ? widget->palette() : QPalette();
    ChartContent c;
    c.font = Style::captionFont();
    c.foreground = pal.color(QPalette::WindowText);
    c.secondary = Style::secondaryColor(pal);
    c.tooltipBackground = pal.color(QPalette::Base);
    return c;
}

QFont chartsCaption2() { return Style::systemFont(Style::captionFont().pointSizeF() - 1); }

/// The scale's nice marks written as the metric's figures ("200.0 km", "40h 00m"), the values staying in
/// stored units.
std::vector<ChartTick> metricTicks(const ChartScale& scale, StatsMetric metric)
{
    std::vector<ChartTick> ticks = scale.ticks(5);
    for (ChartTick& t : ticks) {
        switch (metric) {
        case StatsMetric::distance: t.label = QString::fromStdString(SF::formatDistance(t.value)); break;
        case StatsMetric::elevationGain: t.label = QString::fromStdString(SF::formatElevation(t.value)); break;
        case StatsMetric::duration: t.label = QString::fromStdString(SF::formatDuration(t.value)); break;
        case StatsMetric::count: t.label = QString::number(std::llround(t.value)); break;
        }
    }
    // A low scale may have marks between whole numbers: 0.5 would be rounded to the label "1" and
    // repeat the real mark at 1. Counts keep whole marks only.
    if (metric == StatsMetric::count)
        std::erase_if(ticks, [](const ChartTick& t) { return t.value != std::floor(t.value); });
    return ticks;
}

} // namespace

QColor categoricalColor(std::size_t index)
{
    // Sixteen, so that fifteen years of curves never share a colour.
    static const std::array<QColor, 16> palette{
        QColor(0, 122, 255),  QColor(52, 199, 89),  QColor(255, 149, 0),   QColor(175, 82, 222),
        QColor(255, 59, 48),  QColor(48, 176, 199), QColor(255, 204, 0),   QColor(255, 45, 85),
        QColor(162, 132, 94), QColor(88, 86, 214),  QColor(0, 95, 80),     QColor(128, 128, 0),
        QColor(20, 40, 120),  QColor(200, 0, 160),  QColor(110, 110, 115), QColor(150, 40, 20),
    };
    // The index wraps round: 16 gives the colour of 0 again.
    return palette[index % palette.size()];
}

StatisticsChart::StatisticsChart(ChartContent content, int height, QWidget* parent) : QWidget(parent)
{
    // The height is fixed by the builder and the width follows the layout.
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    renderer_.setContent(std::move(content));
}

void StatisticsChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pixel ratio is read at each paint, so a window moved to a screen of another scale is
    // drawn for that one.
    renderer_.paint(painter, QRectF(rect()), devicePixelRatioF());
}

StatisticsChart* StatisticsChart::breakdown(const std::vector<SF::BreakdownEntry>& entries, QWidget* parent)
{
    ChartContent c = baseContent(parent);
    const std::size_t n = entries.size();
    double hi = 0;
    ChartSeries bars;
    bars.kind = ChartSeries::Kind::bars;
    bars.horizontal = true;
    bars.width = 0.62;
    for (std::size_t i = 0; i < n; ++i) {
        const SF::BreakdownEntry& e = entries[i];
        // The first entry on top.
        const double y = static_cast<double>(n - 1 - i);
        // Bars lie flat, so the value goes in x and the row in y: three entries get rows 2, 1 and
        // 0.
        bars.points.emplace_back(e.value, y);
        // One run for each bar gives it its own colour, the one its legend entry takes below.
        bars.runs.push_back({i, i + 1, categoricalColor(i)});
        const std::string_view typeName = displayName(e.type);
        // A string view need not end in a zero byte, so its length is passed too.
        const QString name = QString::fromUtf8(typeName.data(), static_cast<qsizetype>(typeName.size()));
        c.y.ticks.push_back({y, name});
        c.annotations.push_back({QPointF(e.value, y), QString::fromStdString(e.formatted),
                                 ChartAnnotation::Place::right, c.foreground});
        c.legend.push_back({name, categoricalColor(i)});
        hi = std::max(hi, e.value);
    }
    c.series.push_back(std::move(bars));
    // Room at the end of the longest bar for its total.
    c.x.scale = ChartScale(0, hi > 0 ? hi * 1.22 : 1);
    // The totals written at the bars' ends stand in for the axis. With a longest bar of 100 the
    // hidden scale ends at 122; when no value is above zero it runs from 0 to 1, so that it keeps
    // a width.
    c.x.visible = false;
    // Half a row is added beyond the outer bars' centres: three entries span -0.5 to 2.5.
    c.y.scale = ChartScale(-0.5, static_cast<double>(n) - 0.5);
    c.y.grid = false;
    c.annotationFont = Style::captionFont();
    // 32 pixels for each row, but at least 120: three entries get 120, five get 160.
    const int height = std::max(32 * static_cast<int>(n), 120);
    // The parent, when given, owns the chart; without one it falls to the caller.
    auto* chart = new StatisticsChart(std::move(c), height, parent);
    chart->setObjectName(QStringLiteral("breakdownChart"));
    return chart;
}

StatisticsChart* StatisticsChart::histogram(const std::vector<SF::HistogramBucket>& buckets, QWidget* parent)
{
    ChartContent c = baseContent(parent);
    ChartSeries bars;
    bars.kind = ChartSeries::Kind::bars;
    bars.width = 0.6;
    bars.color = Style::tintColor(parent ? parent->palette() : QPalette());
    int hi = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        // Buckets stand at 0, 1, 2 and so on, in the order given; their bounds appear only through
        // the labels.
        const double x = static_cast<double>(i);
        bars.points.emplace_back(x, buckets[i].count);
        c.x.ticks.push_back({x, QString::fromStdString(buckets[i].label)});
        c.annotations.push_back({QPointF(x, buckets[i].count), QString::number(buckets[i].count),
                                 ChartAnnotation::Place::above, {}});
        hi = std::max(hi, buckets[i].count);
    }
    c.series.push_back(std::move(bars));
    // At least six slots wide, so that a lone bar is not a wall.
    const double pad = std::max(0.0, (6.0 - static_cast<double>(buckets.size())) / 2);
    // Two buckets get a padding of 2 on each side and a scale from -2.5 to 3.5, six slots wide.
    // From six buckets on the padding is 0.
    c.x.scale = ChartScale(-0.5 - pad, static_cast<double>(buckets.size()) - 0.5 + pad);
    c.x.grid = false;
    c.x.title = QStringLiteral("Tranche");
    // Room above the highest bar for its count.
    c.y.scale = ChartScale(0, std::max(1.0, hi * 1.18));
    // The marks come from the scale, which must be set first. When all counts are zero it still
    // runs from 0 to 1.
    c.y.ticks = metricTicks(c.y.scale, StatsMetric::count);
    c.y.title = QStringLiteral("Sorties");
    c.annotationFont = chartsCaption2();
    auto* chart = new StatisticsChart(std::move(c), 180, parent);
    chart->setObjectName(QStringLiteral("histogramChart"));
    return chart;
}

StatisticsChart* StatisticsChart::periodCumulative(const std::vector<SF::DatedValue>& series, StatsMetric metric,
                                                   QWidget* parent)
{
    ChartContent c = baseContent(parent);
    const QColor accent = Style::tintColor(parent ? parent->palette() : QPalette());
    ChartSeries line;
    line.kind = ChartSeries::Kind::line;
    line.color = accent;
    line.width = 2;
    double hi = 0;
    for (const SF::DatedValue& p : series) {
        // Dates become seconds since 1970, so uneven gaps between them show at their true width.
        line.points.emplace_back(secondsSince1970(p.date), p.value);
        hi = std::max(hi, p.value);
    }
    // Copied after the loop, so that the area has the line's points and colour; only what differs
    // is set below.
    ChartSeries area = line;
    area.kind = ChartSeries::Kind::area;
    area.opacity = 0.12;
    area.base = 0;
    // The ends are the first and last entries, not a computed minimum and maximum, so the series
    // must be in date order. An empty one gets a scale from 0 to 1.
    double lo = series.empty() ? 0 : secondsSince1970(series.front().date);
    double last = series.empty() ? 1 : secondsSince1970(series.back().date);
    if (last <= lo) {
        // One day on each side of a lone date.
        lo -= 86400;
        last += 86400;
    }
    // The area goes in before the line: the dot for a lone point below relies on the line being
    // the last series.
    c.series.push_back(std::move(area));
    c.series.push_back(std::move(line));
    c.x.scale = ChartScale(lo, last);
    c.x.grid = false;
    for (const SF::DateTick& t : SF::dateTicks(dateFromSeconds(lo), dateFromSeconds(last), 7))
        c.x.ticks.push_back({secondsSince1970(t.date), QString::fromStdString(t.label)});
    // A short period may contain no regular mark; its first date is then written, so that the axis
    // is not left without one.
    if (c.x.ticks.empty() && !series.empty())
        c.x.ticks.push_back({secondsSince1970(series.front().date),
                             QString::fromStdString(SF::formatDateRange(series.front().date, series.front().date))});
    // A twentieth of headroom: a total of 200 gives a scale up to 210. A total of zero gives 0 to
    // 1.
    c.y.scale = ChartScale(0, hi > 0 ? hi * 1.05 : 1);
    c.y.ticks = metricTicks(c.y.scale, metric);
    c.y.title = QString::fromUtf8(label(metric).data(), static_cast<qsizetype>(label(metric).size()));
    if (series.size() == 1) {
        // A lone point draws no line: a dot shows it.
        ChartSeries dot;
        dot.kind = ChartSeries::Kind::points;
        dot.color = accent;
        dot.width = 7;
        // `line` was moved from, so its points are read back from the last series, before the dot
        // itself is added.
        dot.points = c.series.back().points;
        c.series.push_back(std::move(dot));
    }
    auto* chart = new StatisticsChart(std::move(c), 200, parent);
    chart->setObjectName(QStringLiteral("periodCumulativeChart"));
    return chart;
}

StatisticsChart* StatisticsChart::yearlyCumulative(const std::vector<SF::YearCurve>& curves, int currentYear,
                                                   StatsMetric metric, QWidget* parent)
{
    ChartContent c = baseContent(parent);
    double hi = 0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const SF::YearCurve& curve = curves[i];
        ChartSeries line;
        line.kind = ChartSeries::Kind::line;
        // The colour follows the curve's position in the list, not its year, so a year may change
        // colour when the list does. The legend uses the same index.
        line.color = categoricalColor(i);
        // The current year stands out by its thicker line.
        line.width = curve.year == currentYear ? 2.5 : 1.5;
        line.points.reserve(curve.points.size());
        for (const CumulativePoint& p : curve.points) {
            line.points.emplace_back(p.dayOfYear, p.cumulativeValue);
            // The highest value is taken over all the curves, as they share one scale.
            hi = std::max(hi, p.cumulativeValue);
        }
        c.series.push_back(std::move(line));
        c.legend.push_back({QString::number(curve.year), categoricalColor(i)});
    }
    // Always 366 days wide, so that a given day number falls at the same place for leap and
    // ordinary years.
    c.x.scale = ChartScale(1, 366);
    c.x.grid = false;
    // Every day is tried, and only those for which a month label comes back get a mark.
    for (int day = 1; day <= 366; ++day)
        if (const auto name = SF::monthStartLabel(day))
            c.x.ticks.push_back({static_cast<double>(day), QString::fromStdString(*name)});
    c.y.scale = ChartScale(0, hi > 0 ? hi * 1.05 : 1);
    c.y.ticks = metricTicks(c.y.scale, metric);
    auto* chart = new StatisticsChart(std::move(c), 260, parent);
    chart->setObjectName(QStringLiteral("yearlyCumulativeChart"));
    return chart;
}

} // namespace corvel
