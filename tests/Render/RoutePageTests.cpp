// The route page: its stage records and markers gathered from a real store,
// the shared thinning and picture-type rules, the script data literals and
// the document's texts.

#include <gtest/gtest.h>

#include <regex>

#include <filesystem>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelRender/Pages/RoutePage.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using namespace corvel::Pages;

namespace {

// Builds a straight diagonal track that starts at 45° N, 6° E with an altitude of 1000 m. One step
// is 0.0005° both ways, which is about 68 m at this latitude, and altitudeStep metres of climb.
// Timestamps are left unset. The regular spacing lets the tests derive point counts and index
// ranges by hand.
Track line(std::size_t count, double altitudeStep = 1.0)
{
    Track points;
    for (std::size_t i = 0; i < count; ++i) {
        TrackPoint p;
        p.latitude = 45.0 + 0.0005 * static_cast<double>(i);
        p.longitude = 6.0 + 0.0005 * static_cast<double>(i);
        p.altitude = 1000.0 + altitudeStep * static_cast<double>(i);
        points.push_back(p);
    }
    return points;
}

// Copies the coordinates of track[at], so the waypoint lies exactly on that point. The index is
// not checked and must be below track.size(). The random id is what a stage refers to as its stop,
// so the waypoints have to be made before the stages that end at them.
RouteWaypoint waypoint(const Track& track, std::size_t at, std::optional<std::string> name, RouteWaypoint::Role role)
{
    return RouteWaypoint{Uuid::random(), track[at].latitude, track[at].longitude, std::move(name), role};
}

// Both from and to belong to the stage, and neighbours share their boundary point: 0–20 is
// followed by 20–40. The stop is the id of the waypoint where the stage ends; it stays empty for a
// stage without one, such as the last stage of a route.
Stage stage(const Uuid& route, std::int64_t order, std::int64_t from, std::int64_t to, std::optional<Uuid> stop = {})
{
    Stage s;
    s.id = Uuid::random();
    s.activityId = route;
    s.order = order;
    s.startIndex = from;
    s.endIndex = to;
    s.stopWaypointId = stop;
    return s;
}

// Leading bytes alone, not a picture that could be decoded. That is enough here because the
// extension is chosen from the bytes; cutting this array to its first three bytes already changes
// the answer to jpg.
const std::vector<std::uint8_t> pngBytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
const std::vector<std::uint8_t> jpegBytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};

// Noon UTC of 13 July 2025 and of 1 June 2025.
const Date july13 = dateFromSeconds(1752408000);
// Noon keeps both dates on the same calendar day in time zones from UTC-12 to UTC+11, so the
// expected date texts do not hang on the zone of the machine.
const Date june1 = dateFromSeconds(1748779200);

} // namespace

// A route in two parts 11 km apart: the stage across the break and the
// stage after it count no distance for the step into the part, in their
// figures and their profiles; a route in one part reads as before.
TEST(RoutePageRecords, AStageAcrossAPartBreakSkipsTheStepIntoThePart)
{
    // Indices 0 to 20. Point 10 will open the second part.
    Track track = line(21);
    // 0.1° of latitude is about 11.1 km. All the later points move together, so the step from 9 to
    // 10 is the one that grows; the other steps keep their 68 m.
    for (std::size_t i = 10; i < track.size(); ++i)
        track[i].latitude += 0.1;
    const Uuid route = Uuid::random();
    const std::vector<Stage> stages{stage(route, 0, 0, 15), stage(route, 1, 15, 20)};
    // Holds the index of the first point of each part after the first: {10} means points 0–9 and
    // 10–20. An empty list means a single part.
    const std::vector<std::size_t> parted{10};
    const std::vector<double> along = ElevationProfileBuilder::trackDistances(track, parted);
    const std::vector<double> straight = ElevationProfileBuilder::trackDistances(track);
    // The two ways of measuring must differ by the jump, or the two cases below could not be told
    // apart.
    ASSERT_GT(straight[15] - along[15], 11000);
    // The first stage, 0–15, contains the jump and changes between the cases. The second, 15–20,
    // lies wholly after it, so it would show a jump wrongly carried forward from the stage before.
    const struct {
        std::vector<std::size_t> parts;
        double first, second;
    } cases[] = {
        {parted, along[15], along[20] - along[15]},
        {{}, straight[15], straight[20] - straight[15]},
    };
    for (const auto& c : cases) {
        PageFiles files;
        const auto records = routeStageRecords(ActivitySummary{}, track, stages, {}, WebExportOptions{}, files, c.parts);
        ASSERT_EQ(records.size(), 2u);
        const double expected[] = {c.first, c.second};
        for (std::size_t i = 0; i < 2; ++i) {
            // Tells the four checks apart in a failure message: 10 and 11 are the two stages of
            // the parted case, 0 and 1 those of the single part.
            SCOPED_TRACE(c.parts.size() * 10 + i);
            EXPECT_NEAR(records[i].distance, expected[i], 1e-6);
            ASSERT_FALSE(records[i].profile.empty());
            // Profile distances restart at zero for each stage. The last sample of the second
            // stage is therefore along[20] - along[15], not the distance from the start of the
            // route.
            EXPECT_NEAR(records[i].profile.back().d, expected[i], 1e-6);
        }
    }
}

