// The chart widgets at their budget sizes: a metric switch as the tab applies
// it (series built and handed to the chart), a full paint of 20,000 points in
// 10,000 coloured runs (paths built and drawn), a paint from the kept paths,
// and a hover (sample search, overlay, repaint of the overlay).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "Corvel/Charts/SlopeProfileChart.h"
#include "CorvelCore/Profile/ProfileChartBuilder.h"

using namespace corvel;

namespace {

/// 20,000 points in runs of alternating classes, two segments each: 10,000 runs.
SlopeProfileChartData chartData()
{
    SlopeProfileChartData d;
    const int n = 20000;
    std::int64_t id = 0;
    for (int run = 0; run * 2 < n - 1; ++run)
        for (int j = run * 2; j <= std::min(n - 1, run * 2 + 2); ++j)
            d.area.push_back({id++, j / 1000.0, 800 + 300 * std::sin(j / 2000.0) + 5 * std::sin(j / 7.0),
                              ProfileChartBuilder::runKey(run)});
    for (int run = 0; run * 2 < n - 1; ++run)
        d.styleScale[ProfileChartBuilder::runKey(run)] = colorComponents(static_cast<SlopeCategory>(run % 5));
    for (int i = 0; i < n; ++i) {
        const double y = 800 + 300 * std::sin(i / 2000.0) + 5 * std::sin(i / 7.0);
        d.line.push_back({i, i / 1000.0, y});
        SlopeHoverSample s;
        s.x = i / 1000.0;
        s.distanceKm = s.x;
        s.plotY = y;
        s.coordinate = Coordinate{45 + i * 1e-5, 6};
        d.hover.push_back(s);
        if (i % 2 == 0)
            d.hrLine.push_back({i / 2, s.x, 500 + 600 * (0.5 + 0.5 * std::sin(i / 500.0))});
    }
    d.hrTicks = {{600, 100}, {900, 140}, {1050, 160}};
    d.xDomainHi = (n - 1) / 1000.0;
    d.yDomainLo = 500;
    d.yDomainHi = 1150;
    d.xAxisLabel = QStringLiteral("Distance (km)");
    d.yAxisLabel = QStringLiteral("Altitude (m)");
    return d;
}

void BM_FullPaint20kPoints10kRuns(benchmark::State& state)
{
    SlopeProfileChart chart;
    chart.resize(1000, 400);
    const auto data = chartData();
    const qreal ratio = static_cast<qreal>(state.range(0));
    QImage image(QSize(1000, 400) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        chart.setData(data);
        image.fill(Qt::white);
        QPainter p(&image);
        chart.render(p, QRectF(0, 0, 1000, 400), ratio);
    }
}
BENCHMARK(BM_FullPaint20kPoints10kRuns)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PaintFromKeptPaths(benchmark::State& state)
{
    SlopeProfileChart chart;
    chart.resize(1000, 400);
    auto data = chartData();
    // 0: everything; 1: without the heart-rate line; 2: without the filled runs.
    if (state.range(0) == 1) {
        data.hrLine.clear();
        data.hrTicks.clear();
    } else if (state.range(0) == 2) {
        data.area.clear();
    }
    chart.setData(data);
    QImage image(1000, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        chart.render(p, QRectF(0, 0, 1000, 400), 1);
    }
}
BENCHMARK(BM_PaintFromKeptPaths)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Hover(benchmark::State& state)
{
    SlopeProfileChart chart;
    chart.resize(1000, 400);
    chart.setData(chartData());
    chart.setTooltip([](const SlopeHoverSample& s) {
        return ChartTooltip{QString::number(s.distanceKm, 'f', 2), {{QStringLiteral("Altitude"), QStringLiteral("1 m"), {}}}};
    });
    double x = 100;
    for (auto _ : state) {
        x = x > 900 ? 100 : x + 7;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 200), QPointF(x, 200), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
    }
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

} // namespace
