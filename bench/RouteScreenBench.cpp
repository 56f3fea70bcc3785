// Opening the route screen's model on a long route: the track read and
// decoded, its distance, altitude and climb series, its stages read and
// cleaned and its waypoints, from the store on disk to the end of the first
// load (the slope profile waits for its first reader). Budget: under 50 ms per
// 100,000 points.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <memory>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "bench/RouteBenchFixtures.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

struct Library {
    explicit Library(std::size_t n)
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        const Track track = bench::longRoute(n);
        const Uuid routeId = bench::storeRoute(*hub, track);
        id = routeId;
        // Ten stages, as a long trip has.
        const auto series = RouteMath::series(track);
        auto stages = RouteMath::recalculateStages(n, series.dists, series.cumGain, series.dists.back() / 10, 0, id);
        hub->repository().saveStages(id, *stages, track, std::nullopt);
        calendar = std::make_unique<CalendarExportService>(hub->defaults(),
                                                           std::make_unique<IcsCalendarDatabase>(dir.path() / "c.ics"));
    }
    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<CalendarExportService> calendar;
    AppNavigationModel navigation;
    Uuid id;
};

void BM_RouteScreenFirstLoad(benchmark::State& state)
{
    Library library(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        RouteDetailModel model({*library.hub, library.id, nullptr, library.navigation, nullptr, true, false,
                                   [&library]() -> CalendarExportService& { return *library.calendar; }});
        QElapsedTimer timer;
        timer.start();
        model.start();
        while (model.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(model.stagesModel().stages().size());
        if (model.points().size() != static_cast<std::size_t>(state.range(0)) || model.stagesModel().stages().size() != 10)
            state.SkipWithError("the route did not load whole");
    }
}
BENCHMARK(BM_RouteScreenFirstLoad)->Arg(100'000)->Arg(500'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RouteSeries(benchmark::State& state)
{
    const Track track = bench::longRoute(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto s = RouteMath::series(track);
        benchmark::DoNotOptimize(s.cumGain.data());
    }
}
BENCHMARK(BM_RouteSeries)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

} // namespace