// Recordings in parts cut in three stages: each stage's map draws its lines
// alone, never a step between two parts (the walk's are 11 km).
TEST(RoutePageRecords, AStagesMapDrawsEachPartAsALineOfItsOwn)
{
    for (const char* file : {"togeojson/multitrackgpx.gpx", "gpxpy/korita-zbevnica.gpx"}) {
        SCOPED_TRACE(file);
        const ParsedTrack parsed = GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / file);
        const std::int64_t n = static_cast<std::int64_t>(parsed.points.size());
        const Uuid route = Uuid::random();
        // Cut by point count, not by distance or by part, so that part breaks can fall inside a
        // stage. The last stage ends at n - 1 because the end index is itself a point of the
        // stage.
        const std::vector<Stage> stages{stage(route, 0, 0, n / 3), stage(route, 1, n / 3, 2 * n / 3),
                                        stage(route, 2, 2 * n / 3, n - 1)};
        PageFiles files;
        const auto records = routeStageRecords(ActivitySummary{}, parsed.points, stages, {}, WebExportOptions{}, files,
                                               parsed.partStarts);
        ASSERT_EQ(records.size(), 3u);
        std::size_t lines = 0;
        double longest = 0;
        for (const RouteStageVM& r : records) {
            // lineStarts leaves out the first line, which starts at coordinate 0. A stage with
            // starts {4, 9} has three lines, and one with an empty list still has one.
            lines += r.lineStarts.size() + 1;
            for (std::size_t i = 1; i < r.coords.size(); ++i) {
                // When i opens a line, the pair i - 1, i is the gap between two lines and is not
                // drawn, so its length does not count.
                if (std::find(r.lineStarts.begin(), r.lineStarts.end(), i) != r.lineStarts.end())
                    continue;
                // The pair holds copies of both coordinates, and binding it to a const reference
                // keeps it alive to the end of the loop body. In each coordinate first is the
                // latitude and second the longitude.
                const auto& [a, b] = std::pair(r.coords[i - 1], r.coords[i]);
                longest = std::max(longest, GeoMath::haversine(a.first, a.second, b.first, b.second));
            }
            const std::string literal = stageGroupLiteral(r);
            // The nested lines array must appear exactly when the stage has more than one line.
            // The message is cut to 80 characters because the literal holds the whole stage.
            EXPECT_EQ(literal.find(",lines:[[[") != std::string::npos, !r.lineStarts.empty()) << literal.substr(0, 80);
        }
        // Three stages give three lines even without a break. More than three proves that a break
        // fell inside a stage, without which the length check below would show nothing.
        EXPECT_GT(lines, 3u);
        // Wide enough for the spacing of the recorded points, yet far below the gap between two
        // parts.
        EXPECT_LT(longest, 1500);
    }
}

