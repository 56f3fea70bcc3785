#include "CorvelMapKit/View/MapImageExporter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <QPainter>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/View/MapRenderer.h"
#include "tests/MapKit/MapKitTestSupport.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::TileServer;
namespace E = MapImageExporter;

/// Map points per pixel at zoom z.
double pointsPerPixel(int z) { return std::ldexp(1.0, 20 - z); }

MapRect around(const std::vector<Coordinate>& cs, double marginFraction = 0.05)
{
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Coordinate& c : cs) {
        const QPointF p = WebMercator::mapPoint(c);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double mx = (maxX - minX) * marginFraction, my = (maxY - minY) * marginFraction;
    return {minX - mx, minY - my, maxX - minX + 2 * mx, maxY - minY + 2 * my};
}

TrackOverlayInput overlayTrack(ActivityType type, std::vector<Coordinate> cs)
{
    return {Uuid::random(), type, std::move(cs), std::nullopt};
}

class MapExport : public ::testing::Test {
protected:
    test::TempDir dir;
    TileServer server;
    test::RecordedSleeps sleeps;
    std::unique_ptr<TileSession> session = std::make_unique<TileSession>(test::testSessionConfiguration(dir));
    std::vector<E::Progress> reports;

    E::ExportEnvironment environment() { return {TileServers::allAt(server.baseUrl()), {session.get(), sleeps.sleep()}}; }
    QByteArray run(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks, int pixelSize, bool fullDetail,
                   std::optional<QColor> colour = {})
    {
        return test::waitForOrThrow(E::exportImage(layer, rect, std::move(tracks), pixelSize, fullDetail, colour,
                                             [this](const E::Progress& p) { reports.push_back(p); }, environment()));
    }
    MapImageExportErrorKind failure(MapLayer layer, MapRect rect, int pixelSize, bool fullDetail)
    {
        try {
            run(layer, rect, {}, pixelSize, fullDetail);
        } catch (const MapImageExportError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no error";
        return MapImageExportErrorKind::contextFailure;
    }
};

// A strip one tile high in the middle of the OSM grid at zoom z (16 or more:
// column 40,000 is past the edge of the world below), `pixels` wide.
MapRect strip(int z, double pixels, double heightPixels = 100)
{
    const double ppp = pointsPerPixel(z);
    const double x = 256.0 * 40000 * ppp + 10 * ppp; // inside a tile, away from its edges
    const double y = 256.0 * 30000 * ppp + 20 * ppp;
    return {x, y, pixels * ppp, heightPixels * ppp};
}

TEST_F(MapExport, AnEmptyRectangleFailsBeforeAnyProgress)
{
    EXPECT_EQ(failure(MapLayer::osm, {1000, 1000, 0, 500}, 800, false), MapImageExportErrorKind::emptyRegion);
    EXPECT_EQ(failure(MapLayer::osm, {1000, 1000, 500, -1}, 800, true), MapImageExportErrorKind::emptyRegion);
    EXPECT_EQ(failure(MapLayer::osm, {1000, 1000, std::nan(""), 10}, 800, true), MapImageExportErrorKind::emptyRegion);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(MapExport, TooManyTilesLowerTheZoomEvenWithFullDetail)
{
    // 1,201 columns at zoom 19 (a partial tile at each end), one row.
    const MapRect r = strip(19, 256.0 * 1199 + 300, 50);
    EXPECT_EQ(E::tileCount(r, 19), 1201u);
    EXPECT_EQ(E::chooseZoom(MapLayer::osm, r, 800, true), 18);
    const MapRect fits = strip(19, 256.0 * 1198 + 300, 50);
    EXPECT_EQ(E::tileCount(fits, 19), 1200u);
    EXPECT_EQ(E::chooseZoom(MapLayer::osm, fits, 800, true), 19);
}

TEST_F(MapExport, TheZoomStaysWithinWhatTheLayerServesUnlessTheCapForcesIt)
{
    // Europe at 800 pixels: 1,820 pixels wide at zoom 6, 910 at zoom 5, where the size
    // rule alone would take layers that start at 6 (and SCAN 25's matrix set) below their first level.
    const MapRect europe = around({{60, -10}, {36, 30}}, 0);
    EXPECT_EQ(E::chooseZoom(MapLayer::osm, europe, 800, false), 5);
    EXPECT_EQ(E::chooseZoom(MapLayer::esriTopo, europe, 800, false), 6);
    EXPECT_EQ(E::chooseZoom(MapLayer::ignScan25, europe, 800, false), 6);
    EXPECT_EQ(E::chooseZoom(MapLayer::ignPlanV2, europe, 800, false), 5);
    // The whole world needs 4,096 tiles at zoom 6: the cap takes SCAN 25 below its first level.
    const MapRect world{0, 0, WebMercator::worldMapPoints, WebMercator::worldMapPoints};
    EXPECT_EQ(E::chooseZoom(MapLayer::ignScan25, world, 800, true), 5);
    EXPECT_EQ(E::chooseZoom(MapLayer::esriTopo, world, 800, false), 5);
}

TEST_F(MapExport, ARegionTooLargeForThePixelSizeIsDrawnOneZoomLowerAtTheSizeAsked)
{
    // 3,000 pixels wide at zoom 19 with 2,000 asked: 3,000 > 2,800, so zoom 18 at 1,500 pixels,
    // enlarged to the 2,000 asked.
    const MapRect r = strip(19, 3000.5, 200.5);
    EXPECT_EQ(E::chooseZoom(MapLayer::osm, r, 2000, false), 18);
    const QByteArray png = run(MapLayer::osm, r, {}, 2000, false);
    const QImage image = QImage::fromData(png, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 2000);  // 1,500.25 × 100.25 in the region's proportions
    EXPECT_EQ(image.height(), 134);
    // 2,700 pixels is within 1.4 × 2,000: kept at zoom 19 and scaled down to 2,000.
    const MapRect wide = strip(19, 2700.5, 270.5);
    EXPECT_EQ(E::chooseZoom(MapLayer::osm, wide, 2000, false), 19);
    const QImage scaled = QImage::fromData(run(MapLayer::osm, wide, {}, 2000, false), "PNG");
    EXPECT_EQ(scaled.size(), QSize(2000, 200)); // 2,700.5 × 270.5 scaled by 2,000 / 2,700.5
}

// A walk of 6 m, framed as the pages and the report frame it: the picture is
// drawn at the size asked from tiles of the layer's deepest zoom, its region
// widened about the track so that they are enlarged at most twice, never from
// one tile magnified dozens of times.
TEST_F(MapExport, ATinyTrackIsDrawnFromTheLayersDeepestZoomEnlargedAtMostTwice)
{
    const std::vector<Coordinate> walk{{45.0, 6.0}, {45.0 + 3.6 / 111320, 6.0 + 4.8 / 78710}};
    const MapRect region = around(walk, 0.08);
    struct Case {
        MapLayer layer;
        int size;
    };
    for (const Case c : {Case{MapLayer::osm, 2200}, Case{MapLayer::ignScan25, 2000}, Case{MapLayer::openTopoMap, 1600}}) {
        SCOPED_TRACE(std::string(rawValue(c.layer)));
        const int top = maxZoom(c.layer);
        const double asked = std::max(region.width, region.height) / pointsPerPixel(top);
        ASSERT_LT(asked, 80);  // the track alone: tens of times magnified

        const MapRect framed = E::framedRegion(c.layer, region, c.size);
        EXPECT_NEAR(framed.x + framed.width / 2, region.x + region.width / 2, 1e-6);
        EXPECT_NEAR(framed.y + framed.height / 2, region.y + region.height / 2, 1e-6);
        EXPECT_NEAR(framed.width / framed.height, region.width / region.height, 1e-9);
        const double drawn = std::max(framed.width, framed.height) / pointsPerPixel(top);
        EXPECT_NEAR(c.size / drawn, E::maxMagnification, 1e-6);
        // A region already wide enough is left as it is.
        EXPECT_EQ(E::framedRegion(c.layer, framed, c.size / 2), framed);

        server.resetCounts();
        const QImage image = QImage::fromData(
            run(c.layer, region, {overlayTrack(ActivityType::walking, walk)}, c.size, false, QColor(255, 0, 0)), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(std::max(image.width(), image.height()), c.size);
        std::set<int> columns, rows;
        for (const TileServer::Request& request : server.requests()) {
            const auto tile = TileServer::tileOf(request.path, request.query);
            ASSERT_TRUE(tile) << request.path;
            EXPECT_EQ(std::get<0>(*tile), top) << request.path;
            columns.insert(std::get<1>(*tile));
            rows.insert(std::get<2>(*tile));
        }
        // The tiles asked span at least half the picture each way: each enlarged at most twice.
        EXPECT_GE(256.0 * static_cast<double>(columns.size()), image.width() / E::maxMagnification);
        EXPECT_GE(256.0 * static_cast<double>(rows.size()), image.height() / E::maxMagnification);
        // The track is a short stroke in the middle, not a line across the picture.
        int red = 0, redLeft = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == QColor(255, 0, 0)) {
                    ++red;
                    redLeft += x < image.width() / 3 ? 1 : 0;
                }
        EXPECT_GT(red, 20);
        EXPECT_EQ(redLeft, 0);
        std::filesystem::create_directories(CORVEL_SCREENS_DIR);
        image.save(QString::fromStdString(
            (std::filesystem::path(CORVEL_SCREENS_DIR) / ("map-export-6m-" + std::string(rawValue(c.layer)) + ".png"))
                .string()));
    }
}

TEST_F(MapExport, ProgressTextsAndFractionsInOrder)
{
    const MapRect r = strip(17, 700.5, 300.5); // 3 columns × 2 rows at zoom 17
    const std::size_t count = E::tileCount(r, 17);
    ASSERT_EQ(count, 6u);
    const QByteArray png = run(MapLayer::openTopoMap, r, {}, 700, false);
    ASSERT_FALSE(png.isEmpty());
    ASSERT_EQ(reports.size(), count + 3);
    EXPECT_EQ(reports[0], (E::Progress{0, QStringLiteral("Téléchargement des tuiles 0/6…"), 0, 6}));
    for (std::size_t i = 1; i <= count; ++i) {
        EXPECT_DOUBLE_EQ(reports[i].fraction, 0.9 * static_cast<double>(i) / 6);
        EXPECT_EQ(reports[i].label, QStringLiteral("Téléchargement des tuiles %1/6…").arg(i));
        EXPECT_EQ(reports[i].tilesDone, i);
        EXPECT_EQ(reports[i].tilesTotal, count);
    }
    EXPECT_EQ(reports[count + 1], (E::Progress{0.93, QStringLiteral("Composition de l'image…")}));
    EXPECT_EQ(reports[count + 2], (E::Progress{0.98, QStringLiteral("Encodage du PNG…")}));
    // OpenTopoMap's first level is 2, so at most two of its tiles are asked at once.
    EXPECT_LE(server.maxInFlight(), 2);
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), QSize(700, 300)); // 700.5 × 300.5 scaled to the 700 asked
}

