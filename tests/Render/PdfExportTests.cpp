// The PDF report over the application: a real ride with its heart rate and a
// map picture from tiles on loopback, read back with poppler's tools and
// rasterised for a person to look at; real tracks of every shape measured in
// the rasterised map frame; the map picture waited for from a worker and from
// the main thread; the activity screen's PDF button.

// The FIT reader first: Qt's keyword macros would rewrite its members.
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/TCXParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/support/TileServer.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

/// The standard output of a poppler tool, or nothing when it failed.
std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QByteArray> waitedPicture(MapRect region)
{
    TrackOverlayInput track;
    track.coordinates = {{45.0, 6.0}, {45.01, 6.01}};
    return MapImageExporter::exportImageWaiting(MapLayer::osm, region, {track}, 600, false, Qt::red,
                                                std::chrono::seconds(60));
}

class PdfExport : public test::ActivityTest {
protected:
    void SetUp() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }
    void TearDown() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }

    std::unique_ptr<ActivityDetailModel> makeModel(const Uuid& id)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        env.window = &window;
        return std::make_unique<ActivityDetailModel>(env, summaryOf(id));
    }
    void answer(std::optional<fs::path> file)
    {
        panel = std::make_shared<test::ScriptedSavePanel>(std::move(file));
        window.setSavePanel(panel);
    }
    static bool pdfBusy(const ActivityDetailModel& m)
    {
        for (const auto& b : m.actionsModel().actionButtons())
            if (b.action == ActivityAction::exportPDF)
                return b.busy;
        return false;
    }
    /// One export through the model, waited for until its busy state ends.
    void exportThroughModel(ActivityDetailModel& m)
    {
        m.actionsModel().exportPDF();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pdfBusy(m); }, 120000));
    }

    // Map pictures come from tiles on loopback, never from a public server.
    test::TileServer tiles;
    WindowModel window{hub.repository()};
    std::shared_ptr<test::ScriptedSavePanel> panel;
};

} // namespace

TEST_F(PdfExport, TheMapPictureIsWaitedForFromAWorkerAndFromTheMainThread)
{
    Track corners(2);
    corners[0].latitude = 45.0;
    corners[0].longitude = 6.0;
    corners[1].latitude = 45.01;
    corners[1].longitude = 6.01;
    const MapRect region = *Pages::trackRegion(corners);
    // On the main thread the tiles still arrive: its loop runs while the picture is waited for.
    auto here = waitedPicture(region);
    ASSERT_TRUE(here);
    EXPECT_FALSE(QImage::fromData(*here).isNull());

    // From a worker, while the main thread goes on with its loop.
    std::optional<QByteArray> there;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        there = waitedPicture(region);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
    ASSERT_TRUE(there);
    EXPECT_EQ(QImage::fromData(*there).size(), QImage::fromData(*here).size());
    EXPECT_GT(tiles.requestCount(), 0u);
}

