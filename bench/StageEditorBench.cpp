// One step of a handle drag in the stage editor on a 200,000-point route: the
// boundary moved in the model, the statistics of the dragged stage, the chart
// rebuilt from its thinned points and painted, and the map's boundary pin
// moved and the map drawn. Budget: under 16 ms a step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Route/StageEditorChart.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "bench/RouteBenchFixtures.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

void BM_StageHandleDragStep(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    test::TempDir dir;
    AppServices hub(AppServices::Folders::under(dir.path()));
    const Track track = bench::longRoute(n);
    const Uuid routeId = bench::storeRoute(hub, track);
    // Three stages; the middle one, dragged, holds 40 % of the route.
    std::vector<Stage> stages;
    const std::int64_t bounds[] = {0, static_cast<std::int64_t>(n * 3 / 10), static_cast<std::int64_t>(n * 7 / 10),
                                   static_cast<std::int64_t>(n - 1)};
    for (int i = 0; i < 3; ++i) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = routeId;
        s.order = i;
        s.startIndex = bounds[i];
        s.endIndex = bounds[i + 1];
        stages.push_back(s);
    }
    stages = hub.repository().saveStages(routeId, stages, track, std::nullopt);
    ActivitySummary route;
    route.id = routeId;
    route.activityType = ActivityType::hiking;

    StageEditorView view({hub, route, stages[1].id, nullptr});
    // No tile server: the map draws its background, and nothing leaves the machine.
    TrackMapView::TileSource tiles;
    tiles.servers = TileServers::allAt("http://127.0.0.1:9");
    view.setTileSource(tiles);
    view.resize(900, 1400);
    view.show();
    auto& model = view.model();
    while (model.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (model.stageIndex() != 1) {
        state.SkipWithError("the stage did not load");
        return;
    }
    QCoreApplication::processEvents();
    const auto& d = model.dists();
    const double endKm = d[static_cast<std::size_t>(model.currentStage()->endIndex)] / 1000;
    QImage chartImage(view.chart()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage mapImage(view.map()->size(), QImage::Format_ARGB32_Premultiplied);
    int k = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double to = endKm - 0.05 * (1 + (k++ % 40));
        model.dragHandle(endKm, to);
        {
            QPainter painter(&chartImage);
            view.chart()->render(&painter);
        }
        {
            QPainter painter(&mapImage);
            view.map()->map()->render(painter, 1.0);
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(model.figures().distance);
    }
    // The drop and the hiding store the stages; the store must land before the hub goes.
    model.endHandleDrag();
    view.hide();
    auto writer = routeStageWriter(hub.repository(), routeId);
    while (!writer->isIdle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}
BENCHMARK(BM_StageHandleDragStep)->Arg(200'000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
