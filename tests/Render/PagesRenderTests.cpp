// The activity page built from a real store: which files a folder holds for
// each choice, the numbering of media, points of interest, chart pictures.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <QBuffer>
#include <QImage>

#include <nlohmann/json.hpp>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/MediaPlacement.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/ChartImages.h"
#include "CorvelRender/Pdf/PdfReport.h"
#include "CorvelMapKit/View/TrackPolylines.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include <fmt/format.h>
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using namespace corvel::Pages;

namespace {

// Returns a genuine PNG encoded in memory, so code that decodes the picture can work with it.
QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Reduces a rendered page to the set of its file names, for comparing which files were made
// without their contents.
std::set<std::string> names(const Output& out)
{
    std::set<std::string> s;
    for (const auto& [k, v] : out.files)
        s.insert(k);
    return s;
}

// Fixture with a store holding one hiking activity of 60 points. A test adjusts request and
// sources, then calls render(), which reads the track from the repository. The sources stand in
// for map drawing and media access, so a test decides what they return and can record what they
// were asked.
class PageRender : public ::testing::Test, public test::StoreFixture {
protected:
    void SetUp() override
    {
        payload = test::makePayload();
        payload.activityType = ActivityType::hiking;
        payload.trackData = test::trackBlob(60, true);
        repository.createActivity(payload);
        // The summary is read back from the store, as the page would receive it. It is a copy: a
        // test that changes the activity later has to fetch it again.
        request.activity = repository.fetchSummary(payload.id).value();
        sources.mapPicture = [this](MapLayer, MapRect, const TrackOverlayInput& t, int size, QColor) {
            ++mapCalls;
            lastSize = size;
            // The map picture must be given every point of the track. Tests that store a track of
            // another length therefore replace this function.
            EXPECT_EQ(t.coordinates.size(), 60u);
            // An empty optional is how a map source reports that it could not draw; mapFails
            // selects that answer.
            return mapFails ? std::optional<QByteArray>() : std::optional<QByteArray>(pngOf(160, 100));
        };
    }
    Output render() { return renderActivityPage(request, repository, sources); }

    ActivityCreationPayload payload;
    ActivityPageRequest request;
    PageSources sources;
    int mapCalls = 0;
    int lastSize = 0;
    bool mapFails = false;
};

using Map = WebExportOptions::MapRendering;
using Profile = WebExportOptions::ProfileRendering;

} // namespace

TEST_F(PageRender, FileSetsOfStaticAndInteractivePagesInAFolderAndPublished)
{
    struct Case {
        Map map;
        Profile profile;
        bool published;
        bool mapFails;
        std::set<std::string> files;
        // Path of the picture announced in og:image, relative to the page, or none when the page
        // must not announce one.
        std::optional<std::string> preview;
    };
    // Two static charts, each in two widths and two colour schemes, make eight pictures; with the
    // map and index.html that is ten files. With an interactive map no picture exists to announce,
    // so a published page gets an extra apercu.png, and an unpublished one goes without.
    const Case cases[] = {
        {Map::staticImage, Profile::staticImage, false, false,
         {"index.html", "images/carte.png", "images/profil-distance.png", "images/profil-temps.png",
          "images/profil-distance-etroit.png", "images/profil-temps-etroit.png", "images/profil-distance-sombre.png",
          "images/profil-temps-sombre.png", "images/profil-distance-etroit-sombre.png",
          "images/profil-temps-etroit-sombre.png"},
         "images/carte.png"},
        {Map::interactive, Profile::interactive, true, false, {"index.html", "images/apercu.png"}, "images/apercu.png"},
        {Map::interactive, Profile::interactive, false, false, {"index.html"}, std::nullopt},
        // A static map whose picture fails: the track on a plain background, said, and the page's preview.
        {Map::staticImage, Profile::interactive, true, true, {"index.html", "images/carte.png"}, "images/carte.png"},
    };
    for (const auto& c : cases) {
        request.options.map = c.map;
        request.options.profile = c.profile;
        // The presence of a public address is what makes a page count as published.
        request.publicURL = c.published ? std::optional<std::string>("https://site.example/traces/abc/") : std::nullopt;
        mapFails = c.mapFails;
        Output out = render();
        EXPECT_EQ(names(out), c.files);
        std::string html = out.files.at("index.html").toStdString();
        // plainMap is reported only when a static map was wanted and its picture failed, and the
        // note in the page must appear in exactly the same case.
        EXPECT_EQ(out.plainMap, c.mapFails && c.map == Map::staticImage);
        EXPECT_EQ(html.find("class=\"map-plain-note\"") != std::string::npos, out.plainMap);
        // A published page announces the picture by its full address, the public URL followed by
        // the relative path; an unpublished one keeps the relative path.
        if (c.preview)
            EXPECT_NE(html.find("og:image\" content=\"" + request.publicURL.value_or("") + *c.preview), std::string::npos);
        else
            EXPECT_EQ(html.find("og:image"), std::string::npos);
        // The map library is loaded only by a page with an interactive map, so a static page does
        // not depend on it.
        EXPECT_EQ(html.find("leaflet.js") != std::string::npos, c.map == Map::interactive);
        // The header's badge shows the hike's kind, not an empty disc.
        EXPECT_NE(html.find("<div class=\"badge\" role=\"img\" aria-label=\"Randonnée\">" +
                            std::string(emoji(ActivityType::hiking)) + "</div>"),
                  std::string::npos);
    }
    // A static map whose picture fails: the plain one takes its place, no overview is asked.
    EXPECT_EQ(lastSize, 2000);
}