TEST_F(PdfExport, ARealRideWithHeartRateReadBackAndRasterised)
{
    ParsedTrack ride =
        FITParser{}.parseFile(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse" / "garmin-edge-500-activity.fit");
    ASSERT_GT(ride.points.size(), 100u);
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Sortie vélo / Edge 500";
    p.activityType = ActivityType::cyclingRoad;
    p.sourceFileFormat = SourceFileFormat::fit;
    p.sourceFileName = "garmin-edge-500-activity.fit";
    p.trackData = TrackPointCodec::encode(ride.points);
    p.stats = ActivityStats::fromPoints(ride.points);
    p.startDate = ride.startDate.value_or(dateFromSeconds(1.7e9));
    p.endDate = ride.endDate.value_or(p.startDate);
    hub.repository().createActivity(p);
    hub.repository().updateNotes(p.id, "Boucle du matin, vent de face au retour.");
    const ActivitySummary activity = summaryOf(p.id);
    ASSERT_TRUE(activity.avgHeartRate);

    PDFReportRequest request;
    request.activity = activity;
    request.layer = MapLayer::osm;
    request.exportedAt = dateFromSeconds(1.75e9);
    PageSources sources;
    sources.mapPicture = [](MapLayer layer, MapRect region, const TrackOverlayInput& track, int size, QColor color) {
        return MapImageExporter::exportImageWaiting(layer, region, {track}, size, false, color, std::chrono::minutes(1));
    };
    const QByteArray pdf = Pdf::render(request, hub.repository(), sources, iconSvg);
    ASSERT_TRUE(pdf.startsWith("%PDF"));

    const fs::path shots(CORVEL_SCREENS_DIR);
    fs::create_directories(shots);
    const fs::path file = shots / "pdf-report.pdf";
    std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
    const QString path = QString::fromStdString(file.string());

    auto info = run(QStringLiteral("pdfinfo"), {path});
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info->toStdString();
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info->toStdString();
    auto text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(text);
    text->replace(QChar(0xFB01), QStringLiteral("fi"));  // the font's ligature
    for (const char* expected : {"Sortie vélo / Edge 500", "Dénivelé \u2212", "FC moyenne", "FC max", "Notes",
                                 "vent de face", "Corvel — exporté le", "Profil altimétrique — distance / pente",
                                 "Profil altimétrique — temps / mouvement", "Fréq. cardiaque", "Descente",
                                 "Altitude (m)", "Distance (km)"})
        EXPECT_TRUE(text->contains(QString::fromUtf8(expected))) << expected;

    // The pages as a person sees them, at 2 pixels per point.
    const QString prefix = QString::fromStdString((shots / "pdf-report").string());
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                 path, prefix}));
    const QImage first(prefix + QStringLiteral("-1.png"));
    const QImage second(prefix + QStringLiteral("-2.png"));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(first.size(), QSize(1190, 1684));
    // The map fills the box under the header: no white in its middle.
    EXPECT_NE(first.pixelColor(595, 2 * (36 + 60 + 190)), QColor(Qt::white));
}

// Recordings in parts (a walk over three days 11 km apart, a hike in four
// tracks, one without times): the report's map draws each part, never the
// step between two. The first pages are written for a person to look at.
TEST_F(PdfExport, TheReportsMapOfARecordingInPartsDrawsNoStepBetweenThem)
{
    for (const char* name : {"togeojson/multitrackgpx.gpx", "gpxpy/korita-zbevnica.gpx"}) {
        SCOPED_TRACE(name);
        const ParsedTrack parsed = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / name);
        ASSERT_FALSE(parsed.partStarts.empty());
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "En plusieurs parties";
        p.activityType = ActivityType::hiking;
        p.sourceFileFormat = SourceFileFormat::gpx;
        p.sourceFileName = fs::path(name).filename().string();
        p.trackData = TrackPointCodec::encode(parsed.points, parsed.partStarts);
        p.stats = ActivityStatsCalculator::compute(parsed.points, parsed.partStarts, {});
        p.startDate = parsed.startDate.value_or(dateFromSeconds(1.7e9));
        p.endDate = parsed.endDate.value_or(p.startDate);
        hub.repository().createActivity(p);
        PDFReportRequest request;
        request.activity = summaryOf(p.id);
        request.layer = MapLayer::osm;
        request.exportedAt = dateFromSeconds(1.75e9);
        std::optional<QImage> picture;
        MapRect shown;
        PageSources sources;
        sources.mapPicture = [&](MapLayer layer, MapRect region, const TrackOverlayInput& track, int size, QColor color) {
            auto png = MapImageExporter::exportImageWaiting(layer, region, {track}, size, false, color, std::chrono::minutes(1));
            if (png)
                picture = QImage::fromData(*png);
            shown = MapImageExporter::framedRegion(layer, region, size);
            return png;
        };
        const QByteArray pdf = Pdf::render(request, hub.repository(), sources, iconSvg);
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        ASSERT_TRUE(picture && !picture->isNull());
        const QColor red = MapTrackPalette::paletteColor(1);
        auto drawnAt = [&](double latitude, double longitude) {
            const QPointF m = WebMercator::mapPoint(Coordinate{latitude, longitude});
            const int cx = static_cast<int>((m.x() - shown.x) / shown.width * picture->width());
            const int cy = static_cast<int>((m.y() - shown.y) / shown.height * picture->height());
            for (int y = std::max(0, cy - 4); y <= std::min(picture->height() - 1, cy + 4); ++y)
                for (int x = std::max(0, cx - 4); x <= std::min(picture->width() - 1, cx + 4); ++x) {
                    const QColor q = picture->pixelColor(x, y);
                    if (std::abs(q.red() - red.red()) + std::abs(q.green() - red.green()) + std::abs(q.blue() - red.blue()) < 40)
                        return true;
                }
            return false;
        };
        int wide = 0;
        for (const std::size_t b : ElevationProfileBuilder::partBreaks(parsed.points, parsed.partStarts)) {
            const TrackPoint& from = parsed.points[b - 1];
            const TrackPoint& to = parsed.points[b];
            if (GeoMath::haversineDistance(from, to) < 1500)
                continue;
            ++wide;
            EXPECT_TRUE(drawnAt(from.latitude, from.longitude)) << b;
            EXPECT_FALSE(drawnAt((from.latitude + to.latitude) / 2, (from.longitude + to.longitude) / 2)) << b;
        }
        EXPECT_GT(wide, 0);
        const fs::path shots(CORVEL_SCREENS_DIR);
        fs::create_directories(shots);
        const fs::path file = shots / ("pdf-parts-" + fs::path(name).stem().string() + ".pdf");
        std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
        ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                     QStringLiteral("1"), QString::fromStdString(file.string()),
                                                     QString::fromStdString((shots / ("pdf-parts-" + fs::path(name).stem().string())).string())}));
    }
}