TEST_F(MapExport, AnExportWithoutAnyTileIsAFailureAndSomeMissingTilesAreNot)
{
    server.setResponder([](const TileServer::Request&, std::size_t) { return TileServer::Reply{404, "", "text/plain", {}}; });
    const MapRect r = strip(16, 600, 200);
    EXPECT_EQ(failure(MapLayer::osm, r, 600, false), MapImageExportErrorKind::noTiles);

    // One tile of three refused: its square stays white.
    server.setResponder([](const TileServer::Request& req, std::size_t) -> std::optional<TileServer::Reply> {
        if (req.path.ends_with("/40001/30000.png"))
            return TileServer::Reply{404, "", "text/plain", {}};
        return std::nullopt;
    });
    const QImage image = QImage::fromData(run(MapLayer::osm, strip(16, 600, 200), {}, 600, false), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(256 + 100 - 10, 50)), QColor(Qt::white));
    EXPECT_NE(QColor(image.pixel(100, 50)), QColor(Qt::white));
}

TEST_F(MapExport, ASecondExportIsServedFromTheDiskCache)
{
    const MapRect r = strip(16, 900, 300);
    const QByteArray first = run(MapLayer::cyclOSM, r, {}, 900, false);
    const std::size_t asked = server.requestCount();
    EXPECT_GT(asked, 0u);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.headers.at("User-Agent"), "Corvel/1.0 (Linux; com.velmont.Corvel)");
    session = std::make_unique<TileSession>(test::testSessionConfiguration(dir)); // the next launch
    server.resetCounts();
    const QByteArray second = run(MapLayer::cyclOSM, r, {}, 900, false);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(first, second);
}

