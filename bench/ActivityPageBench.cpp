// The whole page of a dense 100,000-point hike (one point a second, about a
// metre apart, with stops), built from a real store file as the export builds
// it: the track read and decoded, the pauses found, the profiles, the map or
// its picture, the points of interest and the document; with three 12-megapixel
// camera photos read from disk, fitted and encoded. Budget (release): under
// 300 ms with the interactive map and profile, under 800 ms with the pictures,
// also with the map picture made by the exporter from a loopback tile server.
// The fixture draws with Qt before the build, as the application always has.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>

#include "CorvelCore/Track/POICodec.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "bench/GzipPeer.h"
#include "bench/LoopbackTiles.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;

namespace activity_page_bench {

// 1.1 m/s along a winding valley, a stop of ten minutes every 20,000 points
// (standing still with GPS jitter), altitude, heart rate.
Track denseHike(int n)
{
    Track track;
    track.reserve(static_cast<std::size_t>(n));
    double north = 0;
    double east = 0;
    double t = 1.7e9;
    for (int i = 0; i < n; ++i) {
        const bool stopped = i % 20000 > 19400;
        if (!stopped) {
            const double heading = 0.8 * std::sin(i / 1500.0);
            north += 1.1 * std::cos(heading);
            east += 1.1 * std::sin(heading);
        }
        TrackPoint p;
        const double jitter = stopped ? 1.5 * std::sin(i * 0.7) : 0;
        p.latitude = 45.0 + (north + jitter) / 111195.0;
        p.longitude = 6.0 + (east + jitter) / 78600.0;
        p.altitude = 900 + 700 * std::sin(i / 9000.0) + 2 * std::sin(i / 5.0);
        p.timestamp = dateFromSeconds(t);
        p.heartRate = 115 + 25 * std::sin(i / 700.0);
        t += 1;
        track.push_back(p);
    }
    return track;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(232, 236, 226));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(200, 190, 170), 3));
    for (int x = 0; x < width; x += 90)
        painter.drawLine(x, 0, x + 400, height);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A camera-sized photo with detail everywhere, so that its JPEG is as heavy
// to read as a real one.
void writePhoto(const std::filesystem::path& path, int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = (x * 7 + y * 13 + seed * 31 + ((x * y) >> 5)) & 0xFF;
            line[x] = qRgb(v, (v * 3 + y) & 0xFF, (x + seed * 50) & 0xFF);
        }
    }
    image.save(QString::fromStdString(path.string()), "JPEG", 92);
}

struct Fixture {
    test::StoreFixture store;
    ActivityPageRequest request;
    PageSources sources;
    QByteArray mapPng = png(2000, 1250);
    std::map<std::string, PhotoAsset> photos;
    const Track points = denseHike(100000);

    explicit Fixture(int photoCount)
    {
        ActivityCreationPayload p = test::makePayload();
        p.activityType = ActivityType::hiking;
        p.trackData = TrackPointCodec::encode(points);
        p.stats = ActivityStats::fromPoints(points);
        store.repository.createActivity(p);
        std::vector<TrackPOI> pois;
        for (int k = 0; k < 12; ++k) {
            TrackPOI poi;
            poi.id = Uuid::random();
            poi.name = "Col n° " + std::to_string(k + 1);
            poi.kind = k % 2 == 0 ? TrackPOI::Kind::pass : TrackPOI::Kind::summit;
            poi.posMeters = 8000.0 * k;
            pois.push_back(poi);
        }
        store.repository.updatePOIData(p.id, POICodec::encode(pois));
        request.activity = store.repository.fetchSummary(p.id).value();
        request.options.includePhotos = true;
        for (int k = 0; k < photoCount; ++k) {
            PhotoAsset asset;
            asset.localIdentifier = Uuid::random().toString();
            asset.path = store.dir / ("photo-" + std::to_string(k) + ".jpg");
            asset.mediaType = PhotoMediaType::image;
            asset.creationDate = dateFromSeconds(1.7e9 + 20000.0 * (k + 1));
            writePhoto(asset.path, k);
            PageMediaAsset page;
            page.identifier = asset.localIdentifier;
            page.media.file = asset.localIdentifier;
            page.captureDate = asset.creationDate;
            request.assets.push_back(page);
            photos.emplace(asset.localIdentifier, asset);
        }
        // As the library's source reads them (PageMedia::readFromLibrary).
        sources.fullImage = [this](const PageMediaAsset& page) -> std::optional<QImage> {
            const auto it = photos.find(page.identifier);
            if (it == photos.end())
                return std::nullopt;
            const int side = PhotoLibraryService::fullImageSide;
            return PhotoImages::load(it->second, QSize(side, side), PhotoImages::ContentMode::aspectFit);
        };
        sources.mapPicture = [this](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
            return std::optional<QByteArray>(mapPng);
        };
    }
};