// The stored file lies in folders of the user's synced folder: the page, which
// is published, names the file alone; its title carries no direction mark.
TEST_F(PageRender, TheFooterNamesTheFileAloneAndTheTitleNoDirectionMark)
{
    repository.updateSourceFileName(payload.id, "Randonnée/2025/07/Sortie du matin.gpx");
    request.activity = repository.fetchSummary(payload.id).value();
    // The title starts with U+202B, an invisible character that sets the direction of the text
    // after it.
    request.activity.title = "\u202BCol d'été";
    // The store keeps the whole path, so shortening it to the file's name is the work of the page.
    ASSERT_EQ(request.activity.sourceFileName, "Randonnée/2025/07/Sortie du matin.gpx");
    const std::string html = render().files.at("index.html").toStdString();
    EXPECT_NE(html.find(" · Fichier : GPX <bdi>Sortie du matin.gpx</bdi></p>"), std::string::npos);
    // Searches the whole page, since the folders must not show up elsewhere either, such as in its
    // metadata.
    EXPECT_EQ(html.find("Randonnée/2025"), std::string::npos);
    const auto title = html.find("<title>");
    ASSERT_NE(title, std::string::npos);
    // Compares everything from the opening tag to the closing one, so a mark left before or after
    // the text would show.
    EXPECT_EQ(html.substr(title, html.find("</title>") - title), "<title>Col d'été");
}

// Each chart twice: 2,000 × 600 for a wide page, 800 × 560 for a phone; and
// both again in a dark page's colours for a dark screen.
TEST_F(PageRender, ChartPicturesForWidePagesAndForPhones)
{
    request.options.map = Map::staticImage;
    request.options.profile = Profile::staticImage;
    Output out = render();
    const std::string html = out.files.at("index.html").toStdString();
    for (const char* chart : {"profil-distance", "profil-temps"}) {
        SCOPED_TRACE(chart);
        const QImage wide = QImage::fromData(out.files.at(std::string("images/") + chart + ".png"), "PNG");
        EXPECT_EQ(wide.size(), QSize(2000, 600));
        // The corner pixel lies outside the drawing and shows the background: white in the light
        // pictures, the dark page's own grey in the others.
        EXPECT_EQ(wide.pixelColor(0, 0), QColor(Qt::white));
        const QImage narrow = QImage::fromData(out.files.at(std::string("images/") + chart + "-etroit.png"), "PNG");
        EXPECT_EQ(narrow.size(), QSize(800, 560));
        EXPECT_EQ(narrow.pixelColor(0, 0), QColor(Qt::white));
        for (const char* dark : {"-sombre.png", "-etroit-sombre.png"}) {
            const QImage picture = QImage::fromData(out.files.at(std::string("images/") + chart + dark), "PNG");
            EXPECT_EQ(picture.size(), std::string(dark) == "-sombre.png" ? QSize(2000, 600) : QSize(800, 560));
            EXPECT_EQ(picture.pixelColor(0, 0), QColor(0x2c, 0x2c, 0x2e));
        }
        const std::string images = std::string("images/") + chart;
        // A browser takes the first source whose condition holds, so the order matters. A dark
        // phone matches all three and must meet the dark narrow picture first; after it come dark,
        // then narrow. The img element is the light wide fallback. The words "screen and" keep the
        // dark pictures off paper, so a printed page uses the light ones.
        EXPECT_NE(html.find(R"x(<picture><source media="screen and (prefers-color-scheme: dark) and (max-width: 600px)" srcset=")x"
                            + images + R"x(-etroit-sombre.png"><source media="screen and (prefers-color-scheme: dark)" srcset=")x"
                            + images + R"x(-sombre.png"><source media="(max-width: 600px)" srcset=")x" + images
                            + R"(-etroit.png"><img class="chart" src=")" + images + R"(.png")"),
                  std::string::npos);
    }
}