TEST(MapExportColours, AutomaticAndGivenTrackColours)
{
    const std::vector<Coordinate> line{{45, 6}, {45.1, 6.1}};
    using T = ActivityType;
    const QColor blue(30, 136, 229), red(229, 57, 53);
    EXPECT_EQ(E::trackColors({overlayTrack(T::hiking, line), overlayTrack(T::hiking, line)}, {}),
              (std::vector<QColor>{blue, red}));
    EXPECT_EQ(E::trackColors({overlayTrack(T::hiking, line), overlayTrack(T::cyclingMTB, line)}, {}),
              (std::vector<QColor>{QColor(109, 76, 65), QColor(67, 160, 71)}));
    EXPECT_EQ(E::trackColors({overlayTrack(T::running, line)}, {}), std::vector<QColor>{QColor(239, 108, 0)});
    EXPECT_EQ(E::trackColors({overlayTrack(T::running, line), overlayTrack(T::hiking, line)}, QColor(1, 2, 3)),
              (std::vector<QColor>{QColor(1, 2, 3), QColor(1, 2, 3)}));
    // A track without coordinates is neither drawn nor counted: one hiking track left.
    EXPECT_EQ(E::trackColors({overlayTrack(T::hiking, line), overlayTrack(T::hiking, {})}, {}), std::vector<QColor>{QColor(109, 76, 65)});
    const std::vector<TrackOverlayInput> five(5, overlayTrack(T::walking, line));
    EXPECT_EQ(E::trackColors(five, {}).back(), blue);
}