TEST(RoutePageRecords, CoordinateBudgetAndThinning)
{
    // The values follow 1800 points shared among the stages by whole division, with a floor of
    // 200: 1800 / 7 gives 257, while 1800 / 30 would give 60 and is raised to 200. No stages
    // counts like one, which also avoids a division by zero.
    const std::pair<std::size_t, std::size_t> budgets[] = {{0, 1800}, {1, 1800}, {2, 900}, {7, 257}, {9, 200}, {10, 200}, {30, 200}};
    for (auto [stages, budget] : budgets)
        EXPECT_EQ(routeCoordinateBudget(stages), budget) << stages;

    // 3000 points for a budget of 1500 means every second point: 0, 2, up to 2998, which makes
    // 1500. The final point 2999 is then added so that the line reaches its end, and the result
    // exceeds the budget by one.
    Track big = line(3000);
    auto thinned = decimatedCoordinates(big, 1500);
    ASSERT_EQ(thinned.size(), 1501u);
    EXPECT_EQ(thinned[1].first, big[2].latitude);
    EXPECT_EQ(thinned[1499].first, big[2998].latitude);
    EXPECT_EQ(thinned[1500].first, big[2999].latitude);
    // Below the budget every point stays, and the last one is not added a second time.
    EXPECT_EQ(decimatedCoordinates(line(1200), 1500).size(), 1200u);
    // A budget of zero must neither divide by zero nor empty a track that has points; an empty
    // track stays empty.
    EXPECT_EQ(decimatedCoordinates(big, 0).size(), 1u);
    EXPECT_TRUE(decimatedCoordinates(Track{}, 10).empty());

    // Bytes that are not recognised as png give jpg, and this includes an empty picture and a
    // signature cut short.
    EXPECT_EQ(imageExtension(pngBytes), "png");
    EXPECT_EQ(imageExtension(jpegBytes), "jpg");
    EXPECT_EQ(imageExtension(std::vector<std::uint8_t>{}), "jpg");
    EXPECT_EQ(imageExtension(std::vector<std::uint8_t>{0x89, 'P', 'N'}), "jpg");
}

TEST(RoutePageRecords, ProfileSamplesKeepEveryPointOrOneInTenAndTheLastAgain)
{
    // Unlike the thinned coordinates, the profile appends the last point even when it was already
    // taken: 100 points give 101 samples.
    EXPECT_EQ(profileSamples(line(100), 140).size(), 101u);
    // 1400 / 140 gives a step of ten: points 0, 10, up to 1390 make 140 samples, and point 1399
    // comes as the 141st. Sample 139 is thus point 1390, which lies before the final sample.
    auto many = profileSamples(line(1400), 140);
    ASSERT_EQ(many.size(), 141u);
    EXPECT_EQ(many.back(), many[many.size() - 1]);
    EXPECT_GT(many.back().d, many[139].d);
    EXPECT_NEAR(many.front().lat, 45.0, 1e-9);
    // One point has no length to plot, so the profile stays empty instead of holding the same
    // point twice.
    EXPECT_TRUE(profileSamples(line(1), 140).empty());
}