TEST_F(PageRender, WithoutATrackTheBuilderFails)
{
    // Removes the track behind the summary already held in the request, so the failure has to come
    // from reading the store while the page is built.
    exec("UPDATE Activity SET trackData = NULL");
    try {
        render();
        FAIL();
    } catch (const HTMLReportError& e) {
        EXPECT_EQ(e.kind(), HTMLReportErrorKind::noTrackData);
    }
    // The missing track is noticed before any map picture is asked for.
    EXPECT_EQ(mapCalls, 0);
}

TEST_F(PageRender, MediaNumberingSkipsAVideoThatCouldNotBeExported)
{
    // A video that fails to export, a photo with its own position, then a video that succeeds. The
    // numbers count the media that reach the page: p2 becomes photo-1 and v3 becomes video-2, with
    // no gap where v1 was.
    request.assets = {{"v1", true, {"a|1", "a", 1.0}, {}, {}, {}},
                      {"p2", false, {"b|2", "b", 2.0}, {}, 45.01, 6.01},
                      {"v3", true, {"c|3", "c", 3.0}, {}, {}, {}}};
    sources.exportVideo = [](const PageMediaAsset& a) {
        // An empty optional means the video could not be exported. The page is still built,
        // without that video.
        return a.identifier == "v1" ? std::optional<QByteArray>() : std::optional<QByteArray>(QByteArray("mp4"));
    };
    sources.fullImage = [](const PageMediaAsset&) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return std::optional<QImage>(image);
    };
    Output out = render();
    // Photos and videos share one count, and a video's poster takes the number of its video.
    EXPECT_EQ(names(out), (std::set<std::string>{"index.html", "images/photo-1.jpg", "images/video-2.mp4",
                                                 "images/poster-2.jpg"}));
    std::string html = out.files.at("index.html").toStdString();
    EXPECT_NE(html.find("data-src=\"images/video-2.mp4\""), std::string::npos);
    // The asset's own latitude, 45.01, is written with six decimals.
    EXPECT_NE(html.find("data-lat=\"45.010000\""), std::string::npos);
    // Despite its name, the option also takes the videos and their posters out of the page.
    request.options.includePhotos = false;
    EXPECT_EQ(names(render()), (std::set<std::string>{"index.html"}));
}