TEST(MapExportAttribution, FontRuleAndBox)
{
    constexpr auto Image = MapSceneAttribution::Style::image;
    EXPECT_DOUBLE_EQ(MapRenderer::imageAttributionFontSize(300), 11);
    EXPECT_DOUBLE_EQ(MapRenderer::imageAttributionFontSize(1100), 20);
    EXPECT_DOUBLE_EQ(MapRenderer::imageAttributionFontSize(5500), 100);
    const QFont font = MapRenderer::imageAttributionFont(1100);
    EXPECT_EQ(font.family(), "DejaVu Sans");
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans"); // the font really found, not a stand-in

    QImage canvas(600, 300, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        MapRenderer::paintAttribution(p, canvas.size(), {QStringLiteral("© OpenStreetMap contributors"), Image});
    }
    // 45 % black over white, inside the box 4 pixels in from the lower-right corner.
    EXPECT_EQ(qRed(canvas.pixel(600 - 4 - 3, 300 - 4 - 4)), 140);
    EXPECT_EQ(QColor(canvas.pixel(600 - 2, 300 - 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(canvas.pixel(10, 10)), QColor(Qt::white));

    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    {
        QPainter p(&blank);
        MapRenderer::paintAttribution(p, blank.size(), {QString(), Image});
    }
    EXPECT_EQ(QColor(blank.pixel(95, 95)), QColor(Qt::white));
}

TEST(MapExportDownscale, HalvesRoundAwayFromZeroAndNothingIsZero)
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_EQ(E::downscale(image, 0.5).size(), QSize(3, 2)); // 2.5 → 3, 1.5 → 2
    EXPECT_EQ(E::downscale(image, 0.01).size(), QSize(1, 1));
}

TEST_F(MapExport, ARealTrackOverLoopbackTiles)
{
    const auto parsed = GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "sports-lib/3939576645.gpx");
    std::vector<Coordinate> cs;
    for (const TrackPoint& p : parsed.points)
        cs.push_back({p.latitude, p.longitude});
    ASSERT_GT(cs.size(), 1000u);
    const QByteArray png = run(MapLayer::osm, around(cs), {overlayTrack(ActivityType::cyclingRoad, cs)}, 1600, false);
    const QImage image = QImage::fromData(png, "PNG");
    ASSERT_FALSE(image.isNull());
    // The zoom whose region is within 1.4 × 1,600, never larger than asked.
    EXPECT_LE(std::max(image.width(), image.height()), 1600);
    EXPECT_GT(std::max(image.width(), image.height()), 800);
    // The track's own blue is drawn.
    int blue = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            blue += QColor(image.pixel(x, y)) == QColor(30, 136, 229) ? 1 : 0;
    EXPECT_GT(blue, 100);
    std::filesystem::create_directories(CORVEL_SCREENS_DIR);
    std::ofstream(std::filesystem::path(CORVEL_SCREENS_DIR) / "map-export-real-track.png", std::ios::binary)
        .write(png.constData(), png.size());
    EXPECT_EQ(reports.back().label, QStringLiteral("Encodage du PNG…"));
}