namespace {

ParsedTrack readRealTrack(const fs::path& file)
{
    const std::string extension = file.extension().string();
    if (extension == ".fit")
        return FITParser{}.parseFile(file);
    if (extension == ".tcx")
        return TCXParser::parseFile(file);
    return GPXParser::parseFile(file);
}

bool isTrackRed(QColor c) { return c.red() > 170 && c.green() < 130 && c.blue() < 130; }
bool isPaper(QColor c) { return c.red() > 250 && c.green() > 250 && c.blue() > 250; }

struct MapFrameCase {
    const char* file;
    ActivityType type;
    const char* slug;  ///< the picture's name
};

} // namespace

// The first page's map shows the whole track, with the margin of the track's
// region, whatever its shape: a long north-south run, a wide east-west ride,
// a round hike, a track without times. The page is rasterised and the track's
// red is measured inside the frame.
TEST_F(PdfExport, TheMapFrameShowsTheWholeTrackOfEveryShape)
{
    const MapFrameCase cases[] = {
        {"strava-export-2018/activities/1636510221.gpx", ActivityType::running, "nord-sud-course"},
        {"gpsbabel/garmin-oregon-700-output.gpx", ActivityType::hiking, "nord-sud-rando"},
        {"sports-lib/movescount.tcx", ActivityType::running, "nord-sud-tcx"},
        {"strava-export-2018/activities/253007088.gpx", ActivityType::cyclingRoad, "est-ouest-velo"},
        {"gpsbabel/course.tcx", ActivityType::cyclingRoad, "est-ouest-tcx"},
        {"python-fitparse/garmin-edge-500-activity.fit", ActivityType::cyclingRoad, "edge-500"},
        {"gpxpy/cerknicko-without-times.gpx", ActivityType::hiking, "sans-temps"},
        {"python-tcxparser/sup_activity_1.tcx", ActivityType::other, "paddle"},
    };
    const fs::path shots(CORVEL_SCREENS_DIR);
    fs::create_directories(shots);
    for (const MapFrameCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ParsedTrack track = readRealTrack(fs::path(CORVEL_REALDATA_DIR) / c.file);
        ASSERT_GT(track.points.size(), 50u);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Trace";
        p.activityType = c.type;
        p.sourceFileName = fs::path(c.file).filename().string();
        p.trackData = TrackPointCodec::encode(track.points);
        p.stats = ActivityStats::fromPoints(track.points);
        p.startDate = track.startDate.value_or(dateFromSeconds(1.7e9));
        p.endDate = track.endDate.value_or(p.startDate);
        hub.repository().createActivity(p);

        PDFReportRequest request;
        request.activity = summaryOf(p.id);
        request.layer = MapLayer::osm;
        request.exportedAt = dateFromSeconds(1.75e9);
        PageSources sources;
        sources.mapPicture = [](MapLayer layer, MapRect region, const TrackOverlayInput& t, int size, QColor color) {
            return MapImageExporter::exportImageWaiting(layer, region, {t}, size, false, color, std::chrono::minutes(1));
        };
        const QByteArray pdf = Pdf::render(request, hub.repository(), sources, iconSvg);
        const fs::path file = shots / (std::string("pdf-map-") + c.slug + ".pdf");
        std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
        const QString prefix = QString::fromStdString((shots / (std::string("pdf-map-") + c.slug)).string());
        ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                     QStringLiteral("1"), QString::fromStdString(file.string()), prefix}));
        fs::remove(file);
        QImage page(prefix + QStringLiteral("-1.png"));
        ASSERT_FALSE(page.isNull());
        page = page.convertToFormat(QImage::Format_RGB32);

        // The frame: 523 × 380 points from the content's left edge (2 pixels a
        // point); its top is the first row the map fills across.
        const int left = 2 * 36, width = 2 * 523, height = 2 * 380;
        int top = -1;
        for (int y = 2 * 60; y < page.height() / 2 && top < 0; ++y) {
            int filled = 0;
            for (int x = left + 40; x < left + width - 40; ++x)
                filled += isPaper(page.pixelColor(x, y)) ? 0 : 1;
            if (filled > (width - 80) * 9 / 10)
                top = y;
        }
        ASSERT_GT(top, 0);
        int x0 = page.width(), y0 = page.height(), x1 = -1, y1 = -1;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                if (isTrackRed(page.pixelColor(x, y))) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        ASSERT_GE(x1, 0) << "no track in the frame";
        const double marginLeft = double(x0 - left) / width, marginRight = double(left + width - 1 - x1) / width;
        const double marginTop = double(y0 - top) / height, marginBottom = double(top + height - 1 - y1) / height;
        // Every side keeps a margin: nothing of the track is cut.
        EXPECT_GT(marginLeft, 0.04);
        EXPECT_GT(marginRight, 0.04);
        EXPECT_GT(marginTop, 0.04);
        EXPECT_GT(marginBottom, 0.04);
        // The tighter axis keeps the region's margin (8 % of the track's extent
        // each side, 6.9 % of the frame), so the track fills the frame.
        EXPECT_LT(std::min(marginLeft + marginRight, marginTop + marginBottom), 0.18);

        // The red's shape is the track's shape: all of it shows.
        double mx0 = 1e300, my0 = 1e300, mx1 = -1e300, my1 = -1e300;
        for (const TrackPoint& point : track.points) {
            const QPointF m = WebMercator::mapPoint(Coordinate{point.latitude, point.longitude});
            mx0 = std::min(mx0, m.x());
            mx1 = std::max(mx1, m.x());
            my0 = std::min(my0, m.y());
            my1 = std::max(my1, m.y());
        }
        const double trackAspect = (mx1 - mx0) / (my1 - my0);
        const double shownAspect = double(x1 - x0) / double(y1 - y0);
        EXPECT_NEAR(shownAspect / trackAspect, 1.0, 0.06) << shownAspect << " against " << trackAspect;
        // The picture a person looks at keeps its name.
        QFile::remove(prefix + QStringLiteral(".png"));
        QFile::rename(prefix + QStringLiteral("-1.png"), prefix + QStringLiteral(".png"));
    }
}