// The page of a reversed copy puts a photo without a position where the
// rider was at its time, not where the copy's mirrored times say.
TEST_F(PageRender, APhotoOnAReversedCopysPageStandsWhereItWasTaken)
{
    // Positions and times of the original ride, decoded before the copy is made, serve as the
    // reference for where the photo belongs.
    const Track points = TrackPointCodec::decodePointsOnly(payload.trackData);
    ActivityCreationPayload copy = payload;
    copy.id = Uuid::random();
    copy.title = "Sortie (sens inversé)";
    // The reversed copy holds the same 60 places in the opposite order: original point 10 becomes
    // point 49 of the copy.
    copy.trackData = TrackPointCodec::encode(TrackOperations::reverse(points));
    repository.createActivity(copy);
    // Links the copy to the ride it was made from, so that the original's times can be found for
    // placing media. The link is stored before the summary is fetched for the request.
    repository.updateEditedFromActivityId(copy.id, payload.id);
    request.activity = repository.fetchSummary(copy.id).value();
    // The photo has the time of original point 10 and no position, so it can only be placed by
    // time. Matched against the copy's mirrored times it would land near original point 49.
    request.assets = {{"p1", false, {"a|1", "a", 1.0}, points[10].timestamp, {}, {}}};
    sources.fullImage = [](const PageMediaAsset&) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return std::optional<QImage>(image);
    };
    const std::string html = render().files.at("index.html").toStdString();
    EXPECT_NE(html.find(fmt::format("data-lat=\"{:.6f}\"", points[10].latitude)), std::string::npos)
        << "taken at " << points[10].latitude;
}

// The photos are read and encoded side by side on the pool, and still go
// into the page in the request's order: the first is read while the second
// is, and ends only after it.
TEST_F(PageRender, PhotosAreReadSideBySideAndKeepTheirOrder)
{
    request.assets = {{"p1", false, {"a|1", "a", 1.0}, {}, {}, {}},
                      {"p2", false, {"b|2", "b", 2.0}, {}, {}, {}},
                      {"p3", false, {"c|3", "c", 3.0}, {}, {}, {}}};
    // One plain colour per photo, so each picture in the result can be traced back to its asset.
    const std::map<std::string, QColor> colours{{"p1", Qt::red}, {"p2", Qt::green}, {"p3", Qt::blue}};
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRead = false;
    bool firstSawSecond = false;
    std::set<std::thread::id> threads;
    // Called from several threads at once, so everything it shares is read and written under the
    // mutex, except the colours, which do not change.
    sources.fullImage = [&](const PageMediaAsset& a) {
        {
            // The lock ends with this block, before the picture is made. While the first photo
            // waits, the condition variable releases the mutex, which lets the second photo's
            // thread enter and set the flag.
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            // Bounded only so that a build reading one photo after another fails instead of hanging.
            if (a.identifier == "p1")
                firstSawSecond = changed.wait_for(lock, std::chrono::seconds(30), [&] { return secondRead; });
        }
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colours.at(a.identifier));
        // Marks the second photo as read and wakes the first. If the photos were read one by one,
        // the first would wait out its time and firstSawSecond would stay false.
        if (a.identifier == "p2") {
            std::lock_guard lock(mutex);
            secondRead = true;
            changed.notify_all();
        }
        return std::optional<QImage>(image);
    };
    Output out = render();
    EXPECT_TRUE(firstSawSecond) << "the second photo was read while the first one was";
    // The set holds one id for each thread that read a photo; two or more confirm that the reading
    // was spread out.
    EXPECT_GE(threads.size(), 2u);
    // The file number must follow the request's order although the first photo finished after the
    // second.
    for (const auto& [file, colour] : std::map<std::string, QColor>{
             {"images/photo-1.jpg", Qt::red}, {"images/photo-2.jpg", Qt::green}, {"images/photo-3.jpg", Qt::blue}}) {
        const QImage photo = QImage::fromData(out.files.at(file), "JPEG");
        ASSERT_FALSE(photo.isNull()) << file;
        const QColor seen = photo.pixelColor(20, 15);
        // JPEG changes colours slightly, so the three channel differences are summed and up to 39
        // is accepted. A photo in the wrong place would differ by about 510, far beyond that.
        EXPECT_LT(std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green())
                      + std::abs(seen.blue() - colour.blue()),
                  40)
            << file;
    }
}

