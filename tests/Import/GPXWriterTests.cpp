/*
 * Checks the GPX text that GPXWriter produces, first as literal text and then by feeding it to
 * GPXParser and comparing what comes back. The text tests fix number formats, element order and
 * escaping, while the round-trip tests show which values survive exactly and which are dropped,
 * cleaned or clamped. The last two go through copyDocument, whose output has to keep full
 * precision and may name the recordings it was made from. The tests share no state, only the small
 * helpers below, so they can run in any order.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes a document holding this one point and cuts out its trkpt line, without indent check or
// newline to worry about in the caller. It works only for a point the writer keeps: for a dropped
// one the search gives npos and substr throws std::out_of_range.
std::string pointLine(const TrackPoint& p)
{
    const std::string doc = text(GPXWriter::write("n", std::nullopt, std::vector<TrackPoint>{p}));
    // The six spaces are the indent the writer gives a point, so a change of indent breaks this
    // search as well as the exact document test.
    const auto start = doc.find("      <trkpt");
    return doc.substr(start, doc.find('\n', start) - start);
}

// Fills in position, name and role and leaves the rest of RouteWaypoint at its defaults. A nullopt
// name and an empty name are different inputs, and the tests use both.
RouteWaypoint waypoint(double lat, double lon, std::optional<std::string> name, RouteWaypoint::Role role)
{
    RouteWaypoint w;
    w.latitude = lat;
    w.longitude = lon;
    w.name = std::move(name);
    w.role = role;
    return w;
}

} // namespace

TEST(GPXWriter, WritesTheExactDocument)
{
    // The first point fills every field with values that need rounding: 45.1234567891 becomes
    // 45.1234568, heart rate 142.5 becomes 143 and cadence 88.4 becomes 88. Its time loses the
    // 0.75 s instead of rounding up. The second has only a position, so its element is written
    // with nothing inside.
    const std::vector<TrackPoint> points = {
        {45.1234567891, 6.5, 1234.0, UtcCalendar::date(2024, 5, 1, 8, 0, 0.75), 142.5, 88.4, 250.0},
        {-0.5, -179.25, {}, {}, {}, {}, {}},
    };
    // The shaping waypoint must not appear in the output at all, name or not. The poi is written
    // without a type, and the stage stop gets a type but, its name being empty, no name element.
    const std::vector<RouteWaypoint> waypoints = {
        waypoint(1, 2, "ignored", RouteWaypoint::Role::shaping),
        waypoint(45, 6, "Refuge \"Le Pic\"", RouteWaypoint::Role::poi),
        waypoint(46, 7, "", RouteWaypoint::Role::stageStop),
    };
    // The comparison covers the whole text, so order counts too: waypoints before the track, then
    // ele, time and extensions within a point. Accented letters pass through as UTF-8, and only
    // the markup characters are escaped.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Corvel\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
        "  <wpt lat=\"45.0000000\" lon=\"6.0000000\"><name>Refuge &quot;Le Pic&quot;</name></wpt>\n"
        "  <wpt lat=\"46.0000000\" lon=\"7.0000000\"><type>stage-stop</type></wpt>\n"
        "  <trk>\n"
        "    <name>Tour &amp; &lt;Détour&gt; d&apos;été</name>\n"
        "    <type>cycling.road</type>\n"
        "    <trkseg>\n"
        "      <trkpt lat=\"45.1234568\" lon=\"6.5000000\"><ele>1234.00</ele><time>2024-05-01T08:00:00Z</time>"
        "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>143</gpxtpx:hr><gpxtpx:cad>88</gpxtpx:cad>"
        "<gpxtpx:power>250</gpxtpx:power></gpxtpx:TrackPointExtension></extensions></trkpt>\n"
        "      <trkpt lat=\"-0.5000000\" lon=\"-179.2500000\"></trkpt>\n"
        "    </trkseg>\n"
        "  </trk>\n"
        "</gpx>\n";
    EXPECT_EQ(text(GPXWriter::write("Tour & <Détour> d'été", ActivityType::cyclingRoad, points, waypoints)), expected);
}

TEST(GPXWriter, EmptyNameAndNoPoints)
{
    // An empty track name still gives a name element, unlike an empty waypoint name, and an empty
    // point list still gives one segment.
    const std::string doc = text(GPXWriter::write("", std::nullopt, std::vector<TrackPoint>{}));
    EXPECT_NE(doc.find("\n  <trk>\n    <name></name>\n    <trkseg>\n    </trkseg>\n"), std::string::npos);
    EXPECT_EQ(doc.find("<type>"), std::string::npos);
    EXPECT_EQ(doc.find("<wpt"), std::string::npos);
}

TEST(GPXWriter, ValueForms)
{
    struct Case {
        TrackPoint point;
        // Expected text between the opening and closing trkpt tags, empty when the point has
        // nothing but its position.
        const char* children;
    };
    // Sensor values are rounded and held in range: cadence 1e300 is written as 254 and power -2.5
    // as 0. The 1969 case guards times before the epoch: 0.1 s before 1970 must go down to
    // 23:59:59, where cutting towards zero would give midnight of the next day.
    const std::vector<Case> cases = {
        {{1, 2, -0.5, {}, {}, {}, {}}, "<ele>-0.50</ele>"},
        {{1, 2, 0.0, {}, {}, {}, {}}, "<ele>0.00</ele>"},
        {{1, 2, 76.2, {}, {}, {}, {}}, "<ele>76.20</ele>"},
        {{1, 2, 76.0, {}, {}, {}, {}}, "<ele>76.00</ele>"},
        {{1, 2, 1234.567, {}, {}, {}, {}}, "<ele>1234.57</ele>"},
        {{1, 2, {}, {}, 142.4, {}, {}}, "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>142</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions>"},
        {{1, 2, {}, {}, {}, 90.0, {}}, "<extensions><gpxtpx:TrackPointExtension><gpxtpx:cad>90</gpxtpx:cad></gpxtpx:TrackPointExtension></extensions>"},
        {{1, 2, {}, {}, {}, 1e300, -2.5}, "<extensions><gpxtpx:TrackPointExtension><gpxtpx:cad>254</gpxtpx:cad><gpxtpx:power>0</gpxtpx:power></gpxtpx:TrackPointExtension></extensions>"},
        {{1, 2, {}, UtcCalendar::date(1969, 12, 31, 23, 59, 59.9), {}, {}, {}}, "<time>1969-12-31T23:59:59Z</time>"},
        // Not finite: no value, the document stays well-formed.
        {{1, 2, std::numeric_limits<double>::infinity(), {}, std::numeric_limits<double>::quiet_NaN(), {}, std::numeric_limits<double>::infinity()}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointLine(c.point), std::string("      <trkpt lat=\"1.0000000\" lon=\"2.0000000\">") + c.children + "</trkpt>")
            << c.children;
}

TEST(GPXWriter, EscapesAgainAndRefusesInvalidUtf8)
{
    // Escaping doesn't recognise text that is already escaped. The ampersand is escaped again, so
    // a reader gets back the literal characters the caller passed.
    EXPECT_EQ(GPXWriter::escaped("&lt;"), "&amp;lt;");
    // The byte 0xC3 opens a two-byte sequence, and the bracket after it is no continuation byte.
    // The writer throws instead of emitting a document that is not valid UTF-8.
    EXPECT_THROW((void)GPXWriter::write("\xc3(", std::nullopt, std::vector<TrackPoint>{}), GPXWriteError);
}

TEST(GPXWriter, ReaderReadsBackEveryFieldWritten)
{
    // A whole second, because the plain document drops fractions and the equality checks below
    // would then fail.
    const Date t0 = UtcCalendar::date(2024, 5, 1, 8, 0, 0);
    // The values fit the written precision, with at most seven decimals for positions, two for
    // altitudes and none for sensors, so they come back equal. Missing fields are spread over the
    // points to show that a gap in one is not filled from its neighbour.
    const std::vector<TrackPoint> points = {
        {45.1234567, 6.7654321, 1234.5, t0, 142.0, 88.0, 250.0},
        {45.1234568, 6.7654322, {}, addSeconds(t0, 3), {}, 90.0, {}},
        {-33.9, 151.2, -12.25, {}, 60.0, {}, 1000.0},
    };
    const std::vector<RouteWaypoint> waypoints = {
        waypoint(45.5, 6.5, "Col <du> \"Pic\" & l'Aigle", RouteWaypoint::Role::poi),
        waypoint(46.5, 7.5, std::nullopt, RouteWaypoint::Role::stageStop),
    };
    const auto doc = GPXWriter::write("Sortie « été » & <nuit>", ActivityType::hiking, points, waypoints);
    const auto back = GPXParser::parse(doc);
    EXPECT_EQ(back.points, points);
    EXPECT_EQ(back.name, "Sortie « été » & <nuit>");
    EXPECT_EQ(back.activityHint, "hiking");
    EXPECT_EQ(back.creator, "Corvel");
    EXPECT_EQ(back.startDate, t0);
    // The third point has no time, so the end is the last time present, three seconds after the
    // start.
    EXPECT_EQ(back.endDate, addSeconds(t0, 3));
    ASSERT_EQ(back.waypoints.size(), 2u);
    EXPECT_EQ(back.waypoints[0], (ParsedWaypoint{"Col <du> \"Pic\" & l'Aigle", 45.5, 6.5, std::nullopt, std::nullopt}));
    EXPECT_EQ(back.waypoints[1], (ParsedWaypoint{std::nullopt, 46.5, 7.5, "stage-stop", std::nullopt}));
}

TEST(GPXWriter, DropsTheControlCharactersXmlForbidsSoTheDocumentReadsBack)
{
    // The text put into the document and the text expected back once the forbidden characters are
    // gone.
    struct Case {
        std::string written;
        std::string read;
    };
    // Some literals are split in two because a hex escape takes every hex digit after it: without
    // the split, the b or f that follows would become part of the escape. The case with a zero
    // byte needs an explicit length, or the string would end at that byte. 0x7F stays, since XML
    // 1.0 allows it.
    const std::vector<Case> cases = {
        {"a\x01" "b", "ab"},
        {std::string("a\0b", 3), "ab"},
        {"\x08x\x0b\x0c\x0e\x1f\x7f", "x\x7f"},
        {"a\tb\nc", "a\tb\nc"},                               // tab and line feed are text
        {"\xef\xbf\xbe" "f\xef\xbf\xbf", "f"},                // U+FFFE and U+FFFF
        {"\xef\xbf\xbd\xf0\x9f\x9a\xb2", "\xef\xbf\xbd\xf0\x9f\x9a\xb2"}, // U+FFFD and U+1F6B2 stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        GPXWriter::KeptContent kept;
        // In this loop the creator only has to leave the document readable. Its cleaned value is
        // compared after the loop.
        kept.creator = "Edge" + c.written;
        // The same dirty text goes into the name, type and remaining text of a kept waypoint, and
        // below into a route waypoint's name and the track name, so a path that skips the cleaning
        // shows up.
        kept.waypoints = {ParsedWaypoint{"W" + c.written, 45, 6, "T" + c.written, "S" + c.written}};
        const std::vector<RouteWaypoint> waypoints = {waypoint(46, 7, "R" + c.written, RouteWaypoint::Role::poi)};
        const std::vector<TrackPoint> points = {{45, 6, {}, {}, {}, {}, {}}};
        const auto doc = GPXWriter::write("N" + c.written, std::nullopt, points, waypoints, kept);
        ParsedTrack back;
        ASSERT_NO_THROW(back = GPXParser::parse(doc));
        EXPECT_EQ(back.name, "N" + c.read);
        EXPECT_EQ(back.points, points);
        ASSERT_EQ(back.waypoints.size(), 2u);
        // Kept waypoints are written before the route's, hence index 0 here and index 1 for the
        // route waypoint.
        EXPECT_EQ(back.waypoints[0], (ParsedWaypoint{"W" + c.read, 45, 6, "T" + c.read, "S" + c.read}));
        EXPECT_EQ(back.waypoints[1].name, "R" + c.read);
    }
    // The creator, an attribute, is cleaned the same way; a blank one is ours.
    const std::vector<TrackPoint> point = {{1, 2, {}, {}, {}, {}, {}}};
    GPXWriter::KeptContent kept;
    kept.creator = "Edge\x01 530";
    EXPECT_EQ(GPXParser::parse(GPXWriter::write("n", std::nullopt, point, {}, kept)).creator, "Edge 530");
    // Cleaning leaves nothing of this creator, so the fallback has to be decided on the cleaned
    // text. Decided on the raw two characters, it would let an empty creator through.
    kept.creator = "\x01\x02";
    EXPECT_EQ(GPXParser::parse(GPXWriter::write("n", std::nullopt, point, {}, kept)).creator, "Corvel");
}

TEST(GPXWriter, LeavesOutPositionsNoReaderTakesSoTheDocumentReadsBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only the first and sixth points survive. Latitudes of 90 and -90 and longitudes of -180 and
    // 180 are still valid, so the limits are inclusive. A NaN altitude costs the sixth point its
    // altitude, not its place, while 1e308 is finite but far out of range.
    const std::vector<TrackPoint> points = {
        {90, -180, 10.0, {}, {}, {}, {}},   {nan, 6, {}, {}, {}, {}, {}}, {45, inf, {}, {}, {}, {}, {}},
        {95, 6, {}, {}, {}, {}, {}},         {45, -180.5, {}, {}, {}, {}, {}}, {-90, 180, nan, {}, {}, {}, {}},
        {1e308, 1e308, {}, {}, {}, {}, {}},
    };
    const std::vector<RouteWaypoint> waypoints = {waypoint(nan, 6, "a", RouteWaypoint::Role::poi),
                                                  waypoint(45, 200, "b", RouteWaypoint::Role::poi),
                                                  waypoint(45, 6, "c", RouteWaypoint::Role::poi)};
    GPXWriter::KeptContent kept;
    // Kept waypoints go through the same position check as the route's: d, at latitude -91, goes
    // and e stays.
    kept.waypoints = {ParsedWaypoint{"d", -91, 6, std::nullopt, std::nullopt},
                      ParsedWaypoint{"e", 45, 6, std::nullopt, std::nullopt}};
    const auto doc = GPXWriter::write("n", std::nullopt, points, waypoints, kept);
    EXPECT_EQ(text(doc).find("nan"), std::string::npos);
    EXPECT_EQ(text(doc).find("inf"), std::string::npos);
    ParsedTrack back;
    ASSERT_NO_THROW(back = GPXParser::parse(doc));
    EXPECT_EQ(back.points, (std::vector<TrackPoint>{{90, -180, 10.0, {}, {}, {}, {}}, {-90, 180, {}, {}, {}, {}, {}}}));
    ASSERT_EQ(back.waypoints.size(), 2u);
    // One waypoint is left from each source, the kept one first.
    EXPECT_EQ(back.waypoints[0].name, "e");
    EXPECT_EQ(back.waypoints[1].name, "c");
}

TEST(GPXWriter, EachPartIsASegmentThatReadsBackAsAPart)
{
    std::vector<TrackPoint> points;
    // Latitudes rise by 0.001 per point, so a latitude tells which original point was read.
    for (int i = 0; i < 6; ++i)
        points.push_back(TrackPoint{45 + i * 0.001, 6, {}, UtcCalendar::date(2024, 5, 1, 8, 0, i), {}, {}, {}});
    // A point off the globe opening a part still ends the segment before it.
    points[4].latitude = 95;
    // Each entry is the index of the first point of a new part. The first part starts at 0 without
    // being listed.
    const std::vector<std::size_t> parts{2, 4};
    const std::string doc = text(GPXWriter::write("Sortie", std::nullopt, points, {}, {}, parts));
    EXPECT_NE(doc.find("</trkseg>\n    <trkseg>\n      <trkpt lat=\"45.0020000\""), std::string::npos) << doc;
    const ParsedTrack read = GPXParser::parse(doc);
    ASSERT_EQ(read.points.size(), 5u);
    // Point 4 is gone, so the segments hold points 0 and 1, points 2 and 3, and point 5 alone.
    // Original point 5 now sits at index 4, which is why the last part still starts at 4 and has
    // latitude 45.005.
    EXPECT_EQ(read.partStarts, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(read.points[4].latitude, 45.005);
    // One part: the one segment as before.
    EXPECT_EQ(text(GPXWriter::write("Sortie", std::nullopt, points, {}, {}, {})),
              text(GPXWriter::write("Sortie", std::nullopt, points)));
}

TEST(GPXWriter, ACopysDocumentReadsBackAsTheSamePointsWithoutAnyCount)
{
    // A FIT file's positions (semicircles), altitudes to the millimetre and
    // times with a fraction: the plain document rounds them, a copy's may not.
    corvel::RecordingCopies::Recording recording;
    for (int i = 0; i < 5; ++i) {
        corvel::TrackPoint p;
        // A semicircle is 180 / 2^31 degrees. 536,870,912 is 2^29, so the first latitude is
        // exactly 45, and the later ones need far more than seven decimals.
        p.latitude = (536'870'912.0 + 12'345.0 * i) * (180.0 / 2147483648.0);
        p.longitude = (71'582'788.0 - 777.0 * i) * (180.0 / 2147483648.0);
        p.altitude = 1234.567 + i;
        // Steps of 1.25 s give fractional times, which the plain document would cut to whole
        // seconds.
        p.timestamp = corvel::dateFromSeconds(1.7e9 + i * 1.25);
        p.heartRate = 120 + i;
        recording.track.points.push_back(p);
    }
    recording.track.partStarts = {3};
    // Totals, legs and the piece are filled so that the checks below prove they stay out of the
    // document, not merely that there was nothing to write.
    recording.totals.elapsed = 5.5;
    recording.totals.ascent = 430;
    recording.totals.descent = 415;
    recording.totals.legs = {{0, corvel::ActivityType::swimming}, {2, corvel::ActivityType::cyclingRoad}};
    recording.totals.pieceOf = corvel::DeviceTotals::Whole{10, 40, R"({"distance":1200.5})"};

    const auto bytes = corvel::copyDocument("Copie <1>", corvel::ActivityType::cyclingRoad, recording);
    const corvel::ParsedTrack back = corvel::GPXParser::parse(std::span<const std::uint8_t>(bytes));
    // This is exact equality on doubles, so the copy has to write enough digits for every value to
    // parse back to the same one.
    EXPECT_EQ(back.points, recording.track.points);
    EXPECT_EQ(back.partStarts, recording.track.partStarts);
    EXPECT_EQ(back.name, "Copie <1>");
    // The device's count goes to the store beside the copy, never into its file.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("deviceTotals"), std::string::npos);
    EXPECT_EQ(corvel::ImportService::deviceTotals(back), corvel::DeviceTotals{});
    // Imported again where it lies ("Reconstruire"), it is of its own type.
    EXPECT_EQ(corvel::ImportService::suggestedType(back, corvel::SourceFileFormat::gpx),
              corvel::ActivityType::cyclingRoad);

    // Without an identifier, no metadata at all.
    const auto plain = corvel::copyDocument("Copie", corvel::ActivityType::hiking, {recording.track, {}});
    const std::string text(plain.begin(), plain.end());
    EXPECT_EQ(text.find("metadata"), std::string::npos);
}

// A copy's word on its source: each edit reads back as written, a merge's
// pieces in order, a recording without positions as the word alone; only the
// metadata's extensions hold it (in a namespace of ours), and it says no figure.
TEST(GPXWriter, ACopysWordOnItsSourceReadsBackAndSaysNoFigure)
{
    const std::string digest(64, 'a');
    // One entry per kind of edit, with the numbers that go with it. 50 / 3.6 has no finite decimal
    // form, so it comes back equal only if written with enough digits. The merge has two sources
    // to show that their order is kept.
    const std::vector<std::vector<CopySource>> words{
        {{digest, CopyEdit::copy}},
        {{digest, CopyEdit::reverse}},
        {{digest, CopyEdit::split, 5338, 2}},
        {{digest, CopyEdit::simplify, 2.5}},
        {{digest, CopyEdit::clean, 50 / 3.6}},
        {{digest, CopyEdit::merge}, {std::string(64, 'b'), CopyEdit::merge, 0, 0, true}},
    };
    const Track points{TrackPoint{45.1, 6.1, 1000.5, UtcCalendar::parseRfc3339("2024-05-01T08:00:00Z"), 120, {}, {}},
                       TrackPoint{45.2, 6.2, 1010.25, UtcCalendar::parseRfc3339("2024-05-01T08:10:00Z"), 130, {}, {}}};
    for (const auto& word : words) {
        // Without points, the word on the source is all the document has to offer, and the parser
        // must accept it with zero points.
        for (const bool withPoints : {true, false}) {
            const corvel::RecordingCopies::Recording recording{{withPoints ? points : Track{}, {}}, {}};
            const auto document = corvel::copyDocument("Copie", ActivityType::hiking, recording, "id-1", word);
            const std::string written = text(document);
            EXPECT_NE(written.find("xmlns:corvel=\"urn:corvel:gpx:1\""), std::string::npos);
            // A missing word fails here too, because find then returns npos, which is less than no
            // position.
            EXPECT_LT(written.find("<corvel:madeFrom"), written.find("</metadata>"));
            // The search covers the whole text, so the title and identifier used here must not
            // contain any of these words.
            for (const char* figure : {"distance", "elapsed", "timer", "ascent", "maxSpeed"})
                EXPECT_EQ(written.find(figure), std::string::npos) << written;
            const ParsedTrack read = GPXParser::parse(std::span<const std::uint8_t>(document));
            EXPECT_EQ(read.madeFrom, word) << written;
            EXPECT_EQ(read.points.size(), withPoints ? 2U : 0U);
            EXPECT_EQ(read.name, "Copie");
        }
    }
    // A word anywhere else is no word: a track's extensions are the track's.
    const std::string elsewhere = "<gpx><trk><extensions><corvel:madeFrom digest=\"" + digest
        + "\" edit=\"copy\"/></extensions><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    // The track point lets the parse succeed, so the empty result comes from where the word stands
    // and not from a document refused.
    EXPECT_TRUE(GPXParser::parse(std::string_view(elsewhere)).madeFrom.empty());
    // And a document with neither point nor word still has nothing to read.
    EXPECT_THROW(GPXParser::parse(std::string_view("<gpx><metadata/></gpx>")), GPXParseError);
}