namespace {

/// The attribution's dark box (45 % black over tiles of one colour) as a share of the picture.
double attributionShare(const QImage& picture, QColor tile)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QColor box(tile.red() * 55 / 100, tile.green() * 55 / 100, tile.blue() * 55 / 100);
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - box.red()) + std::abs(c.green() - box.green()) + std::abs(c.blue() - box.blue()) < 12) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    if (x1 < 0)
        return 0;
    return double(x1 - x0 + 1) * (y1 - y0 + 1) / (double(image.width()) * image.height());
}

} // namespace

// A 68 m walk and a track of two points 3 m apart: the report's and the
// static page's map pictures are drawn at their frames' pixel sizes (the top
// zoom's tiles enlarged), and the attribution keeps to its corner.
TEST_F(PdfExport, ShortTracksGetMapPicturesAtTheFramesPixelSize)
{
    const QColor tile(200, 220, 200);
    tiles.setResponder([tile](const test::TileServer::Request&, std::size_t) {
        test::TileServer::Reply reply;
        reply.body = test::TileServer::solidPng(tile.red(), tile.green(), tile.blue(), 255);
        return std::optional<test::TileServer::Reply>(reply);
    });
    auto line = [](std::size_t count, double metres) {
        Track points(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double f = count > 1 ? double(i) / double(count - 1) : 0;
            points[i].latitude = 45.0 + f * metres * 0.6 / 111320.0;
            points[i].longitude = 6.0 + f * metres * 0.8 / (111320.0 * std::cos(45.0 * M_PI / 180));
            points[i].timestamp = dateFromSeconds(1.7e9 + 15.0 * double(i));
        }
        return points;
    };
    struct Case {
        const char* slug;
        Track points;
    };
    const Case cases[] = {{"marche-68m", line(40, 68)}, {"deux-points", line(2, 3)}};
    const fs::path shots(CORVEL_SCREENS_DIR);
    fs::create_directories(shots);
    PageSources sources;
    sources.mapPicture = [](MapLayer layer, MapRect region, const TrackOverlayInput& t, int size, QColor color) {
        return MapImageExporter::exportImageWaiting(layer, region, {t}, size, false, color, std::chrono::minutes(1));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Petit tour";
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "court.gpx";
        p.trackData = TrackPointCodec::encode(c.points);
        p.stats = ActivityStats::fromPoints(c.points);
        p.startDate = c.points.front().timestamp.value();
        p.endDate = c.points.back().timestamp.value();
        hub.repository().createActivity(p);

        PDFReportRequest request;
        request.activity = summaryOf(p.id);
        request.layer = MapLayer::osm;
        request.exportedAt = dateFromSeconds(1.75e9);
        const auto pages = Pdf::preparePages(request, hub.repository(), sources);
        ASSERT_TRUE(pages.report.mapImage);
        const QImage pdfMap = *pages.report.mapImage;
        EXPECT_EQ(pdfMap.width(), Pdf::mapPixelSize);
        EXPECT_NEAR(pdfMap.height(), Pdf::mapPixelSize * Pdf::mapFrameHeight
                                         / Pdf::mapFrameWidth, 1.0);
        const double pdfShare = attributionShare(pdfMap, tile);
        EXPECT_GT(pdfShare, 0.002);
        EXPECT_LT(pdfShare, 0.012);

        ActivityPageRequest page;
        page.activity = request.activity;
        page.layer = MapLayer::osm;
        page.options.map = WebExportOptions::MapRendering::staticImage;
        page.options.profile = WebExportOptions::ProfileRendering::staticImage;
        const auto built = Pages::renderActivityPage(page, hub.repository(), sources);
        ASSERT_EQ(built.files.count("images/carte.png"), 1u);
        const QImage pageMap = QImage::fromData(built.files.at("images/carte.png"));
        EXPECT_EQ(pageMap.size(), QSize(2000, 1250));
        const double pageShare = attributionShare(pageMap, tile);
        EXPECT_GT(pageShare, 0.002);
        EXPECT_LT(pageShare, 0.012);

        const QByteArray pdf = Pdf::drawDocument(pages, request.exportedAt, iconSvg);
        const fs::path file = shots / (std::string("pdf-map-court-") + c.slug + ".pdf");
        std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
        const QString prefix = QString::fromStdString((shots / (std::string("pdf-map-court-") + c.slug)).string());
        ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                     QStringLiteral("1"), QString::fromStdString(file.string()), prefix}));
        fs::remove(file);
        QFile::remove(prefix + QStringLiteral(".png"));
        QFile::rename(prefix + QStringLiteral("-1.png"), prefix + QStringLiteral(".png"));
    }
}