TEST_F(PageRender, LineAndParagraphSeparatorsInAPointOfInterestNameAreEscaped)
{
    auto points = TrackPointCodec::decodePointsOnly(payload.trackData);
    // U+2028 and U+2029 may stand raw in JSON, but older JavaScript treats them as line ends
    // inside a string, which would break a script holding this text. They must therefore be
    // written as escapes.
    std::vector<TrackPOI> pois{TrackPOI{Uuid::random(), "Refuge\u2028du lac\u2029été", TrackPOI::Kind::pass, 0}};
    const std::string json = pointsOfInterestJson(pois, points, ElevationProfileBuilder::build(points), {});
    EXPECT_EQ(json.find("\u2028"), std::string::npos);  // no raw separator
    EXPECT_EQ(json.find("\u2029"), std::string::npos);
    EXPECT_NE(json.find("Refuge\\u2028du lac\\u2029été"), std::string::npos) << json;
    // And it reads back as the same name.
    EXPECT_EQ(nlohmann::json::parse(json)[0]["name"], "Refuge\u2028du lac\u2029été");
}

TEST_F(PageRender, PointOfInterestBelowAPhotoWithinAHundredAndFiftyMetres)
{
    auto points = TrackPointCodec::decodePointsOnly(payload.trackData);
    // The two distances frame the limit: at 149 m the point of interest is placed below the photo,
    // at 150 m it no longer is.
    for (double gap : {149.0, 150.0}) {
        // A photo due north of the start, `gap` metres away along the meridian
        // (WGS84: 1° of latitude is about 111.13 km at 45°).
        double lat = points[0].latitude + gap / 111131.745;
        // One photo for which the test sets only a position, the thing the distance is measured
        // from.
        std::vector<PhotoItem> items(1);
        items[0].lat = lat;
        items[0].lon = points[0].longitude;
        // The name holds a closing script tag. Inside a script element of the page, a raw one
        // would end the script early, whatever string it stood in.
        std::vector<TrackPOI> pois{TrackPOI{Uuid::random(), "Col </script><b>", TrackPOI::Kind::pass, 0}};
        auto altitudes = ElevationProfileBuilder::build(points);
        std::string json = pointsOfInterestJson(pois, points, altitudes, items);
        // No opening angle bracket may remain anywhere in the output. Escaping that character
        // alone is enough to break up a tag, so the closing bracket stays as it is.
        EXPECT_EQ(json.find('<'), std::string::npos);
        EXPECT_NE(json.find("\\u003c/script>"), std::string::npos);
        EXPECT_NE(json.find(gap < 150 ? "\"below\":true" : "\"below\":false"), std::string::npos) << gap << json;
        EXPECT_NE(json.find("\"alt\":"), std::string::npos);
    }
}

// A ride eastwards with one point 5 km north of the road for a second: the page's picture
// and the report's are framed on the ride and draw no line to the point.
TEST_F(PageRender, TheMapPicturesOfARideWithAJumpAreFramedOnTheRide)
{
    // Each step is 10 m north and 30 m east in 3 s, about 10.5 m/s, an ordinary speed on a
    // bicycle.
    Track ride;
    for (int k = 0; k < 300; ++k) {
        TrackPoint p;
        p.latitude = 45.0 + k * 10 / 111'195.0;
        p.longitude = 6.0 + k * 30 / 78'600.0;
        p.timestamp = dateFromSeconds(1.7e9 + 3.0 * k);
        ride.push_back(p);
    }
    // Point 150 keeps its time and longitude and moves 5 km north. That is about 6.5 km north of
    // the start, while the ride itself ends 2990 m north of it, so a frame that included the point
    // would be clearly taller.
    TrackPoint off = ride[150];
    off.latitude += 5000 / 111'195.0;
    ride[150] = off;
    ActivityCreationPayload glitch = test::makePayload();
    glitch.activityType = ActivityType::cyclingRoad;
    glitch.trackData = TrackPointCodec::encodePoints(ride, {});
    repository.createActivity(glitch);
    request.activity = repository.fetchSummary(glitch.id).value();

    std::vector<std::pair<MapRect, TrackOverlayInput>> drawn;
    // Replaces the fixture's function, which expects 60 points, and records the region and track
    // of each request so both pictures can be examined afterwards.
    sources.mapPicture = [&drawn](MapLayer, MapRect region, const TrackOverlayInput& t, int, QColor) {
        drawn.emplace_back(region, t);
        return std::optional<QByteArray>(pngOf(160, 100));
    };
    request.options.map = Map::staticImage;
    render();
    PDFReportRequest report;
    report.activity = request.activity;
    report.layer = MapLayer::osm;
    report.exportedAt = dateFromSeconds(1.75e9);
    // The report draws its map through the same sources, so its request is added to the list after
    // the page's.
    EXPECT_FALSE(Pdf::render(report, repository, sources).isEmpty());

    ASSERT_EQ(drawn.size(), 2u);
    // Map coordinates grow towards the south. The region's upper edge must therefore have a larger
    // y than the stray point, which leaves that point out, and a smaller one than the ride's
    // northern end, which keeps the ride in.
    const QPointF spike = WebMercator::mapPoint(Coordinate{off.latitude, off.longitude});
    const QPointF north = WebMercator::mapPoint(Coordinate{ride.back().latitude, ride.back().longitude});
    for (const auto& [region, t] : drawn) {
        EXPECT_GT(region.y, spike.y());
        EXPECT_LT(region.y, north.y());
        // Builds the lines as the map would draw them and checks each of their points: all have to
        // lie well south of the stray one, so no line leads to it.
        for (const TrackPolyline& line : buildPolylines(std::vector<TrackOverlayInput>{t}, TrackColoring::standard()))
            for (const MapPoint& p : line.points)
                EXPECT_GT(p.y, spike.y() + 1000);
    }
}

