// The map view's budgets: a frame of the overview with 500 tracks of 5,000 points
// at three zooms once their paths are cached (every line filled again, as an export
// or a view's first frame does), the first frame after a zoom change (simplification
// included), a hover over a 100,000-point track and a click hit-test over 500 tracks,
// and the view's own frames, each through its kept image of the tracks: a whole
// frame through the map renderer while panning, between zooms too, and with nothing
// moved (a marker's change), the frame after a zoom change (the zoom before scaled
// while the new one is drawn off the thread) and the time until that new one is
// ready, and a pan over 20,000 tracks of 1,000 points.
//
// Which of them are frames the view really draws (TrackMapView paints through
// MapRenderer's kept frames): BM_RendererFrame* (pan, still) and
// BM_RendererFrameAfterZoomChange whole, BM_OverviewFrameWhilePanning,
// BM_LayerFrameAfterZoomChange and BM_LargeLibraryFrameWhilePanning for their
// track layer alone. BM_OverviewFrameCached and BM_OverviewFirstFrameAfterZoomChange
// draw straight on the painter, as an export does: the view never fills every line
// again in a frame, it copies its kept image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <map>
#include <random>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/MapRenderer.h"
#include "CorvelMapKit/View/MapTileLayer.h"
#include "CorvelMapKit/View/TrackHitIndex.h"
#include "CorvelMapKit/View/TrackPainter.h"

using namespace corvel;

namespace {

// Random walks of `points` points around the Alps, about 5 m apart.
std::vector<TrackPolyline> walks(int tracks, int points, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat(44.0, 46.5), lon(5.5, 8.0), turn(-0.4, 0.4);
    std::vector<TrackPolyline> out(static_cast<std::size_t>(tracks));
    for (auto& line : out) {
        double la = lat(rng), lo = lon(rng), heading = turn(rng) * 10;
        line.color = QColor(30, 136, 229);
        for (int i = 0; i < points; ++i) {
            heading += turn(rng);
            la += 0.000045 * std::cos(heading);
            lo += 0.000064 * std::sin(heading);
            const MapPoint p = MapProjection::mapPoint({la, lo});
            line.points.push_back(p);
            line.bounds = line.bounds.united(p);
        }
    }
    return out;
}

const std::vector<TrackPolyline>& overview()
{
    static const auto lines = walks(500, 5000);
    return lines;
}

MapCamera cameraAt(double zoom) { return MapCamera(MapProjection::mapPoint({45.3, 6.8}), zoom, 1280, 800); }

// CPU time of every thread of the process, in milliseconds.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The overview as the view shows it: background, the tiles around the view (so
// that a pan never leaves one missing), the tracks, 40 highlighted points and the
// attribution.
struct OverviewScene {
    MapScene scene;
    std::map<TileKey, QImage> tiles;

    OverviewScene(double zoom, double dpr)
    {
        scene.camera = cameraAt(zoom);
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(232, 236, 228));
        const int z = MapTileLayer::tileZoom(zoom, dpr, 19);
        MapCamera wide = scene.camera;
        wide.setViewportSize(1280 + 512, 800 + 512);
        for (const TileKey& key : MapTileLayer::visibleTiles(wide, z))
            tiles.emplace(key, tile);
        scene.tiles.push_back({MapLayer::osm, 1, [this](const TileKey& k) {
                                   auto it = tiles.find(k);
                                   return it == tiles.end() ? nullptr : &it->second;
                               }});
        scene.tracks = {std::make_shared<const std::vector<TrackPolyline>>(overview()), TrackStyle{}};
        for (int i = 0; i < 40; ++i)
            scene.highlights.push_back(MapProjection::coordinate(scene.camera.mapPoint({30.0 * i, 20.0 * i})));
        scene.attribution = {QStringLiteral("© OpenStreetMap contributors"), MapSceneAttribution::Style::screen};
    }
    OverviewScene(const OverviewScene&) = delete;
};

QImage screenImage(double dpr)
{
    QImage image(QSize(1280, 800) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    return image;
}

void BM_OverviewFrameCached(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    TrackPainter painter;
    painter.setPolylines(overview());
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    const MapCamera camera = cameraAt(zoom);
    {
        QPainter p(&image);
        painter.paint(p, camera, TrackStyle{});
    }
    std::size_t drawn = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        drawn = painter.paint(p, camera, TrackStyle{});
    }
    state.counters["tracksDrawn"] = static_cast<double>(drawn);
    state.counters["pathPoints"] = static_cast<double>(painter.cache().cachedPointCount());
}
BENCHMARK(BM_OverviewFrameCached)->Arg(7)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