// Titles and notes imported from apps often carry emoji: they are drawn in
// an outline font, embedded, or as colour pictures (the picture shows them),
// and read back from the text layer in their places, those beyond the 16-bit
// plane too, so that copy and search keep them.
TEST_F(PdfExport, EmojiInTheTitleAndTheNotesAreDrawnAndKeptAsText)
{
    const std::string title = "Rando 🏔️ au lac 🇫🇷 — été";
    const std::string notes = "Départ 🚶 à l’aube 😀, pique-nique 🧀 au sommet ⛰️ 👍🏽, retour 🚴 👨‍👩‍👧.";
    const Uuid id = addActivity({.title = title, .notes = notes});
    PDFReportRequest request;
    request.activity = summaryOf(id);
    request.exportedAt = dateFromSeconds(1.75e9);
    const QByteArray pdf = Pdf::render(request, hub.repository(), {}, iconSvg);
    const fs::path shots(CORVEL_SCREENS_DIR);
    fs::create_directories(shots);
    const fs::path file = shots / "pdf-emoji.pdf";
    std::ofstream(file, std::ios::binary).write(pdf.constData(), pdf.size());
    const QString path = QString::fromStdString(file.string());

    auto fonts = run(QStringLiteral("pdffonts"), {path});
    ASSERT_TRUE(fonts);
    EXPECT_TRUE(fonts->contains(QStringLiteral("Symbola"))) << fonts->toStdString();
    EXPECT_FALSE(fonts->contains(QStringLiteral("Emoji"))) << "no bitmap colour font: " << fonts->toStdString();
    // Every word and emoji of the title and the notes, in order, as the reader
    // copies them (the variation selector of an emoji kept or not).
    auto text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_TRUE(text);
    const QString read = text->remove(QChar(0xFE0F)).simplified();
    for (const std::string& written : {title, notes}) {
        const QString expected = QString::fromStdString(written).remove(QChar(0xFE0F));
        EXPECT_TRUE(read.contains(expected)) << expected.toStdString() << " in " << read.toStdString();
    }
    // Nothing stands in for them where they are read.
    for (const char* standIn : {"!", "\"", "#"})
        EXPECT_FALSE(read.contains(QString::fromUtf8(standIn))) << standIn;

    // The page as a person sees it.
    const QString prefix = QString::fromStdString((shots / "pdf-emoji").string());
    ASSERT_TRUE(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                                 QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                 QStringLiteral("1"), path, prefix}));
    const QImage page = QImage(prefix + QStringLiteral("-1.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    // The flag and the thumb with its skin tone are drawn in colour (the French
    // flag's blue and red right of the title's symbol, the tone's brown), not
    // as boxed letters.
    auto count = [&](QRect box, auto is) {
        int n = 0;
        box = box.intersected(page.rect());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                n += is(page.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const QRect titleRow(2 * 80, 2 * 36, page.width() - 2 * 116, 2 * 40);
    EXPECT_GT(count(titleRow, [](QColor c) { return c.blue() > 140 && c.red() < 90 && c.green() < 120; }), 20);
    EXPECT_GT(count(titleRow, [](QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }), 20);
    EXPECT_GT(count(page.rect(), [](QColor c) { return c.red() > 150 && c.green() > 90 && c.green() < 150 && c.blue() < 90; }), 20);
}

TEST_F(PdfExport, TheButtonSavesTheReportWhereThePanelSays)
{
    const Uuid id = addActivity({.title = "Col / Lac", .heartRates = {120, 130, 140}, .notes = std::string("Au bord.")});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    ActivityActionsBar bar(*m);
    QToolButton* button = bar.button(ActivityAction::exportPDF);
    ASSERT_TRUE(button->isEnabled());

    const fs::path target = home.path() / "Col - Lac.pdf";
    answer(target);
    QSignalSpy actions(&m.get()->actionsModel(), &ActivityActionsModel::actionsChanged);
    EXPECT_FALSE(bar.isTurning());
    button->click();
    // From the click on, while the report is built, its mark turns.
    EXPECT_TRUE(pdfBusy(*m));
    EXPECT_TRUE(bar.isTurning());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->icon().pixmap(QSize(22, 22), QIcon::Disabled).isNull());
    // The bar as it shows then, at scale 1 and 2, for a person to look at.
    bar.resize(bar.sizeHint());
    for (const qreal ratio : {1.0, 2.0}) {
        QImage shot(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::white);
        bar.render(&shot);
        fs::create_directories(CORVEL_SCREENS_DIR);
        EXPECT_TRUE(shot.save(QString::fromStdString(
            (fs::path(CORVEL_SCREENS_DIR) / (ratio > 1 ? "activity-actions-pdf-busy-dpr2.png" : "activity-actions-pdf-busy.png"))
                .string())));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(target); }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pdfBusy(*m); }, 10000));
    EXPECT_GE(actions.count(), 2);  // busy, then not
    EXPECT_EQ(panel->title, "Exporter en PDF");
    EXPECT_EQ(panel->proposedName, "Col - Lac.pdf");
    std::ifstream in(target, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(bar.isTurning());
    // Said, with the file "Afficher" shows.
    ASSERT_TRUE(m->actionsModel().savedNotice());
    EXPECT_EQ(*m->actionsModel().savedNotice(), (ActivityActionsModel::Saved{QStringLiteral("PDF enregistré"), target}));
    std::vector<fs::path> shown;
    m->actionsModel().setReveal([&shown](const fs::path& file) { shown.push_back(file); });
    m->actionsModel().revealSaved(m->actionsModel().savedNotice()->file);
    EXPECT_EQ(shown, std::vector<fs::path>{target});
    m->actionsModel().clearSavedNotice();

    // Cancelled: nothing written, nothing said.
    answer(std::nullopt);
    exportThroughModel(*m);
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());
    EXPECT_FALSE(m->actionsModel().savedNotice());

    // A folder that does not exist: the write fails with its French text.
    answer(home.path() / "absent" / "x.pdf");
    exportThroughModel(*m);
    EXPECT_EQ(m->actionsModel().exportError(), "Échec de l'écriture du fichier.");
    EXPECT_FALSE(m->actionsModel().savedNotice());
}

