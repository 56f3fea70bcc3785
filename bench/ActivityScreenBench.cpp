// Opening the activity screen on a long recorded activity, from the store on
// disk: the time until the view's first paint, and the time until every load
// of the screen (track, derived data, sensor series, cover, points of
// interest, publication and media state) has landed. Then switching the shown
// activity between two such activities, until the second one's loads have all
// landed. The maps take their tiles from a loopback server. Budgets: first
// paint under 100 ms, everything loaded under 300 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <array>
#include <cmath>
#include <memory>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

// Both the length of the generated tracks and the length whole() expects back, so an activity that
// loads with fewer or more points is reported as an error.
constexpr std::size_t pointCount = 100'000;

// Points one second apart that drift north by 0.00002 degree each, about 2.2 m, with slow sines
// for bends and hills. A shift of 0.1 degree moves the whole track about 11 km north, so the two
// activities share times and shape but not coordinates.
Track longRide(std::size_t n, double shift)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + shift + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
        t[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
        t[i].altitude = 1200 + 400 * std::sin(s / 5000.0) + 3 * std::sin(s / 7.0);
        t[i].timestamp = dateFromSeconds(1.6e9 + s);
        t[i].heartRate = 130 + 20 * std::sin(s / 600.0);
    }
    return t;
}

// Holds what one benchmark run needs: a store with two long activities, a loopback tile server and
// a tile session. Views from open() keep using the hub and the session, so they must be destroyed
// before their Library.
struct Library {
    Library()
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        for (std::size_t k = 0; k < activities.size(); ++k) {
            const Track track = longRide(pointCount, 0.1 * static_cast<double>(k));
            ActivityCreationPayload p;
            p.id = Uuid::random();
            p.title = k == 0 ? "Tour du massif" : "Traversée des crêtes";
            p.activityType = ActivityType::cyclingRoad;
            p.sourceFileName = "ride.gpx";
            p.stats = ActivityStats::fromPoints(track);
            p.trackData = TrackPointCodec::encode(track);
            hub->repository().createActivity(p);
            // Read back from the repository rather than built from the payload, so the view is
            // opened with a summary the store itself returned.
            activities[k] = *hub->repository().fetchSummary(p.id);
        }
        TileSessionConfiguration configuration;
        configuration.cacheFolder = QString::fromStdString((dir.path() / "tiles").string());
        session = std::make_unique<TileSession>(configuration);
    }
    ~Library()
    {
        // Tile requests still running end before the session and the server go.
        drain(200);
    }
    // Handles events for the full time given, even when none are left, since nothing here signals
    // that the last tile request has ended.
    static void drain(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves deleteLater() requests pending when no event loop is running, so
        // they are delivered explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<ActivityDetailView> open(const ActivitySummary& shown)
    {
        ActivityDetailModel::Environment env;
        env.services = hub.get();
        auto view = std::make_unique<ActivityDetailView>(
            env, shown, TrackMapView::TileSource{session.get(), TileServers::allAt(tiles.baseUrl())});
        view->resize(1100, 800);
        return view;
    }
    // Returns once the model reports no load in progress. There is no time limit, so a load that
    // never ends holds the benchmark here.
    static void waitLoads(const ActivityDetailModel& model)
    {
        while (model.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // Both activities have the same number of points, so the size alone could not tell them apart
    // after a switch; the id is compared too.
    static bool whole(const ActivityDetailModel& model, const ActivitySummary& shown)
    {
        return model.activity().id == shown.id && model.track() && model.track()->points.size() == pointCount &&
               model.hasTrack();
    }

    // Members are destroyed in reverse order: the session and the hub go before the tile server,
    // and the folder with their files goes last.
    test::TempDir dir;
    test::TileServer tiles;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<TileSession> session;
    std::array<ActivitySummary, 2> activities;
};

/// Notes when its widget is first painted.
class PaintWatch final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The flag is set just before the widget handles the event, but the waiting loop sees it
        // only after processEvents() returns, when the paint is done.
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_ActivityScreenOpen(benchmark::State& state)
{
    Library library;
    double paintSeconds = 0;
    for (auto _ : state) {
        PaintWatch watch;
        QElapsedTimer timer;
        timer.start();
        // The timer is already running, so building the view counts towards both figures.
        auto view = library.open(library.activities[0]);
        view->installEventFilter(&watch);
        view->show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Taken from the same running timer, so the time for all loads includes the first paint.
        const qint64 paint = timer.nsecsElapsed();
        Library::waitLoads(view->model());
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        paintSeconds += static_cast<double>(paint) / 1e9;
        if (!Library::whole(view->model(), library.activities[0]))
            state.SkipWithError("the activity did not load whole");
        // Closing the view comes after the iteration time is set and is not measured. The drain
        // that follows lets its leftover work end before the next opening.
        view.reset();
        state.PauseTiming();
        Library::drain(50);
        state.ResumeTiming();
    }
    // Mean over the iterations: 0.8 s summed over 10 openings gives 80 ms.
    state.counters["first_paint_ms"] =
        benchmark::Counter(paintSeconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ActivityScreenOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ActivityScreenSwitch(benchmark::State& state)
{
    Library library;
    auto view = library.open(library.activities[0]);
    view->show();
    // The first activity's loads finish before the loop, so the first iteration measures only a
    // switch.
    Library::waitLoads(view->model());
    std::size_t next = 1;
    for (auto _ : state) {
        const ActivitySummary& shown = library.activities[next];
        QElapsedTimer timer;
        timer.start();
        view->model().setActivity(shown);
        Library::waitLoads(view->model());
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!Library::whole(view->model(), shown))
            state.SkipWithError("the other activity did not load whole");
        // Alternates 1, 0, 1, so each iteration asks for the activity that is not on screen.
        next = 1 - next;
    }
    view.reset();
}
BENCHMARK(BM_ActivityScreenSwitch)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