/// Whether any pixel within `reach` pixels of `c` (the picture shows `rect`
/// stretched over it) is of the colour `colour`, give or take antialiasing.
bool drawnNear(const QImage& image, const MapRect& rect, const Coordinate& c, QColor colour, int reach = 4)
{
    const QPointF p = WebMercator::mapPoint(c);
    const int cx = static_cast<int>((p.x() - rect.x) / rect.width * image.width());
    const int cy = static_cast<int>((p.y() - rect.y) / rect.height * image.height());
    for (int y = std::max(0, cy - reach); y <= std::min(image.height() - 1, cy + reach); ++y)
        for (int x = std::max(0, cx - reach); x <= std::min(image.width() - 1, cx + reach); ++x) {
            const QColor q(image.pixel(x, y));
            if (std::abs(q.red() - colour.red()) + std::abs(q.green() - colour.green()) + std::abs(q.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

Coordinate middle(const TrackPoint& a, const TrackPoint& b)
{
    return {(a.latitude + b.latitude) / 2, (a.longitude + b.longitude) / 2};
}

// Recordings in parts (a walk over three days, 11 km between them; a hike in
// four tracks, one of them without times) and a ride with one point 5 km off
// the road: the picture draws each part and never the step between two, nor
// the stray point.
TEST_F(MapExport, APictureDrawsEachPartAloneAndNoStrayPoint)
{
    const QColor red(229, 57, 53);
    struct Case {
        std::string name;
        Track points;
        std::vector<std::size_t> partStarts;
        std::vector<std::size_t> undrawnSteps; ///< points the step into which is not drawn
        std::optional<std::size_t> stray;
    };
    std::vector<Case> cases;
    for (const char* file : {"togeojson/multitrackgpx.gpx", "gpxpy/korita-zbevnica.gpx"}) {
        const ParsedTrack parsed = GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / file);
        ASSERT_FALSE(parsed.partStarts.empty()) << file;
        const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(parsed.points, parsed.partStarts);
        std::vector<std::size_t> wide;
        for (const std::size_t b : breaks)
            if (GeoMath::haversineDistance(parsed.points[b - 1], parsed.points[b]) > 1500)
                wide.push_back(b);
        ASSERT_FALSE(wide.empty()) << file;
        cases.push_back({file, parsed.points, parsed.partStarts, wide, std::nullopt});
    }
    Track ride;
    for (int k = 0; k < 400; ++k) {
        TrackPoint p;
        p.latitude = 45.0 + k * 100 / 111'195.0;
        p.longitude = 6.0 + k * 40 / 78'600.0;
        p.timestamp = dateFromSeconds(1.7e9 + 10.0 * k);
        ride.push_back(p);
    }
    ride[200].longitude += 5000 / 78'600.0;
    cases.push_back({"a spike", ride, {}, {200, 201}, 200});

    for (const Case& c : cases) {
        const TrackOverlayInput input = TrackOverlayInput::fromTrack(c.points, c.partStarts, Uuid::random(),
                                                                     ActivityType::hiking, TrackColorMode::uniform);
        std::vector<Coordinate> drawn;
        const TrackGeometry geometry(c.points, c.partStarts);
        for (const std::size_t i : geometry.drawnPoints())
            drawn.push_back(input.coordinates[i]);
        const MapRect rect = around(c.stray ? drawn : input.coordinates, 0.05);
        const QImage image = QImage::fromData(run(MapLayer::osm, rect, {input}, 1200, false, red), "PNG");
        ASSERT_FALSE(image.isNull()) << c.name;
        const MapRect shown = E::framedRegion(MapLayer::osm, rect, 1200);
        for (const std::size_t b : c.undrawnSteps) {
            EXPECT_TRUE(drawnNear(image, shown, input.coordinates[b - 1], red) || c.stray == b - 1) << c.name << " " << b;
            EXPECT_FALSE(drawnNear(image, shown, middle(c.points[b - 1], c.points[b]), red)) << c.name << " " << b;
        }
        std::filesystem::create_directories(CORVEL_SCREENS_DIR);
        std::string name = "map-export-parts-" + c.name.substr(c.name.rfind('/') + 1);
        std::replace(name.begin(), name.end(), ' ', '-');
        image.save(QString::fromStdString((std::filesystem::path(CORVEL_SCREENS_DIR) / (name + ".png")).string()));
    }
}

} // namespace
} // namespace corvel