TEST_F(PdfExport, WithoutATrackTheReportsErrorIsShownUnchanged)
{
    const Uuid id = addActivity({.points = 0});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    answer(home.path() / "x.pdf");
    exportThroughModel(*m);
    EXPECT_EQ(m->actionsModel().exportError(), "Cette activité ne contient pas de trace.");
    EXPECT_EQ(panel->asked, 0);
}

// A server that refuses one tile in three: the report keeps its map and says
// over it how many tiles it lacks; so does the screen.
TEST_F(PdfExport, AMapLackingTilesIsSaidOnTheReportAndTheScreen)
{
    const Uuid id = addActivity({.title = "Col"});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    test::TileServer patchy; // its tiles in no cache yet
    patchy.setResponder([](const test::TileServer::Request&, std::size_t index) {
        return index % 3 == 2 ? std::optional(test::TileServer::Reply{404, "", "text/plain", {}}) : std::nullopt;
    });
    setConfiguredTileServers(TileServers::allAt(patchy.baseUrl()));
    const fs::path target = home.path() / "col-incomplet.pdf";
    answer(target);
    m->actionsModel().clearExportError();
    exportThroughModel(*m);
    ASSERT_TRUE(fs::exists(target));
    const std::string missing = std::to_string(patchy.requestCount() / 3);
    EXPECT_NE(m->actionsModel().exportError().indexOf(QString::fromStdString("La carte est incomplète : " + missing)), -1)
        << m->actionsModel().exportError().toStdString();
    auto text = run(QStringLiteral("pdftotext"), {QString::fromStdString(target.string()), QStringLiteral("-")});
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->simplified().contains(QString::fromStdString("Fond de carte incomplet : " + missing + " tuile")))
        << text->toStdString();
    EXPECT_FALSE(text->contains("Fond de carte indisponible"));
    EXPECT_GE(patchy.requestCount(), 3u);
}