TEST(RoutePageRecords, DeparturesArrivalsPointsOfInterestAndColours)
{
    Uuid route = Uuid::random();
    Track track = line(61);
    // Start, P1, A (stop), P2, B (stop), a point of interest as the final waypoint.
    std::vector<RouteWaypoint> w{waypoint(track, 0, "Start", RouteWaypoint::Role::shaping),
                                 waypoint(track, 10, "P1", RouteWaypoint::Role::poi),
                                 waypoint(track, 20, "A", RouteWaypoint::Role::stageStop),
                                 waypoint(track, 30, std::nullopt, RouteWaypoint::Role::poi),
                                 waypoint(track, 40, "B", RouteWaypoint::Role::stageStop),
                                 waypoint(track, 50, "  ", RouteWaypoint::Role::poi),
                                 waypoint(track, 60, "End", RouteWaypoint::Role::poi)};
    // The first two stages end at the stops A and B. The third names no stop, so its arrival has
    // to come from the final waypoint of the route.
    std::vector<Stage> stages{stage(route, 0, 0, 20, w[2].id), stage(route, 1, 20, 40, w[4].id), stage(route, 2, 40, 60)};
    // The blanks and the line break around the note are expected to be trimmed, while its accented
    // letters stay.
    stages[0].notes = "  Départ tôt\n";
    stages[1].plannedDate = july13;
    ActivitySummary summary;
    summary.title = "Tour";
    PageFiles files;
    WebExportOptions options;
    auto records = routeStageRecords(summary, track, stages, w, options, files);
    ASSERT_EQ(records.size(), 3u);
    // A departure is the first waypoint's name for the first stage and the previous stop's name
    // after that.
    const char* departures[] = {"Start", "A", "B"};
    const char* arrivals[] = {"A", "B", "End"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].departure, departures[i]);
        EXPECT_EQ(records[i].arrival, arrivals[i]);
        // Stages without a title of their own are numbered from one, although their order counts
        // from zero.
        EXPECT_EQ(records[i].name, "Étape " + std::to_string(i + 1));
        // Both ends are included, so 0–20, 20–40 and 40–60 hold 21 points each.
        EXPECT_EQ(records[i].coords.size(), 21u);
    }
    // P1 at index 10 lies within 0–20. The stop A at index 20 is not listed, since its role is not
    // that of a point of interest.
    ASSERT_EQ(records[0].pois.size(), 1u);
    EXPECT_EQ(records[0].pois[0].name, "P1");
    ASSERT_EQ(records[1].pois.size(), 1u);
    // A waypoint with no name at all gets the generic French label.
    EXPECT_EQ(records[1].pois[0].name, "Point d'intérêt");
    ASSERT_EQ(records[2].pois.size(), 1u);  // the blank name, unchanged; "End" is on no stage
    EXPECT_EQ(records[2].pois[0].name, "  ");
    EXPECT_EQ(records[0].notes, "Départ tôt");
    EXPECT_EQ(records[1].dateText, "13 juil. 2025");
    EXPECT_EQ(records[0].dateText, "");

    // The place in the list decides the ends: the last waypoint becomes the arrival although its
    // role is poi. Labels are positions counted from one over all the waypoints, so the kinds
    // share one numbering and the first stop is 3.
    auto markers = routeMarkers(w);
    std::vector<std::string> kinds;
    for (const auto& m : markers)
        kinds.push_back(m.kind + m.label);
    EXPECT_EQ(kinds, (std::vector<std::string>{"departure1", "poi2", "stop3", "poi4", "stop5", "poi6", "arrival7"}));

    options.includeNotes = false;
    for (const auto& r : routeStageRecords(summary, track, stages, w, options, files))
        EXPECT_EQ(r.notes, "");

    // Stages of eight steps, 0–8 up to 48–56, which fit within the 61 points. Seven of them run
    // past the four colours, so the fifth stage starts again with the first colour.
    std::vector<Stage> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(stage(route, i, i * 8, i * 8 + 8));
    auto colours = routeStageRecords(summary, track, seven, {}, options, files);
    const char* expected[] = {"#1E88E5", "#E53935", "#43A047", "#FB8C00", "#1E88E5", "#E53935", "#43A047"};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(colours[i].color, expected[i]);
    // Without waypoints there is no name to take, and the departure stays empty.
    EXPECT_EQ(colours[0].departure, "");
}

TEST(RoutePageRecords, AStopWithoutNameKeepsTheDepartureAndAStageBeyondTheTrackHasOnePoint)
{
    Uuid route = Uuid::random();
    Track track = line(30);
    std::vector<RouteWaypoint> w{waypoint(track, 0, "Start", RouteWaypoint::Role::shaping),
                                 waypoint(track, 10, std::nullopt, RouteWaypoint::Role::stageStop),
                                 waypoint(track, 29, "End", RouteWaypoint::Role::shaping)};
    // The first stage ends at the unnamed stop. The third lies wholly beyond the 30 points of the
    // track.
    std::vector<Stage> stages{stage(route, 0, 0, 10, w[1].id), stage(route, 1, 10, 29),
                              stage(route, 2, 500, 900)};
    ActivitySummary summary;
    PageFiles files;
    auto records = routeStageRecords(summary, track, stages, w, WebExportOptions{}, files);
    // A missing stop name leaves the arrival empty, and the next stage departs from the last name
    // known instead of from an empty one.
    EXPECT_EQ(records[0].arrival, "");
    EXPECT_EQ(records[1].departure, "Start");
    // Indices 500 and 900 are both brought back to the last point, 29. The stage shrinks to that
    // single coordinate, and one point gives no profile.
    ASSERT_EQ(records[2].coords.size(), 1u);
    EXPECT_EQ(records[2].coords[0].first, track.back().latitude);
    EXPECT_TRUE(records[2].profile.empty());
}