// A walk over three days, its parts 11 km apart: the page's picture, its
// interactive map and the report's picture each draw three lines, and never
// the straight steps between them.
TEST_F(PageRender, TheMapsOfAWalkInThreePartsDrawEachPartAsItsOwnLine)
{
    const ParsedTrack walk =
        GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx");
    // Two starts mean three parts. Checked with ASSERT because both entries are indexed below.
    ASSERT_EQ(walk.partStarts.size(), 2u);
    ActivityCreationPayload days = test::makePayload();
    days.activityType = ActivityType::hiking;
    // The part starts are stored together with the points; the page and the report have to recover
    // them from the store.
    days.trackData = TrackPointCodec::encodePoints(walk.points, walk.partStarts);
    repository.createActivity(days);
    request.activity = repository.fetchSummary(days.id).value();

    std::vector<TrackOverlayInput> drawn;
    sources.mapPicture = [&drawn](MapLayer, MapRect, const TrackOverlayInput& t, int, QColor) {
        drawn.push_back(t);
        return std::optional<QByteArray>(pngOf(160, 100));
    };
    request.options.map = Map::staticImage;
    render();
    // An interactive page that is not published asks for no map picture, so this second rendering
    // adds nothing to the list.
    request.options.map = Map::interactive;
    const std::string html = render().files.at("index.html").toStdString();
    PDFReportRequest report;
    report.activity = request.activity;
    report.layer = MapLayer::osm;
    report.exportedAt = dateFromSeconds(1.75e9);
    EXPECT_FALSE(Pdf::render(report, repository, sources).isEmpty());

    ASSERT_EQ(drawn.size(), 2u); // the page's picture, the report's
    for (const TrackOverlayInput& t : drawn) {
        // The pictures get the whole walk in one request; the division into lines comes from the
        // part starts that travel with it.
        EXPECT_EQ(t.coordinates.size(), walk.points.size());
        const auto lines = buildPolylines(std::vector<TrackOverlayInput>{t}, TrackColoring::standard());
        ASSERT_EQ(lines.size(), 3u);
        // A part runs from its start to just before the next one: the first holds as many points
        // as the index of the second part, the last holds what remains after the start of the
        // third.
        EXPECT_EQ(lines[0].points.size(), walk.partStarts[0]);
        EXPECT_EQ(lines[2].points.size(), walk.points.size() - walk.partStarts[1]);
    }
    // The interactive map is given the same parts, and draws them as lines of their own.
    EXPECT_NE(html.find("var partStarts = [" + std::to_string(walk.partStarts[0]) + "," +
                        std::to_string(walk.partStarts[1]) + "];"),
              std::string::npos);
    // In the page's script a part is a pair of first and last index, both included. JavaScript's
    // slice leaves out its end, so the + 1 keeps the last point of each part on its line.
    EXPECT_NE(html.find("parts.map(function (p) { return coords.slice(p[0], p[1] + 1); })"), std::string::npos);
}