// Without tiles (nothing listening at the tile server's address, or a server
// that takes the requests and never answers), the report comes once the
// server is given up: its map frame shows the track on a plain background and
// says so, and the screen says the map could not be drawn.
TEST_F(PdfExport, WithoutTilesTheReportDrawsTheTrackOnAPlainBackgroundAndSaysSo)
{
    const Uuid id = addActivity({.title = "Col"});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "none listening");
        tiles.resetCounts();
        tiles.hold(stalled);
        setConfiguredTileServers(TileServers::allAt(stalled ? tiles.baseUrl() : test::TileServer::closedBaseUrl()));
        const fs::path target = home.path() / (stalled ? "col-sans-reponse.pdf" : "col-sans-serveur.pdf");
        answer(target);
        m->actionsModel().clearExportError();
        exportThroughModel(*m);
        tiles.hold(false);
        ASSERT_TRUE(fs::exists(target));
        ASSERT_TRUE(m->actionsModel().savedNotice());
        EXPECT_NE(m->actionsModel().exportError().indexOf("La carte n’a pas pu être dessinée"), -1)
            << m->actionsModel().exportError().toStdString();
        const QString path = QString::fromStdString(target.string());
        auto text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->simplified().contains("Fond de carte indisponible")) << text->toStdString();
        EXPECT_LE(tiles.requestCount(), 8u);
        if (stalled) {
            fs::create_directories(CORVEL_SCREENS_DIR);
            ASSERT_TRUE(run(QStringLiteral("pdftoppm"),
                            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-f"),
                             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), path,
                             QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "pdf-plain-map").string())}));
        }
    }
}