TEST(RoutePageLiterals, SamplesStagesAndMarkers)
{
    // Distance and altitude are cut to whole metres, so 1234.9 becomes 1234. Latitude and
    // longitude are rounded to five decimals, so 45.123456 becomes 45.12346. The slope, the fifth
    // field, is left out because it travels as a colour in a list of its own.
    EXPECT_EQ(profileSampleLiteral({1234.9, 567.8, 45.123456, 6.5, 3.2}), "[1234,567,45.12346,6.50000]");
    // One value or more from each of the five colours. A descent of 3 % shares the colour of a
    // gentle climb, while one of 5 % has its own.
    EXPECT_EQ(slopeColorText(3.2), "#33C759");
    EXPECT_EQ(slopeColorText(-5), "#007AFF");
    EXPECT_EQ(slopeColorText(-3), "#33C759");
    EXPECT_EQ(slopeColorText(6), "#FFCC00");
    EXPECT_EQ(slopeColorText(10), "#FF9400");
    EXPECT_EQ(slopeColorText(15), "#FF3B30");

    RouteStageVM s;
    s.index = 2;
    // A quote, a line break and a tag: each needs an escape in the script data, and the HTML row
    // escapes the quote and the tag in another way.
    s.name = "Col \"Noir\"\n<b>";
    s.distance = 45200;
    // The gain is rounded to 1234, whereas the profile samples are cut.
    s.gain = 1233.5;
    s.color = "#E53935";
    s.coords = {{45.1, 6.2}};
    s.pois = {{"Lac", 45.5, 6.25}};
    s.profile = {{0, 1000, 45.1, 6.2, -5}};
    EXPECT_EQ(stageLiteral(s),
              "{i:2,name:\"Col \\\"Noir\\\"\\n\\u003Cb>\",dep:\"\",arr:\"\",date:\"\",dist:\"45.20 km\",gain:\"+1234 m\","
              "color:\"#E53935\",ink:\"#000000\",notes:\"\",coords:[[45.100000,6.200000]],pois:[{name:\"Lac\",lat:45.500000,lon:6.250000}],"
              "prof:[[0,1000,45.10000,6.20000]],cols:[\"#007AFF\"],cover:null}");
    // The short form for the stage's own map. With one line it writes coords; the nested lines
    // array is for stages with several.
    EXPECT_EQ(stageGroupLiteral(s), "{color:\"#E53935\",ink:\"#000000\",coords:[[45.100000,6.200000]]}");
    EXPECT_EQ(markerLiteral({45, 6, "poi", "3", "Refuge"}),
              "{lat:45.000000,lon:6.000000,kind:\"poi\",label:\"3\",name:\"Refuge\"}");
    // The row is HTML, so the same name is escaped with entities here, and its line break stays as
    // it is.
    std::string row = stageRowHTML(s);
    EXPECT_NE(row.find("<span class=\"st-title\"><bdi>Col &quot;Noir&quot;\n&lt;b&gt;</bdi></span>"), std::string::npos) << row;
    EXPECT_NE(row.find("<span class=\"st-meta\">45.20 km · +1234 m</span>"), std::string::npos) << row;
    s.departure = "Aa";
    s.arrival = "Bb";
    // Each name stands in its own bdi element, so a name written from right to left cannot reorder
    // the arrow or the other name.
    EXPECT_NE(stageRowHTML(s).find("><bdi>Aa</bdi> → <bdi>Bb</bdi><"), std::string::npos);
}

