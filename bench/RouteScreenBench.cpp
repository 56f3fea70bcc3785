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
#include "Corvel/Route/ParcoursDetailModel.h"
#include "Corvel/Route/ParcoursMath.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

Track longRoute(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
        t[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
        t[i].altitude = 1200 + 400 * std::sin(s / 5000.0) + 3 * std::sin(s / 7.0);
    }
    return t;
}

struct Library {
    explicit Library(std::size_t n)
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        const Track track = longRoute(n);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Grande traversée";
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "route.gpx";
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        p.isCourse = true;
        hub->repository().createActivity(p);
        id = p.id;
        // Ten stages, as a long trip has.
        const auto series = ParcoursMath::series(track);
        auto stages = ParcoursMath::recalculateStages(n, series.dists, series.cumGain, series.dists.back() / 10, 0, id);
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
        ParcoursDetailModel model({*library.hub, library.id, nullptr, library.navigation, nullptr, true, false,
                                   [&library]() -> CalendarExportService& { return *library.calendar; }});
        QElapsedTimer timer;
        timer.start();
        model.start();
        while (model.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(model.stages().size());
        if (model.points().size() != static_cast<std::size_t>(state.range(0)) || model.stages().size() != 10)
            state.SkipWithError("the route did not load whole");
    }
}
BENCHMARK(BM_RouteScreenFirstLoad)->Arg(100'000)->Arg(500'000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RouteSeries(benchmark::State& state)
{
    const Track track = longRoute(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto s = ParcoursMath::series(track);
        benchmark::DoNotOptimize(s.cumGain.data());
    }
}
BENCHMARK(BM_RouteSeries)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

} // namespace
