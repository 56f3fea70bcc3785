// The PDF report of a 100,000-point ride with altitudes, times and heart
// rate, from a real store file: the track read and decoded, a 2,200-pixel map
// picture decoded and placed, the profiles prepared and both pages drawn. The
// map picture is the one the exporter would give (its tiles are measured in
// the map export's own benchmark). And a report whose title and note run to a
// million characters each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "CorvelRender/Pdf/PdfReport.h"
#include "bench/GzipPeer.h"
#include "bench/LoopbackTiles.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;

namespace {

Track ride(int n)
{
    Track track;
    track.reserve(static_cast<std::size_t>(n));
    double north = 0;
    for (int i = 0; i < n; ++i) {
        north += 6;
        TrackPoint p;
        p.latitude = 45.0 + north / 111195.0;
        p.longitude = 6.0 + 0.01 * std::sin(i / 3000.0);
        p.altitude = 800 + 300 * std::sin(i / 2000.0) + 5 * std::sin(i / 7.0);
        p.timestamp = dateFromSeconds(1.7e9 + i + (i > 50000 ? 900 : 0));
        p.heartRate = 120 + 30 * std::sin(i / 500.0);
        track.push_back(p);
    }
    return track;
}

QByteArray mapPicture()
{
    QImage image(2200, 1600, QImage::Format_RGB32);
    image.fill(QColor(232, 236, 226));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(200, 190, 170), 3));
    for (int x = 0; x < 2200; x += 90)
        painter.drawLine(x, 0, x + 400, 1600);
    painter.setPen(QPen(QColor(255, 59, 48), 8));
    painter.drawLine(200, 1400, 2000, 200);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray svgOf(std::string_view symbol)
{
    // The few names the report draws, as the screens' tables map them.
    static const std::map<std::string_view, const char*> files{
        {"ruler", "outline/ruler.svg"}, {"arrow.up.forward", "outline/arrow-up-right.svg"},
        {"arrow.down.forward", "outline/arrow-down-right.svg"}, {"clock", "outline/clock.svg"},
        {"stopwatch", "outline/stopwatch.svg"}, {"speedometer", "outline/gauge.svg"},
        {"gauge.with.dots.needle.67percent", "outline/gauge.svg"}, {"heart", "outline/heartbeat.svg"},
        {"heart.fill", "filled/heart.svg"}, {"bicycle", "outline/bike.svg"}};
    auto it = files.find(symbol);
    if (it == files.end())
        return {};
    QFile file(QDir(QStringLiteral(CORVEL_ICONS_DIR)).filePath(QString::fromUtf8(it->second)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The report drawn again and again, the map picture at hand; its size as a counter.
void measureReport(benchmark::State& state, const PDFReportRequest& request, SqliteActivityRepository& repository)
{
    const QByteArray png = mapPicture();
    PageSources sources;
    sources.mapPicture = [&png](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
        return std::optional<QByteArray>(png);
    };
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray pdf = Pdf::render(request, repository, sources, svgOf);
        bytes = static_cast<std::size_t>(pdf.size());
        benchmark::DoNotOptimize(pdf);
    }
    state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024;
}

/// The 100,000-point ride in a store, and the request of its report.
struct RideReport {
    test::StoreFixture store;
    const Track points = ride(100000);
    PDFReportRequest request;

    RideReport()
    {
        ActivityCreationPayload p = test::makePayload();
        p.activityType = ActivityType::cyclingRoad;
        p.trackData = TrackPointCodec::encode(points);
        p.stats = ActivityStats::fromPoints(points);
        store.repository.createActivity(p);
        store.repository.updateNotes(p.id, "Une longue sortie, avec une pause au col.");
        request.activity = store.repository.fetchSummary(p.id).value();
        request.exportedAt = now();
    }
};

void BM_PdfReport100k(benchmark::State& state)
{
    RideReport report;
    measureReport(state, report.request, report.store.repository);
}
BENCHMARK(BM_PdfReport100k)->Name("PDF of a 100,000-point activity")->Unit(benchmark::kMillisecond);

// The same report beside its peer in the same run: each round draws the
// report, then `gzip -6` (a process of its own) compresses the ride's GPX; the
// medians of both and of their ratio, round by round. exported_map: 0, the
// picture at hand; 1, the map picture drawn by the exporter from a loopback
// tile server (OSM layer, a new tile cache each round) as the export makes it,
// the report on a worker while the application's thread runs its loop
// (mapMs: the picture's own time).
void BM_PdfReportBesideGzip(benchmark::State& state)
{
    const bool exported = state.range(0) == 1;
    RideReport report;
    bench::BesideGzip rounds(bench::writeGpx(report.store.dir.path(), report.points));
    const QByteArray png = mapPicture();
    bench::LoopbackTiles tiles;
    double mapMs = 0;
    PageSources sources;
    if (exported) {
        report.request.layer = MapLayer::osm;
        sources.mapPicture = tiles.mapPicture(&mapMs);
    } else {
        sources.mapPicture = [&png](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
            return std::optional<QByteArray>(png);
        };
    }
    std::vector<double> maps;
    bool plain = false;
    for (auto _ : state) {
        if (exported) {
            state.PauseTiming();
            tiles.renew();
            state.ResumeTiming();
        }
        const bool measured = rounds.round(state, [&] {
            if (!exported) {
                QByteArray pdf = Pdf::render(report.request, report.store.repository, sources, svgOf);
                benchmark::DoNotOptimize(pdf);
                return;
            }
            QEventLoop loop;
            std::thread worker([&] {
                const Pdf::PreparedPages pages = Pdf::preparePages(report.request, report.store.repository, sources);
                plain = plain || pages.report.plainMap || !pages.report.mapImage;
                QByteArray pdf = Pdf::drawDocument(pages, report.request.exportedAt, svgOf);
                benchmark::DoNotOptimize(pdf);
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            loop.exec();
            worker.join();
        });
        if (!measured)
            break;
        maps.push_back(mapMs);
    }
    if (plain)
        state.SkipWithError("no map picture from the tiles");
    rounds.report(state, "pdf");
    if (exported)
        state.counters["mapMs"] = bench::median(maps);
}
BENCHMARK(BM_PdfReportBesideGzip)
    ->ArgName("exported_map")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

// A file's title of a million characters and a note of a million characters:
// the title cut to what a page header holds, the note flowing over its pages.
void BM_PdfReportMegabyteTexts(benchmark::State& state)
{
    test::StoreFixture store;
    ActivityCreationPayload p = test::makePayload();
    const Track points = ride(2000);
    p.activityType = ActivityType::cyclingRoad;
    p.trackData = TrackPointCodec::encode(points);
    p.stats = ActivityStats::fromPoints(points);
    std::string megabyte;
    for (int i = 0; megabyte.size() < 1'000'000; ++i)
        megabyte += (i % 12 == 11 ? "\n" : "mot ") + std::to_string(i) + " ";
    p.title = megabyte;
    store.repository.createActivity(p);
    store.repository.updateNotes(p.id, megabyte);
    PDFReportRequest request;
    request.activity = store.repository.fetchSummary(p.id).value();
    request.exportedAt = now();
    measureReport(state, request, store.repository);
}
BENCHMARK(BM_PdfReportMegabyteTexts)
    ->Name("PDF of a 1 MB title and a 1 MB note")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