TEST(RoutePageDocument, CountsDatesAndEscaping)
{
    // The first argument is the fallback, used when no stage has a date. Otherwise the first and
    // last dates present are joined, empty ones are skipped, and a lone date stands without an
    // arrow.
    EXPECT_EQ(dateRangeText("1 janv. 2025", {}), "1 janv. 2025");
    EXPECT_EQ(dateRangeText("x", {"12 juil. 2025", "", "14 juil. 2025"}), "12 juil. 2025 → 14 juil. 2025");
    EXPECT_EQ(dateRangeText("x", {"12 juil. 2025", "", ""}), "12 juil. 2025");

    ActivitySummary route;
    route.title = "Tour <b>";
    route.distance = 45200;
    route.elevationGain = 1234;
    route.startDate = june1;
    RouteStageVM a;
    a.name = "J <b>un</b>";
    a.color = "#1E88E5";
    a.dateText = "12 juil. 2025";
    std::vector<RouteStageVM> one{a};
    LeafletTileLayer tiles{"https://tile/{z}/{x}/{y}.png", 17, "© \"OSM\""};
    std::string html = routePageHTML(route, one, {}, tiles, "#FF0000", std::nullopt, std::nullopt);
    // The stage's date wins over the route's 1 June, and one stage takes the singular. The closing
    // bracket shows that nothing follows the date.
    EXPECT_NE(html.find("45.20 km · +1234 m · 1 étape · 12 juil. 2025<"), std::string::npos);
    // Covers both names at once, in the HTML and in the script data.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("<title>Tour &lt;b&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("name:\"J \\u003Cb>un\\u003C/b>\""), std::string::npos);
    // The same tile source is set up twice in the page, here and in the check below, with
    // different spacing. Both copies must keep the {z}/{x}/{y} marks and escape the quotes of the
    // attribution.
    EXPECT_NE(html.find("L.tileLayer(\"https://tile/{z}/{x}/{y}.png\", { maxZoom: 17, attribution: \"© \\\"OSM\\\"\" })"),
              std::string::npos);
    EXPECT_NE(html.find("L.tileLayer(\"https://tile/{z}/{x}/{y}.png\", { maxZoom:17, attribution:\"© \\\"OSM\\\"\" })"),
              std::string::npos);
    EXPECT_EQ(html.find("@@"), std::string::npos);
    EXPECT_EQ(html.find("Photos</h2>"), std::string::npos);
    EXPECT_NE(html.find("leaflet@1.9.4/dist/leaflet.js"), std::string::npos);

    // The middle stage has no date and the third alone has a picture, so the date range has to
    // bridge a gap and the gallery has to skip stages.
    RouteStageVM b = a, c = a;
    b.index = 2;
    b.dateText = "";
    c.index = 3;
    c.dateText = "14 juil. 2025";
    c.coverRef = "images/etape-3.jpg";
    html = routePageHTML(route, {a, b, c}, {}, tiles, "#FF0000", std::nullopt, std::nullopt);
    EXPECT_NE(html.find("3 étapes · 12 juil. 2025 → 14 juil. 2025"), std::string::npos);
    // The thumbnail leads to stage 3, the index of its stage, and not to 1, its place in the
    // gallery.
    EXPECT_NE(html.find("<button type=\"button\" class=\"gthumb\" data-go=\"3\" aria-label=\"Étape 3\"><img src=\"images/etape-3.jpg\""), std::string::npos);
    html = routePageHTML(route, {a, b}, {}, tiles, "#FF0000", std::nullopt, std::nullopt);
    EXPECT_NE(html.find("2 étapes"), std::string::npos);

    b.dateText = "";
    html = routePageHTML(route, {b}, {}, tiles, "#FF0000", std::nullopt, std::nullopt);
    EXPECT_NE(html.find("1 étape · 1 juin 2025<"), std::string::npos) << "the route's date stands in";
}

// Renders pages from routes that were really stored: storeRoute writes one, the test adds
// waypoints or stages through the repository, and request then reads the summary back for
// renderRoutePage.
class RoutePageStore : public ::testing::Test, public test::StoreFixture {
protected:
    // The points are stored encoded, and the figures are computed from the same points so that the
    // two agree. No waypoints or stages are written here; the tests add them under the returned
    // id.
    Uuid storeRoute(const Track& track)
    {
        ActivityCreationPayload p = test::makePayload();
        p.isCourse = true;
        p.trackData = TrackPointCodec::encode(track);
        p.stats = ActivityStats::fromPoints(track);
        repository.createActivity(p);
        return p.id;
    }
    // Options keep their defaults and there is no public address. value() throws if the route was
    // not stored, which fails the test at once.
    RoutePageRequest request(const Uuid& id)
    {
        RoutePageRequest r;
        r.route = repository.fetchSummary(id).value();
        return r;
    }
};

TEST_F(RoutePageStore, ARouteOfOnePointHasNoTrackAndTwoPointsGiveAPage)
{
    Uuid one = storeRoute(line(1));
    // FAIL leaves the test when nothing is thrown. An exception of another type is not caught here
    // and fails the test as well.
    try {
        renderRoutePage(request(one), repository);
        FAIL() << "a one-point route gave a page";
    } catch (const HTMLReportError& e) {
        EXPECT_EQ(e.kind(), HTMLReportErrorKind::noTrackData);
    }
    Uuid two = storeRoute(line(2));
    auto out = renderRoutePage(request(two), repository);
    // Two points are enough for a page. Without covers and without a public address, the document
    // is its one file.
    EXPECT_EQ(out.files.size(), 1u);
    EXPECT_FALSE(out.files.at("index.html").isEmpty());
}

