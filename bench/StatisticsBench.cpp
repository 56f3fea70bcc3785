// The statistics screen at 10,000 activities over 15 years: the figures of
// each mode and metric (what a change of the inputs, the mode or the metric
// computes), and a repaint of the shown screen when nothing changed.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <random>

#include "Corvel/Statistics/StatisticsView.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/StatisticsFigures.h"

using namespace corvel;

namespace {

const ActivityType types[] = {ActivityType::hiking, ActivityType::running, ActivityType::cyclingRoad,
                              ActivityType::cyclingMTB, ActivityType::skiingTouring, ActivityType::swimming};

std::vector<ActivitySummary> library()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const double start = secondsSince1970(UtcCalendar::date(2011, 1, 1));
    const double span = 15 * 365.25 * 86400;
    std::vector<ActivitySummary> out(10000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ActivitySummary& s = out[i];
        s.id = Uuid::random();
        s.title = "Sortie " + std::to_string(i);
        s.activityType = types[i % std::size(types)];
        s.startDate = dateFromSeconds(start + span * unit(random));
        s.distance = 2000 + 80000 * unit(random);
        s.duration = 1800 + 20000 * unit(random);
        s.movingDuration = s.duration * 0.9;
        s.elevationGain = 2000 * unit(random);
        s.avgSpeed = s.distance / s.duration;
        s.maxSpeed = s.avgSpeed * 1.8;
        s.maxSlope = 30 * unit(random);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.startDate > b.startDate; });
    return out;
}

const Date now = UtcCalendar::date(2025, 9, 15);

void BM_SelectionFigures(benchmark::State& state)
{
    const auto list = library();
    const auto metric = static_cast<StatsMetric>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StatisticsFigures::SelectionFigures::compute(list, false, metric, "Europe/Paris"));
}
BENCHMARK(BM_SelectionFigures)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_AnnualFigures(benchmark::State& state)
{
    const auto list = library();
    const auto metric = static_cast<StatsMetric>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StatisticsFigures::AnnualFigures::compute(list, metric, now));
}
BENCHMARK(BM_AnnualFigures)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

/// A change of metric as the screen takes it: the figures and the sections built from them.
void BM_MetricSwitchOnScreen(benchmark::State& state)
{
    StatisticsView view;
    view.resize(1280, 800);
    view.setClock([] { return now; });
    view.setInputs(library(), library(), false);
    view.setMode(static_cast<StatisticsMode>(state.range(0)));
    int k = 0;
    for (auto _ : state)
        view.setMetric(static_cast<StatsMetric>(++k % 4));
}
BENCHMARK(BM_MetricSwitchOnScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The shown screen painted again with nothing changed: kept paths, no figure computed.
void BM_RepaintUnchanged(benchmark::State& state)
{
    StatisticsView view;
    view.setClock([] { return now; });
    view.setInputs(library(), library(), false);
    view.setMode(static_cast<StatisticsMode>(state.range(0)));
    view.resize(1280, 800);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    view.render(&image);  // lays it out and builds the charts' paths once
    const auto computed = view.computations();
    for (auto _ : state) {
        QPainter p(&image);
        view.render(&p);
    }
    if (view.computations() != computed)
        state.SkipWithError("a repaint recomputed the figures");
}
BENCHMARK(BM_RepaintUnchanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