void BM_ActivityPage100k(benchmark::State& state)
{
    const bool pictures = state.range(0) == 1;
    Fixture fixture(static_cast<int>(state.range(1)));
    auto& options = fixture.request.options;
    options.map = pictures ? WebExportOptions::MapRendering::staticImage : WebExportOptions::MapRendering::interactive;
    options.profile = pictures ? WebExportOptions::ProfileRendering::staticImage
                               : WebExportOptions::ProfileRendering::interactive;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = Pages::renderActivityPage(fixture.request, fixture.store.repository, fixture.sources);
        bytes = 0;
        for (const auto& [path, data] : out.files)
            bytes += static_cast<std::size_t>(data.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["page_kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ActivityPage100k)
    ->ArgNames({"static", "photos"})
    ->Args({0, 0})
    ->Args({0, 3})
    ->Args({1, 0})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The interactive page beside its peer in the same run: each round builds the
// page, then `gzip -6` (a process of its own) compresses the activity's GPX;
// the medians of both and of their ratio, round by round.
void BM_InteractivePageBesideGzip(benchmark::State& state)
{
    Fixture fixture(0);
    fixture.request.options.map = WebExportOptions::MapRendering::interactive;
    fixture.request.options.profile = WebExportOptions::ProfileRendering::interactive;
    bench::BesideGzip rounds(bench::writeGpx(fixture.store.dir.path(), fixture.points));
    for (auto _ : state) {
        const bool measured = rounds.round(state, [&] {
            auto out = Pages::renderActivityPage(fixture.request, fixture.store.repository, fixture.sources);
            benchmark::DoNotOptimize(out);
        });
        if (!measured)
            break;
    }
    rounds.report(state, "page");
}
BENCHMARK(BM_InteractivePageBesideGzip)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

// The static page on its export's worker thread, its map picture arriving
// after `wait` ms as the tiles would: the picture is drawn while the rest is
// built, so the page takes about the longer of the two, not their sum.
void BM_ActivityPage100kSlowMap(benchmark::State& state)
{
    Fixture fixture(0);
    const auto wait = std::chrono::milliseconds(state.range(0));
    fixture.sources.mapPicture = [&fixture, wait](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
        std::this_thread::sleep_for(wait);
        return std::optional<QByteArray>(fixture.mapPng);
    };
    auto& options = fixture.request.options;
    options.map = WebExportOptions::MapRendering::staticImage;
    options.profile = WebExportOptions::ProfileRendering::staticImage;
    for (auto _ : state) {
        std::thread worker([&] {
            auto out = Pages::renderActivityPage(fixture.request, fixture.store.repository, fixture.sources);
            benchmark::DoNotOptimize(out);
        });
        worker.join();
    }
}
BENCHMARK(BM_ActivityPage100kSlowMap)->ArgName("map_ms")->Arg(0)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

// The static page as the export builds it: on its worker thread, the map
// picture drawn by the exporter over a loopback tile server while the
// application's thread runs its loop, the OSM layer at 2,000 pixels. Each
// iteration has a new tile cache (the tiles come over the loopback, drawn once
// by the server and then served as stored). map_ms:
// the picture's own time, from the worker's ask to its PNG.
void BM_ActivityPage100kExportedMap(benchmark::State& state)
{
    Fixture fixture(0);
    bench::LoopbackTiles tiles;
    double mapMs = 0;
    fixture.sources.mapPicture = tiles.mapPicture(&mapMs);
    fixture.request.layer = MapLayer::osm;
    auto& options = fixture.request.options;
    options.map = WebExportOptions::MapRendering::staticImage;
    options.profile = WebExportOptions::ProfileRendering::staticImage;
    double mapTotal = 0;
    bool pictured = true;
    for (auto _ : state) {
        state.PauseTiming();
        tiles.renew();
        state.ResumeTiming();
        QEventLoop loop;
        std::thread worker([&] {
            auto out = Pages::renderActivityPage(fixture.request, fixture.store.repository, fixture.sources);
            pictured = pictured && out.files.count("images/carte.png") == 1 && !out.plainMap;
            benchmark::DoNotOptimize(out);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        mapTotal += mapMs;
    }
    if (!pictured)
        state.SkipWithError("no map picture");
    state.counters["map_ms"] = mapTotal / static_cast<double>(state.iterations());
    state.counters["tiles"] = static_cast<double>(tiles.requestCount()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ActivityPage100kExportedMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace activity_page_bench