TEST_F(RoutePageStore, CoversNotesProgressAndTheWholeRouteWithoutStages)
{
    Track track = line(61);
    Uuid id = storeRoute(track);
    std::vector<RouteWaypoint> w{waypoint(track, 0, "Start", RouteWaypoint::Role::shaping),
                                 waypoint(track, 20, "A", RouteWaypoint::Role::stageStop),
                                 waypoint(track, 40, "B", RouteWaypoint::Role::stageStop),
                                 waypoint(track, 60, "End", RouteWaypoint::Role::shaping)};
    repository.updateRouteWaypointsData(id, RouteWaypointCodec::encode(w));
    std::vector<Stage> stages{stage(id, 0, 0, 20, w[1].id), stage(id, 1, 20, 40, w[2].id), stage(id, 2, 40, 60)};
    // A jpeg, an empty picture and a png. The empty one gives no file, and the third keeps the
    // number of its stage, so etape-3 follows etape-1. The extensions come from the bytes.
    stages[0].coverImageData = jpegBytes;
    stages[1].coverImageData = std::vector<std::uint8_t>{};
    stages[2].coverImageData = pngBytes;
    stages[2].notes = "  Refuge\n";
    repository.replaceStages(id, stages);

    std::vector<std::pair<std::string, double>> calls;
    RoutePageRequest r = request(id);
    auto out = renderRoutePage(r, repository, {}, [&](const std::string& l, double f) { calls.emplace_back(l, f); });
    // The labels, the fractions, their order and the number of calls are all checked.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, double>>{{"Étapes…", 0.2}, {"Page web…", 0.6}}));
    EXPECT_TRUE(out.files.contains("images/etape-1.jpg"));
    EXPECT_FALSE(out.files.contains("images/etape-2.jpg"));
    EXPECT_TRUE(out.files.contains("images/etape-3.png"));
    std::string html = out.files.at("index.html").toStdString();
    EXPECT_NE(html.find("notes:\"Refuge\""), std::string::npos);
    EXPECT_NE(html.find("cover:\"images/etape-3.png\""), std::string::npos);

    // The request is reused, so these choices replace the defaults for the next render. The static
    // map is asked for on purpose: this page is expected to keep its interactive map all the same.
    r.options.includePhotos = false;
    r.options.includeNotes = false;
    r.options.map = WebExportOptions::MapRendering::staticImage;
    out = renderRoutePage(r, repository);
    // rfind with position 0 returns 0 when the path starts with the prefix, so the check refuses
    // every stage picture.
    for (const auto& [path, bytes] : out.files)
        EXPECT_NE(path.rfind("images/etape-", 0), 0u) << path;
    html = out.files.at("index.html").toStdString();
    EXPECT_EQ(html.find("notes:\"Refuge\""), std::string::npos);
    EXPECT_NE(html.find("id=\"map\" class=\"route-map\""), std::string::npos) << "always interactive";

    // No preview picture without a public address; with one, the overview.
    int pictures = 0;
    PageSources sources;
    // Stands in for the map drawing and counts its calls, so the test sees whether a picture was
    // asked for as well as whether a file was written.
    sources.mapPicture = [&](MapLayer, MapRect, const TrackOverlayInput&, int, QColor) {
        ++pictures;
        return std::optional<QByteArray>(QByteArray("png"));
    };
    out = renderRoutePage(request(id), repository, sources);
    EXPECT_EQ(pictures, 0);
    EXPECT_FALSE(out.files.contains("images/apercu.png"));
    RoutePageRequest published = request(id);
    // The address is the one thing that differs from the render before, and it leads to exactly
    // one drawing.
    published.publicURL = "https://exemple.org/routes/abc/";
    out = renderRoutePage(published, repository, sources);
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(out.files.contains("images/apercu.png"));

    // Without stages the whole route is shown as a single stage numbered 1, with the route's title
    // as its name and the first stage colour.
    repository.deleteStages(id);
    out = renderRoutePage(request(id), repository);
    html = out.files.at("index.html").toStdString();
    EXPECT_NE(html.find("window.__stages=[{i:1,name:\"Sortie à vélo\""), std::string::npos);
    EXPECT_NE(html.find("color:\"#1E88E5\""), std::string::npos);
}