// The map's frame during a drag: the camera moves 6 points right and 4 down, then
// back, and the track layer is shifted with its uncovered strips drawn, then
// shown over the background as the widget does.
void BM_OverviewFrameWhilePanning(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    const double dpr = static_cast<double>(state.range(1));
    TrackPainter painter;
    painter.setPolylines(overview());
    QImage image(QSize(1280, 800) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    MapCamera camera = cameraAt(zoom);
    {
        QPainter p(&image);
        painter.paintLayer(p, camera, TrackStyle{}, dpr);
    }
    double sign = 1;
    for (auto _ : state) {
        camera.panBy(6 * sign, 4 * sign);
        sign = -sign;
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paintLayer(p, camera, TrackStyle{}, dpr);
    }
}
BENCHMARK(BM_OverviewFrameWhilePanning)
    ->Args({7, 1})->Args({10, 1})->Args({12, 1})->Args({10, 2})->Unit(benchmark::kMillisecond);

// A whole frame of the overview map during a drag, as the widget draws it
// through the renderer: background, the tiles at hand, the tracks through their
// kept image, 40 highlighted points and the attribution.
void rendererFrameWhilePanning(benchmark::State& state, double zoom, double dpr)
{
    OverviewScene s(zoom, dpr);
    MapRenderer renderer;
    QImage image = screenImage(dpr);
    {
        QPainter p(&image);
        renderer.paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
    }
    double sign = 1;
    for (auto _ : state) {
        s.scene.camera.panBy(6 * sign, 4 * sign);
        sign = -sign;
        QPainter p(&image);
        renderer.paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
    }
}

void BM_RendererFrameWhilePanning(benchmark::State& state)
{
    rendererFrameWhilePanning(state, static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
}
BENCHMARK(BM_RendererFrameWhilePanning)->Args({10, 1})->Args({12, 1})->Args({10, 2})->Unit(benchmark::kMillisecond);

// The same between two whole zooms (zoom in tenths): the tiles are drawn scaled.
void BM_RendererFrameWhilePanningBetweenZooms(benchmark::State& state)
{
    rendererFrameWhilePanning(state, static_cast<double>(state.range(0)) / 10, static_cast<double>(state.range(1)));
}
BENCHMARK(BM_RendererFrameWhilePanningBetweenZooms)->Args({105, 1})->Args({105, 2})->Unit(benchmark::kMillisecond);

// The view's frame when nothing moved (a hovered point, a marker): the tracks are
// a copy of their kept image.
void BM_RendererFrameStill(benchmark::State& state)
{
    const double dpr = static_cast<double>(state.range(1));
    OverviewScene s(static_cast<double>(state.range(0)), dpr);
    MapRenderer renderer;
    QImage image = screenImage(dpr);
    {
        QPainter p(&image);
        renderer.paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
    }
    for (auto _ : state) {
        QPainter p(&image);
        renderer.paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
    }
}
BENCHMARK(BM_RendererFrameStill)->Args({10, 1})->Args({10, 2})->Unit(benchmark::kMillisecond);

// The view's whole frame right after a zoom change from half a level below: the
// tiles at hand and the tracks' image of the zoom before, scaled, while the new
// one is drawn off the thread. Wall time of the frame.
void BM_RendererFrameAfterZoomChange(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    const double dpr = static_cast<double>(state.range(1));
    OverviewScene s(zoom, dpr);
    QImage image = screenImage(dpr);
    for (auto _ : state) {
        state.PauseTiming();
        auto renderer = std::make_unique<MapRenderer>();
        s.scene.camera = cameraAt(zoom - 0.5);
        {
            QPainter p(&image);
            renderer->paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
        }
        renderer->setTrackLayerReady([] {});
        s.scene.camera = cameraAt(zoom);
        state.ResumeTiming();
        {
            QPainter p(&image);
            renderer->paint(p, s.scene, QRectF(0, 0, 1280, 800), dpr);
        }
        state.PauseTiming();
        renderer.reset(); // waits for the layer drawn off the thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RendererFrameAfterZoomChange)->Args({10, 1})->Args({10, 2})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_OverviewFirstFrameAfterZoomChange(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        TrackPainter painter;
        painter.setPolylines(overview());
        state.ResumeTiming();
        QPainter p(&image);
        painter.paint(p, cameraAt(zoom), TrackStyle{});
    }
}
BENCHMARK(BM_OverviewFirstFrameAfterZoomChange)->Arg(7)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

// The map's frame right after a zoom change, as the view draws it: the tracks'
// image of the zoom before, scaled, while the new zoom's is drawn off the main
// thread (started in this frame). CPU time of the drawing thread.
void BM_LayerFrameAfterZoomChange(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    const double dpr = static_cast<double>(state.range(1));
    QImage image = screenImage(dpr);
    for (auto _ : state) {
        state.PauseTiming();
        auto painter = std::make_unique<TrackPainter>();
        painter->setPolylines(overview());
        {
            QPainter p(&image);
            painter->paintLayer(p, cameraAt(zoom - 0.5), TrackStyle{}, dpr);
        }
        painter->setDeferredZoomRedraw([] {});
        image.fill(Qt::white);
        state.ResumeTiming();
        {
            QPainter p(&image);
            painter->paintLayer(p, cameraAt(zoom), TrackStyle{}, dpr);
        }
        state.PauseTiming();
        painter.reset(); // waits for the layer drawn off the thread
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerFrameAfterZoomChange)
    ->Args({7, 1})->Args({10, 1})->Args({12, 1})->Args({10, 2})->Unit(benchmark::kMillisecond)->Iterations(20);

// How long the sharp picture of the new zoom takes to be ready off the main
// thread after a zoom change (real time, the paths of the zoom before at hand),
// and the CPU time all threads spent on it (`cpuMs`: what a loaded machine cannot hide).
void BM_LayerReadyAfterZoomChange(benchmark::State& state)
{
    const double zoom = static_cast<double>(state.range(0));
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto painter = std::make_unique<TrackPainter>();
        painter->setPolylines(overview());
        {
            QPainter p(&image);
            painter->paintLayer(p, cameraAt(zoom - 0.5), TrackStyle{}, 1);
        }
        painter->setDeferredZoomRedraw([] {});
        const double before = processCpuMs();
        state.ResumeTiming();
        {
            QPainter p(&image);
            painter->paintLayer(p, cameraAt(zoom), TrackStyle{}, 1);
        }
        while (painter->isDrawingLayer())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        cpu += processCpuMs() - before;
        painter.reset();
        state.ResumeTiming();
    }
    state.counters["cpuMs"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayerReadyAfterZoomChange)->Arg(7)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A pan over a large library: 20,000 tracks of 1,000 points, through the kept
// image as the view draws it.
void BM_LargeLibraryFrameWhilePanning(benchmark::State& state)
{
    static const auto many = walks(20000, 1000, 5);
    const double zoom = static_cast<double>(state.range(0));
    TrackPainter painter;
    painter.setPolylines(many);
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    MapCamera camera = cameraAt(zoom);
    {
        QPainter p(&image);
        painter.paintLayer(p, camera, TrackStyle{}, 1);
    }
    double sign = 1;
    for (auto _ : state) {
        camera.panBy(6 * sign, 4 * sign);
        sign = -sign;
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paintLayer(p, camera, TrackStyle{}, 1);
    }
}
BENCHMARK(BM_LargeLibraryFrameWhilePanning)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_HoverLongTrack(benchmark::State& state)
{
    const auto lines = walks(1, 100000, 9);
    const TrackHitIndex index({lines[0].points});
    const MapCamera camera(lines[0].bounds.center(), 14, 1280, 800);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> x(0, 1280), y(0, 800);
    for (auto _ : state) {
        auto hit = index.nearest(camera.mapPoint({x(rng), y(rng)}), 10 * camera.mapPointsPerScreenPoint());
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HoverLongTrack)->Unit(benchmark::kMicrosecond);

void BM_ClickHitTestOverview(benchmark::State& state)
{
    std::vector<std::vector<MapPoint>> tracks;
    for (const auto& l : overview())
        tracks.push_back(l.points);
    const TrackHitIndex index(std::move(tracks));
    const MapCamera camera = cameraAt(10);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> x(0, 1280), y(0, 800);
    for (auto _ : state) {
        auto hit = index.nearest(camera.mapPoint({x(rng), y(rng)}), 10 * camera.mapPointsPerScreenPoint());
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_ClickHitTestOverview)->Unit(benchmark::kMicrosecond);

void BM_BuildHitIndexOverview(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::vector<MapPoint>> tracks;
        for (const auto& l : overview())
            tracks.push_back(l.points);
        TrackHitIndex index(std::move(tracks));
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_BuildHitIndexOverview)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
