// Exporting 1,200 tiles from a loopback tile server that answers each tile
// after 50 ms: wall time, and the process's peak resident memory (the canvas
// itself is about 315 MB at 4 bytes a pixel; no tile may be held once drawn).

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include "CorvelMapKit/View/MapImageExporter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

namespace {

using namespace corvel;

// On Linux `ru_maxrss` is in kilobytes, so dividing by 1024 gives megabytes. It is a high-water
// mark for the whole process and never falls, so memory already freed still counts.
double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Turns a thrown export error into `false` beside an empty array, so the caller waits on one plain
// value and can report the failure through the benchmark state. The environment and rectangle are
// taken by value, which keeps them alive in the coroutine's frame across suspensions.
QCoro::Task<std::pair<QByteArray, bool>> exportCatching(MapImageExporter::ExportEnvironment environment, MapRect rect,
                                                          MapImageExporter::ProgressCallback progress)
{
    try {
        auto exporting = MapImageExporter::exportImage(MapLayer::esriTopo, rect, {}, 0, true, {}, progress, environment);
        QByteArray png = co_await exporting;
        co_return std::pair{png, true};
    } catch (...) {
        co_return std::pair{QByteArray(), false};
    }
}

void BM_ExportTwelveHundredTiles(benchmark::State& state)
{
    corvel::test::TileServer::Options options;
    options.delay = std::chrono::milliseconds(50);
    corvel::test::TileServer server(options);
    // 40 × 30 tiles at zoom 19, the rectangle a little inside the tile edges.
    const double tile = 512; // map points per tile at zoom 19
    // The 1-point inset keeps the far edges off the next tiles: x runs from 270000 × 512 + 1 to
    // 270040 × 512 - 1, so it touches columns 270000 to 270039 and no 41st.
    const MapRect rect{tile * 270000 + 1, tile * 180000 + 1, tile * 40 - 2, tile * 30 - 2};
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new folder for each iteration, so no tile can come from an earlier export's disk
        // cache. Declared before the session, it is destroyed after it.
        corvel::test::TempDir cache;
        TileSessionConfiguration configuration;
        configuration.cacheFolder = QString::fromStdString((cache.path() / "tiles").string());
        TileSession session(configuration);
        MapImageExporter::ExportEnvironment environment{TileServers::allAt(server.baseUrl()), {&session, {}}};
        // When each phase ends: downloads (0.93 reported), drawing (0.98), encoding (done).
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        Clock::time_point downloaded, composed;
        auto progress = [&](const MapImageExporter::Progress& p) {
            // The comparison is exact, so 0.93 and 0.98 must stay the very values the exporter
            // reports; a fraction off by one bit would leave its time point unset.
            if (p.fraction == 0.93)
                downloaded = Clock::now();
            if (p.fraction == 0.98)
                composed = Clock::now();
        };
        // Blocks here until the export ends, which is why the callback may capture locals by
        // reference and the environment may hold the session's bare address.
        const auto [png, ok] = QCoro::waitFor(exportCatching(environment, rect, progress));
        const auto end = Clock::now();
        auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        state.counters["download_s"] = seconds(downloaded - start);
        state.counters["draw_s"] = seconds(composed - downloaded);
        state.counters["encode_s"] = seconds(end - composed);
        if (!ok) {
            state.SkipWithError("export failed");
            break;
        }
        bytes = static_cast<std::size_t>(png.size());
    }
    state.counters["tiles"] = static_cast<double>(MapImageExporter::tileCount(rect, 19));
    state.counters["requests"] = static_cast<double>(server.requestCount());
    state.counters["png_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
// The time goes mostly into waiting for the server, which CPU time would not show, hence real
// time.
BENCHMARK(BM_ExportTwelveHundredTiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // first. The 0 passed to `setenv` leaves a value already in the environment as it is.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
