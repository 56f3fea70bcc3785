/*
 * Feeds GPX documents, nearly always built as strings on the spot, to GPXParser and checks either
 * the parsed track or the error thrown. A body is usually wrapped by gpx() and handed to
 * GPXParser::parse, or to parseError(), which turns the exception into a value that can be
 * compared. parseBothWays() sends one document through both the in-memory and the file reader and
 * hands back the in-memory result. Tests that write files do so in a test::TempDir of their own,
 * so no state passes from one test to another. Two tests carry the points on into
 * ActivityStatsCalculator to see what the parsed values do to the statistics.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

// Nothing is escaped, so a test can put broken markup into the body. rootAttributes is pasted
// straight behind the namespace attribute and must bring its own leading space. Prefixes such as
// gpxtpx stay undeclared unless rootAttributes declares them, so tests that use them also rely on
// undeclared prefixes being accepted.
std::string gpx(const std::string& body, const std::string& rootAttributes = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\""
        + rootAttributes + ">" + body + "</gpx>";
}

// Returns the exception as a value, so that kind and detail can be checked in one comparison. An
// exception of another type is not caught here and fails the calling test by itself.
GPXParseError parseError(const std::string& document)
{
    try {
        (void)GPXParser::parse(document);
    } catch (const GPXParseError& e) {
        return e;
    }
    // ADD_FAILURE records the failure and lets the function go on; a fatal ASSERT would not
    // compile in a function that returns a value.
    ADD_FAILURE() << "document was read";
    // Stands in for the missing exception. The failure is already recorded, so the test fails even
    // if the caller expects noTracks.
    return GPXParseError(GPXParseErrorKind::noTracks, "not thrown");
}

// A UTC time on 1 May 2024. Seconds are a double so that fractions such as 30.5 can be expected.
Date at(int h, int m, double s) { return UtcCalendar::date(2024, 5, 1, h, m, s); }

} // namespace

// The first point carries a full set of values and the second, self-closed, nothing but
// coordinates, which also shows that no value of one point stays behind for the next.
TEST(GPXParser, ReadsPointsWithExtensionsNameTypeAndCreator)
{
    const auto t = GPXParser::parse(gpx(
        "<metadata><name>Meta</name><time>2020-01-01T00:00:00Z</time></metadata>"
        "<trk><name>  Col du Galibier\n</name><type>cycling</type><trkseg>"
        "<trkpt lat=\"45.1\" lon=\"6.4\"><ele>1234.5</ele><time>2024-05-01T08:00:00Z</time>"
        "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>142</gpxtpx:hr><gpxtpx:cad>88</gpxtpx:cad>"
        "</gpxtpx:TrackPointExtension><pwr:power>250</pwr:power><gpxtpx:atemp>21</gpxtpx:atemp></extensions></trkpt>"
        "<trkpt lat=\"-45.2\" lon=\"-6.5\"/></trkseg></trk>",
        " creator=\" Garmin Connect \""));
    ASSERT_EQ(t.points.size(), 2u);
    // The values are latitude, longitude, altitude, time, heart rate, cadence and power. The atemp
    // reading has no place in the expected point.
    EXPECT_EQ(t.points[0], (TrackPoint{45.1, 6.4, 1234.5, at(8, 0, 0), 142.0, 88.0, 250.0}));
    EXPECT_EQ(t.points[1], (TrackPoint{-45.2, -6.5, {}, {}, {}, {}, {}}));
    // The track's own name wins over the metadata name that comes before it, and the blanks and
    // the newline around it are trimmed.
    EXPECT_EQ(t.name, "Col du Galibier");
    EXPECT_EQ(t.activityHint, "cycling");
    EXPECT_EQ(t.creator, "Garmin Connect");
    EXPECT_EQ(t.startDate, at(8, 0, 0));
    // One of the two points has a time, so the track starts and ends at the same moment.
    EXPECT_EQ(t.endDate, at(8, 0, 0));
    EXPECT_TRUE(t.sensorSamples.empty());
    // The file's own time, for when its points have none.
    ASSERT_TRUE(t.summary);
    EXPECT_EQ(t.summary->startDate, UtcCalendar::date(2020, 1, 1, 0, 0, 0));
    // The metadata gives a time but no length, hence a summary with a start and no duration.
    EXPECT_FALSE(t.summary->duration);
    EXPECT_FALSE(t.isCourse);
}

// The route comes first in the document, has a name and is an hour earlier, so a mix of the two
// sources would show in the point count, the start date or the name. The nameless track stays
// nameless and does not borrow the route's name.
TEST(GPXParser, TrackPointsWinOverRoutePoints)
{
    const auto t = GPXParser::parse(gpx(
        "<rte><name>Route</name><rtept lat=\"1\" lon=\"1\"><time>2024-05-01T07:00:00Z</time></rtept></rte>"
        "<trk><trkseg><trkpt lat=\"2\" lon=\"2\"><time>2024-05-01T08:00:00Z</time></trkpt></trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].latitude, 2);
    EXPECT_EQ(t.startDate, at(8, 0, 0));
    EXPECT_FALSE(t.name);
}

// Route points are the fallback when there is no track point, but the route's name is not taken
// over with them.
TEST(GPXParser, RouteOnlyFileGivesRoutePointsAndNoName)
{
    const auto t = GPXParser::parse(gpx("<rte><name>Route</name><rtept lat=\"1\" lon=\"2\"/><rtept lat=\"3\" lon=\"4\"/></rte>"));
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.points[1].longitude, 4);
    EXPECT_FALSE(t.name);
}

// Latitudes 1, 2 and 3 mark the document order across two segments of one track and a second
// track, so a lost or swapped segment shows at once.
TEST(GPXParser, SeveralTracksAndSegmentsJoinInDocumentOrder)
{
    const auto t = GPXParser::parse(gpx(
        "<trk><name></name><trkseg><trkpt lat=\"1\" lon=\"0\"><name>first</name></trkpt></trkseg>"
        "<trkseg><trkpt lat=\"2\" lon=\"0\"/></trkseg></trk><trk><name>second</name><trkseg><trkpt lat=\"3\" lon=\"0\"/></trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_EQ(t.points[2].latitude, 3);
    // The empty name leaves room for the first non-empty one, here inside a trkpt.
    EXPECT_EQ(t.name, "first");
}

// A point whose time is unusable keeps its place and loses just the time. Here 09:00 is accepted
// first, the unreadable text and the zone "+2" give nothing, and 08:00:00.250 lies before 09:00.
// One timed point is left, which is therefore both start and end.
TEST(GPXParser, DatesComeFromFirstAndLastTimedPointsAndBackwardTimesAreNone)
{
    const auto t = GPXParser::parse(gpx(
        "<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/>"
        "<trkpt lat=\"0\" lon=\"0\"><time>2024-05-01T09:00:00Z</time></trkpt>"
        "<trkpt lat=\"0\" lon=\"0\"><time>not a time</time></trkpt>"
        "<trkpt lat=\"0\" lon=\"0\"><time>2024-05-01T08:00:00.250Z</time></trkpt>"
        "<trkpt lat=\"0\" lon=\"0\"><time>2024-05-01T08:30:00+2</time></trkpt></trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 5u);
    EXPECT_EQ(t.startDate, at(9, 0, 0));
    EXPECT_EQ(t.endDate, at(9, 0, 0));
    EXPECT_FALSE(t.points[3].timestamp); // before 9:00, already passed: untimed
    EXPECT_FALSE(t.points[2].timestamp);
    EXPECT_FALSE(t.points[4].timestamp); // no zone that reads
}

TEST(GPXParser, TimesWithoutAZoneAreUtc)
{
    // GPX times are UTC: a writer that leaves the zone out still gives the
    // track its times, its start and its duration.
    const auto t = GPXParser::parse(gpx(
        "<trk><trkseg><trkpt lat=\"45\" lon=\"6\"><time>2024-05-01T08:00:00</time></trkpt>"
        "<trkpt lat=\"45.001\" lon=\"6\"><time>2024-05-01T08:00:30.5</time></trkpt>"
        "<trkpt lat=\"45.002\" lon=\"6\"><time>2024-05-01T08:01:00Z</time></trkpt></trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_EQ(t.points[0].timestamp, at(8, 0, 0));
    EXPECT_EQ(t.points[1].timestamp, at(8, 0, 30.5));
    EXPECT_EQ(t.startDate, at(8, 0, 0));
    // The last point has a Z and the first has no zone. They are a minute apart only if the
    // zoneless time is taken as UTC and not as the machine's local time.
    EXPECT_EQ(t.endDate, at(8, 1, 0));
    const ActivityStats s = ActivityStatsCalculator::compute(t.points, {}, {PauseRule{}, ActivityType::hiking});
    EXPECT_EQ(s.duration, 60.0);
}

// Altitudes from -500 to 9000 metres are kept, both ends included. Outside that range the altitude
// is dropped but the point stays.
TEST(GPXParser, AltitudesOfNoPlaceOnEarthAreNone)
{
    struct Case {
        const char* ele;
        std::optional<double> altitude;
    };
    // The values sit on both sides of the two bounds: 9000 is kept and 9000.5 dropped, -500 kept
    // and -500.5 dropped.
    for (const Case& c : {Case{"1e308", std::nullopt}, Case{"-1e308", std::nullopt}, Case{"9000.5", std::nullopt},
                          Case{"-500.5", std::nullopt}, Case{"9000", 9000.0}, Case{"-500", -500.0},
                          Case{"-420", -420.0}, Case{"8848.86", 8848.86}}) {
        const auto t = GPXParser::parse(gpx(std::string("<trk><trkseg><trkpt lat=\"0\" lon=\"0\"><ele>") + c.ele
                                            + "</ele></trkpt></trkseg></trk>"));
        ASSERT_EQ(t.points.size(), 1u);
        // Fatal, because the lines below dereference the altitude and must not run when it is
        // unexpectedly absent.
        ASSERT_EQ(t.points[0].altitude.has_value(), c.altitude.has_value()) << c.ele;
        if (c.altitude) {
            // Compared within a thousandth, since a decimal such as 8848.86 has no exact binary
            // form.
            EXPECT_NEAR(*t.points[0].altitude, *c.altitude, 1e-3) << c.ele;
        }
    }
    // Filler altitudes between real ones climb and descend nothing.
    std::string points;
    // If the fillers were read as altitudes, going from 100 to 1e308 and back would count as an
    // enormous climb and descent. Without them the remaining altitudes are 100, 100 and 100, so
    // gain, loss and slope come out as exactly zero.
    for (const char* ele : {"100", "1e308", "100", "-1e308", "100"})
        points += std::string("<trkpt lat=\"0\" lon=\"0\"><ele>") + ele + "</ele></trkpt>";
    const auto t = GPXParser::parse(gpx("<trk><trkseg>" + points + "</trkseg></trk>"));
    const ActivityStats s = ActivityStatsCalculator::compute(t.points, {}, {});
    EXPECT_EQ(s.elevationGain, 0);
    EXPECT_EQ(s.elevationLoss, 0);
    EXPECT_EQ(s.maxSlope, 0);
}

TEST(GPXParser, TracksRunInTimeAndNoteWhereEachPartBegins)
{
    // Takes hours since the start of 1 May: pt(50) gives day 50 / 24 + 1 = 3 and hour 50 % 24 = 2,
    // so 3 May 02:00. The fixed "0" before the day holds up to day 9, that is for hours below 216.
    const auto pt = [](int hour) {
        return "<trkpt lat=\"0\" lon=\"0\"><time>2024-05-0" + std::to_string(hour / 24 + 1) + "T"
            + (hour % 24 < 10 ? "0" : "") + std::to_string(hour % 24) + ":00:00Z</time></trkpt>";
    };
    // Day 3, then day 1 in two segments, then day 2.
    const auto t = GPXParser::parse(gpx("<trk><trkseg>" + pt(50) + pt(51) + "</trkseg></trk>"
                                        "<trk><trkseg>" + pt(1) + "</trkseg><trkseg>" + pt(2) + pt(3) + "</trkseg></trk>"
                                        "<trk><trkseg/><trkseg>" + pt(26) + "</trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 6u);
    EXPECT_EQ(t.startDate, at(1, 0, 0));
    EXPECT_EQ(t.endDate, UtcCalendar::date(2024, 5, 3, 3, 0, 0));
    EXPECT_EQ(t.points[3].timestamp, UtcCalendar::date(2024, 5, 2, 2, 0, 0));
    // Sorted by time, the hours are 1, 2, 3, 26, 50, 51. Parts begin at index 1 (second segment of
    // the earliest track), 3 (the track of day 2) and 4 (the track of day 3). The beginning at
    // index 0 is not listed, and the empty segment adds no entry.
    EXPECT_EQ(t.partStarts, (std::vector<std::size_t>{1, 3, 4}));
    // A track without times gives no order: the file's stays.
    const auto untimed = GPXParser::parse(gpx("<trk><trkseg>" + pt(50) + "</trkseg></trk>"
                                              "<trk><trkseg><trkpt lat=\"1\" lon=\"0\"/></trkseg></trk>"
                                              "<trk><trkseg>" + pt(1) + "</trkseg></trk>"));
    ASSERT_EQ(untimed.points.size(), 3u);
    EXPECT_EQ(untimed.points[1].latitude, 1);
    // Three tracks of one point each, in file order, so the second and third parts begin at 1 and
    // 2.
    EXPECT_EQ(untimed.partStarts, (std::vector<std::size_t>{1, 2}));
    EXPECT_FALSE(untimed.points[2].timestamp); // before the first track's time
}

// A bad point is skipped while good points remain, and becomes an error once none is left.
TEST(GPXParser, APointWithUnreadableCoordinatesIsLeftOutAndOnlyAFileOfThemRefused)
{
    struct Case {
        const char* point;
        const char* detail;
    };
    // The detail quotes the latitude as written, or "missing", even when the longitude is at
    // fault, as with lon "east". A leading blank or a decimal comma makes a number unreadable, and
    // nan and inf are refused although C number syntax knows them.
    const std::vector<Case> cases = {
        {"<trkpt lon=\"1\"/>", "lat=missing"},
        {"<trkpt lat=\"45.5\" lon=\"east\"/>", "lat=45.5"},
        {"<trkpt lat=\" 45.5\" lon=\"1\"/>", "lat= 45.5"},
        {"<trkpt lat=\"45,5\" lon=\"1\"/>", "lat=45,5"},
        {"<trkpt lat=\"nan\" lon=\"1\"/>", "lat=nan"},
        {"<trkpt lat=\"1\" lon=\"inf\"/>", "lat=1"},
        {"<trkpt lat=\"1\"/>", "lat=1"},
        // A receiver without a fix: the time and altitude only.
        {"<trkpt><ele>512</ele><time>2024-05-01T08:00:05Z</time></trkpt>", "lat=missing"},
    };
    // A bad point is tried twice: between two good ones, where it must vanish without trace, and
    // then alone, where it must decide the error.
    for (const Case& c : cases) {
        const auto t = GPXParser::parse(gpx(std::string("<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/>") + c.point
                                            + "<trkpt lat=\"0.001\" lon=\"0\"><ele>7</ele></trkpt></trkseg></trk>"));
        ASSERT_EQ(t.points.size(), 2u) << c.point;
        EXPECT_EQ(t.points[1].latitude, 0.001) << c.point;
        EXPECT_EQ(t.points[1].altitude, 7.0) << c.point; // nothing of the skipped point reaches the next
        // The error is malformedCoordinates and not noTracks, because points were there but none
        // could be used.
        EXPECT_EQ(parseError(gpx(std::string("<trk><trkseg>") + c.point + "</trkseg></trk>")),
                  GPXParseError(GPXParseErrorKind::malformedCoordinates, c.detail))
            << c.point;
    }
    EXPECT_EQ(parseError(gpx("<rte><rtept lat=\"x\" lon=\"1\"/></rte>")),
              GPXParseError(GPXParseErrorKind::malformedCoordinates, "lat=x"));
}

TEST(GPXParser, NumbersFollowTheCSyntaxWholly)
{
    const auto t = GPXParser::parse(gpx(
        "<trk><trkseg><trkpt lat=\"+4.5e1\" lon=\"0x1.8p1\"><ele>12 m</ele><gpxtpx:hr>NaN</gpxtpx:hr>"
        "<gpxtpx:cad>.9e2</gpxtpx:cad><power>1e999</power></trkpt></trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].latitude, 45);
    EXPECT_EQ(t.points[0].longitude, 3);
    EXPECT_FALSE(t.points[0].altitude);
    EXPECT_FALSE(t.points[0].heartRate); // not finite: no value rather than a NaN statistic
    EXPECT_EQ(t.points[0].cadence, 90);
    EXPECT_FALSE(t.points[0].power);
}

// A waypoint is not a track point, so a file with nothing else counts as empty, just like one
// whose only segment has no points.
TEST(GPXParser, NoPointsIsNoTracks)
{
    EXPECT_EQ(parseError(gpx("<wpt lat=\"1\" lon=\"2\"><name>Refuge</name></wpt>")),
              GPXParseError(GPXParseErrorKind::noTracks));
    EXPECT_EQ(parseError(gpx("<trk><trkseg></trkseg></trk>")), GPXParseError(GPXParseErrorKind::noTracks));
}

TEST(GPXParser, XmlErrorsCarryTheParserDescriptionWithPosition)
{
    EXPECT_EQ(parseError("<gpx><trk>\n<trkseg></trk></gpx>"),
              GPXParseError(GPXParseErrorKind::xmlError, "mismatched tag at line 2, column 11"));
    // An empty document is an XML error, not a file without tracks.
    EXPECT_EQ(parseError(""), GPXParseError(GPXParseErrorKind::xmlError, "no element found at line 1, column 1"));
    // Not UTF-8 and broken: no second read.
    EXPECT_EQ(parseError("<gpx>\xff<http://x/y:trk></gpx>").kind(), GPXParseErrorKind::xmlError);
}

// The declaration itself is refused, whatever its size: b would expand to just ten times ten
// letters here.
TEST(GPXParser, EntityDeclarationsAreRefused)
{
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                             "<gpx><trk><name>&b;</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>";
    const auto e = parseError(bomb);
    EXPECT_EQ(e.kind(), GPXParseErrorKind::xmlError);
    // rfind with position 0 tests that the detail starts with this text. The exact column is left
    // open.
    EXPECT_EQ(e.detail().rfind("entity declarations are not allowed at line 1, column ", 0), 0u) << e.detail();
    // Here the entity names a file instead of holding its text. The document is refused just the
    // same.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<gpx><trk><name>&x;</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>";
    EXPECT_EQ(parseError(external).kind(), GPXParseErrorKind::xmlError);
}

// The prefix is dropped before a name is compared, and letter case counts. If ELE were taken for
// ele, the altitude would be 4 instead of 3.
TEST(GPXParser, NamesAreKnownByLocalNameExactly)
{
    const auto t = GPXParser::parse(
        "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\" creator=\"X\"><g:trk><g:name>Prefixed</g:name><g:trkseg>"
        "<g:trkpt lat=\"1\" lon=\"2\"><g:ele>3</g:ele><ELE>4</ELE></g:trkpt>"
        "<TRKPT lat=\"bad\"/></g:trkseg></g:trk></g:gpx>");
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].altitude, 3);
    EXPECT_EQ(t.name, "Prefixed");
    EXPECT_EQ(t.creator, "X");
}

// Within the names, the colon falls at offsets 1, 14, 15, 16, 31 and 32: the last byte of the
// first and second block and the first byte of the one after are all covered.
TEST(GPXParser, LocalNamesBehindPrefixesOfAnyLength)
{
    // The plain reader looks for a name's colon 16 bytes at a time: prefixes
    // end on either side of such a block, and a colon past the name's end
    // (an attribute's) is none of its own.
    for (const std::string prefix : {"g:", "abcdefghijklmn:", "abcdefghijklmno:", "abcdefghijklmnop:",
                                     "abcdefghijklmnopqrstuvwxyz01234:", "abcdefghijklmnopqrstuvwxyz012345:"}) {
        const auto tag = [&](const char* name) { return prefix + name; };
        // The extensions element has no prefix but carries an attribute with a colon and the text
        // 7. Taking that colon for the element's own could make it look like an altitude, so the
        // altitude must come out as 5.
        const std::string doc = "<" + tag("gpx") + "><" + tag("trk") + "><" + tag("trkseg") + "><" + tag("trkpt")
            + " lat=\"1\" lon=\"2\"><" + tag("ele") + ">5</" + tag("ele") + "><extensions x:ele=\"9\">7</extensions><"
            + tag("time") + ">2024-05-01T08:00:00Z</" + tag("time") + "><" + tag("hr") + ">120</" + tag("hr") + "></"
            + tag("trkpt") + "></" + tag("trkseg") + "></" + tag("trk") + "></" + tag("gpx") + ">";
        const auto t = GPXParser::parse(doc);
        ASSERT_EQ(t.points.size(), 1u) << prefix;
        EXPECT_EQ(t.points[0].altitude, 5) << prefix;
        EXPECT_EQ(t.points[0].heartRate, 120) << prefix;
        EXPECT_EQ(t.points[0].timestamp, UtcCalendar::date(2024, 5, 1, 8, 0, 0)) << prefix;
    }
    // Behind the first colon only: "a:b:trkpt" is no point.
    EXPECT_EQ(parseError("<gpx><trk><trkseg><a:b:trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>").kind(),
              GPXParseErrorKind::noTracks);
}

// A slash cannot be part of an XML tag name, so this document fails as it stands and can only be
// read once the addresses are cut out of the opening and closing tags. The creator shows that
// attributes survive the cutting.
TEST(GPXParser, AddressPrefixedTagsAreReadOnTheSecondAttempt)
{
    const std::string doc =
        "<http://www.topografix.com/GPX/1/1:gpx creator=\"Odd\">"
        "<http://www.topografix.com/GPX/1/1:trk><http://www.topografix.com/GPX/1/1:name>Adresse</http://www.topografix.com/GPX/1/1:name>"
        "<http://www.topografix.com/GPX/1/1:trkseg><http://www.topografix.com/GPX/1/1:trkpt lat=\"1\" lon=\"2\">"
        "<http://www.topografix.com/GPX/1/1:ele>5</http://www.topografix.com/GPX/1/1:ele>"
        "</http://www.topografix.com/GPX/1/1:trkpt></http://www.topografix.com/GPX/1/1:trkseg>"
        "</http://www.topografix.com/GPX/1/1:trk></http://www.topografix.com/GPX/1/1:gpx>";
    const auto t = GPXParser::parse(doc);
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].altitude, 5);
    EXPECT_EQ(t.name, "Adresse");
    EXPECT_EQ(t.creator, "Odd");
}

// The function returns an optional: a new document if at least one tag was changed, and nothing if
// the input can be used as it is.
TEST(GPXParser, AddressRewriteKeepsSlashAndTerminatorAndLeavesOthers)
{
    struct Case {
        const char* in;
        const char* out; // nullptr: unchanged
    };
    // Everything from the opening bracket, or bracket and slash, to the colon before the name is
    // cut. The name has to begin with a letter and end at a blank or a closing bracket, so a tab
    // or slash right behind it, or a leading digit, leaves the tag alone. In the third case the
    // stray "x" and the second bracket go away with the address. An ordinary prefix such as "a:"
    // is not touched.
    const std::vector<Case> cases = {
        {"<http://a/b:trk>", "<trk>"},
        {"</http://a/b:trk>", "</trk>"},
        {"<x<http://a:b:trk >", "<trk >"},
        {"<http://a/b:trkpt lat=\"1\"/>", "<trkpt lat=\"1\"/>"},
        {"<http://a/b:trkpt/>", nullptr},
        {"<http://a/b:trk\t>", nullptr},
        {"<a:trk>", nullptr},
        {"<http://a/b:1trk>", nullptr},
        {"<http://trk>", nullptr},
        {"<<<<<<<<<<", nullptr},
    };
    for (const Case& c : cases) {
        const auto out = GPXParser::rewriteAddressTagNames(c.in);
        if (c.out)
            EXPECT_EQ(out, std::string(c.out)) << c.in;
        else
            EXPECT_FALSE(out) << c.in;
    }
}

// A waypoint without a longitude is left out, one with a blank name is kept nameless, and no
// waypoint name becomes the track's name.
TEST(GPXParser, WaypointsNeedBothCoordinates)
{
    const auto t = GPXParser::parse(gpx(
        "<wpt lat=\"1\" lon=\"2\"><ele>9</ele><name>Refuge</name><type>stage-stop</type><sym>Flag</sym></wpt>"
        "<wpt lat=\"1\"><name>Lost</name></wpt><wpt lat=\"3\" lon=\"4\"><name> </name></wpt>"
        "<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/></trkseg></trk>"));
    ASSERT_EQ(t.waypoints.size(), 2u);
    // The values are name, latitude, longitude, type and symbol. The waypoint's altitude has no
    // place in the result.
    EXPECT_EQ(t.waypoints[0], (ParsedWaypoint{"Refuge", 1, 2, "stage-stop", "Flag"}));
    EXPECT_EQ(t.waypoints[1], (ParsedWaypoint{std::nullopt, 3, 4, std::nullopt, std::nullopt}));
    EXPECT_FALSE(t.name);
}

// A creator of blanks and newlines is trimmed to nothing and counts as absent. Inside CDATA the
// ampersand is plain text and needs no escape.
TEST(GPXParser, BlankCreatorIsNoCreatorAndCdataTextIsKept)
{
    const auto t = GPXParser::parse(
        gpx("<trk><name><![CDATA[Tour & retour]]></name><trkseg><trkpt lat=\"0\" lon=\"0\"/></trkseg></trk>",
            " creator=\" \n \""));
    EXPECT_FALSE(t.creator);
    EXPECT_EQ(t.name, "Tour & retour");
}

// A file that is not there gives a filesystem_error and not a GPXParseError, so callers have to
// handle the two separately.
TEST(GPXParser, ReadsAFileAndReportsAMissingOne)
{
    const auto t = GPXParser::parseFile(CORVEL_TEST_DATA_DIR "/gpx/extensions.gpx");
    ASSERT_EQ(t.points.size(), 3u);
    EXPECT_EQ(t.points[1].heartRate, 131);
    test::TempDir dir;
    EXPECT_THROW((void)GPXParser::parseFile(dir / "absent.gpx"), std::filesystem::filesystem_error);
}

namespace {

// Returns void because the fatal ASSERT macros need it. A failed one leaves this function but not
// the test that called it.
void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    // Binary mode keeps the bytes as given, with no translation of line ends, which the tests of
    // encodings and stray bytes depend on.
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Reads the document from memory and from a file, which takes another road
// through the XML parser, and checks both give the same track.
ParsedTrack parseBothWays(const std::string& document)
{
    // An unreadable document throws here, before a file is written, so this helper suits documents
    // that are expected to read.
    const auto fromMemory = GPXParser::parse(document);
    test::TempDir dir;
    writeFile(dir / "t.gpx", document);
    const auto fromFile = GPXParser::parseFile(dir / "t.gpx");
    EXPECT_EQ(fromFile.points, fromMemory.points);
    EXPECT_EQ(fromFile.name, fromMemory.name);
    // Points and name have been compared between the two results. What a caller checks beyond
    // those, such as the creator, is checked for the in-memory result alone.
    return fromMemory;
}

// The name's bytes go in unchanged, between markup that stays ASCII, so they have to be in the
// declared encoding already. By default the name also becomes the creator and so tests an
// attribute as well as a text. A very long name needs a separate creator, because the size of a
// start tag is bounded.
std::string declaring(const std::string& encoding, const std::string& name, std::optional<std::string> creator = {})
{
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<gpx version=\"1.1\" creator=\"" + creator.value_or(name)
        + "\"><trk><name>" + name + "</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
}

} // namespace

TEST(GPXParser, SingleByteEncodingsOfOlderToolsAreDecoded)
{
    struct Case {
        const char* encoding;
        std::string name; // bytes in that encoding
        const char* expected;
    };
    // Some literals are split in two because a hex escape swallows following hex digits: without
    // the break, the "c" of "cole" would be drawn into the escape before it.
    const std::vector<Case> cases = {
        {"windows-1252", "Caf\xe9 \x80 \x9c", "Café € œ"},
        {"Windows-1252", "\x93" "cole\x94", "“cole”"},
        {"cp1252", "\xe0 \xe8", "à è"},
        {"ISO-8859-15", "\xa4 \xbd \xe9", "€ œ é"},
        {"latin9", "\xa4", "€"},
        {"ISO-8859-2", "\xb3\xf3" "d\xbc", "łódź"},
        {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {"IBM850", "\x82t\x82", "été"},
        {"ISO-8859-1", "\xe9", "é"}, // expat's own
    };
    for (const Case& c : cases) {
        const auto t = parseBothWays(declaring(c.encoding, c.name));
        EXPECT_EQ(t.name, c.expected) << c.encoding;
        // Attribute values go through the same decoding as element text.
        EXPECT_EQ(t.creator, c.expected) << c.encoding;
    }
    // A byte the set leaves undefined is no character.
    const auto e = parseError(declaring("ISO-8859-7", "a\xae" "b"));
    EXPECT_EQ(e.kind(), GPXParseErrorKind::xmlError);
}

TEST(GPXParser, MultiByteEncodingsAreReadThroughUtf8)
{
    struct Case {
        const char* encoding;
        std::string name;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Shift_JIS", "\x93\xfa\x96\x7b", "日本"},
        {"EUC-KR", "\xc7\xd1\xb1\xdb", "한글"},
        {"Big5", "\xa4\xa4\xa4\xe5", "中文"},
        {"GB18030", "\xd6\xd0\xce\xc4 \x94\x39\xfc\x36", "中文 😀"}, // the last one in four bytes
    };
    for (const Case& c : cases) {
        const auto t = parseBothWays(declaring(c.encoding, c.name));
        EXPECT_EQ(t.name, c.expected) << c.encoding;
        EXPECT_EQ(t.points.size(), 1u) << c.encoding;
    }
    // A lead byte without its second byte.
    const auto e = parseError(declaring("Shift_JIS", "\x93"));
    // Unlike the XML parser's own messages, this one has no line or column and names the declared
    // encoding instead.
    EXPECT_EQ(e, GPXParseError(GPXParseErrorKind::xmlError, "bytes that are no character of Shift_JIS"));

    // Characters cut by the pieces a file is read in are carried over (in a
    // text: a tag of megabytes is refused).
    std::string name = "x";
    while (name.size() < 3 * 1024 * 1024)
        name += "\x93\xfa";
    // The short creator keeps the three megabytes out of the root's start tag, which would
    // otherwise be refused for its size.
    const auto long_ = parseBothWays(declaring("Shift_JIS", name, "x"));
    ASSERT_TRUE(long_.name);
    // One ASCII letter, then pairs of bytes that take three bytes each in UTF-8. The name ends at
    // 3,145,729 bytes, so 1 + 1,572,864 * 3 = 4,718,593 are expected. A character lost or damaged
    // where two pieces meet would change the total.
    EXPECT_EQ(long_.name->size(), 1 + (name.size() - 1) / 2 * 3);
    EXPECT_EQ(long_.name->substr(long_.name->size() - 3), "日");
}

// An unknown encoding has its own error kind, and the detail is the name as the document declares
// it, from memory and from a file alike.
TEST(GPXParser, EncodingsIcuDoesNotKnowAreNamedInTheError)
{
    for (const char* encoding : {"x-corvel-nothing", "klingon-8"}) {
        EXPECT_EQ(parseError(declaring(encoding, "x")), GPXParseError(GPXParseErrorKind::unknownEncoding, encoding))
            << encoding;
        test::TempDir dir;
        writeFile(dir / "t.gpx", declaring(encoding, "x"));
        // Spelled out because parseError() calls only the in-memory reader.
        try {
            (void)GPXParser::parseFile(dir / "t.gpx");
            ADD_FAILURE() << encoding;
        } catch (const GPXParseError& error) {
            EXPECT_EQ(error, GPXParseError(GPXParseErrorKind::unknownEncoding, encoding));
        }
    }
    // Known, but the bytes are not in it.
    EXPECT_EQ(parseError(declaring("UTF-32", "x")).kind(), GPXParseErrorKind::xmlError);
}

// Latitudes run from -90 to 90 and longitudes from -180 to 180, ends included. A point beyond them
// is treated like one with unreadable coordinates: skipped beside good points, and an error when
// it stands alone.
TEST(GPXParser, CoordinatesOutsideTheGlobeAreMalformed)
{
    for (const char* point : {"lat=\"95\" lon=\"1\"", "lat=\"1e308\" lon=\"1\"", "lat=\"-90.000001\" lon=\"1\"",
                              "lat=\"1\" lon=\"400\"", "lat=\"1\" lon=\"-180.5\"", "lat=\"1\" lon=\"1e308\""}) {
        EXPECT_EQ(GPXParser::parse(gpx(std::string("<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/><trkpt ") + point
                                       + "/></trkseg></trk>"))
                      .points.size(),
                  1u)
            << point;
        const auto e = parseError(gpx(std::string("<trk><trkseg><trkpt ") + point + "/></trkseg></trk>"));
        EXPECT_EQ(e.kind(), GPXParseErrorKind::malformedCoordinates) << point;
        // Only the start of the detail is checked, since the latitude it quotes differs from case
        // to case.
        EXPECT_EQ(e.detail().rfind("lat=", 0), 0u) << e.detail();
    }
    EXPECT_EQ(parseError(gpx("<rte><rtept lat=\"91\" lon=\"1\"/></rte>")),
              GPXParseError(GPXParseErrorKind::malformedCoordinates, "lat=91"));

    // The edges of the globe are on it.
    const auto t = GPXParser::parse(gpx("<wpt lat=\"95\" lon=\"0\"/><wpt lat=\"-90\" lon=\"180\"/>"
                                        "<trk><trkseg><trkpt lat=\"90\" lon=\"-180\"/><trkpt lat=\"-90\" lon=\"180\"/>"
                                        "</trkseg></trk>"));
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.points[0].latitude, 90);
    EXPECT_EQ(t.points[1].longitude, 180);
    // A waypoint off the globe is left out, as one without coordinates is.
    ASSERT_EQ(t.waypoints.size(), 1u);
    EXPECT_EQ(t.waypoints[0].latitude, -90);
}

// The nested document is well formed at any depth, so a refusal can only come from the depth. 200
// levels have to read and 100,000 have to fail; the exact limit in between is not fixed here.
TEST(GPXParser, NestingPastASaneDepthIsMalformed)
{
    const auto nested = [](std::size_t depth) {
        std::string open, close;
        for (std::size_t i = 0; i < depth; ++i) {
            open += "<x>";
            close += "</x>";
        }
        return gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><extensions>" + open + close
                   + "</extensions></trkpt></trkseg></trk>");
    };
    EXPECT_EQ(parseBothWays(nested(200)).points.size(), 1u);

    const auto e = parseError(nested(100000));
    EXPECT_EQ(e.kind(), GPXParseErrorKind::xmlError);
    EXPECT_EQ(e.detail().rfind("elements nested too deeply at line ", 0), 0u) << e.detail();
    test::TempDir dir;
    writeFile(dir / "deep.gpx", nested(100000));
    EXPECT_THROW((void)GPXParser::parseFile(dir / "deep.gpx"), GPXParseError);
}

// The file reader, too, has to fall back to cutting the addresses. The point's self-closing tag
// can be rewritten because a space ends its name; a slash directly behind the name would have left
// it unchanged.
TEST(GPXParser, FileReadTakesTheAddressRewriteToo)
{
    test::TempDir dir;
    writeFile(dir / "odd.gpx", "<http://www.topografix.com/GPX/1/1:gpx><http://www.topografix.com/GPX/1/1:trk>"
                               "<http://www.topografix.com/GPX/1/1:trkseg><http://www.topografix.com/GPX/1/1:trkpt "
                               "lat=\"1\" lon=\"2\"/></http://www.topografix.com/GPX/1/1:trkseg>"
                               "</http://www.topografix.com/GPX/1/1:trk></http://www.topografix.com/GPX/1/1:gpx>");
    EXPECT_EQ(GPXParser::parseFile(dir / "odd.gpx").points.size(), 1u);
}

TEST(GPXParser, LongTracksOfUnevenPointsArriveWholeAndInOrder)
{
    // Short points first, then long ones, then short again: the room foreseen
    // from the start of the document is wrong both ways.
    std::string body = "<trk><trkseg>";
    const int count = 30000;
    for (int i = 0; i < count; ++i) {
        // The index is written into the coordinates: point 91 has latitude 91 % 90 = 1 and
        // longitude 91 / 90 % 180 = 1. The pairs repeat after 16,200 points, but neighbours
        // differ, so a lost or swapped point shifts what follows and is noticed.
        const std::string at = "<trkpt lat=\"" + std::to_string(i % 90) + "\" lon=\"" + std::to_string(i / 90 % 180) + "\"";
        if (i >= 5000 && i < 20000)
            body += at + "><ele>1</ele><time>2024-05-01T08:00:00Z</time><extensions>"
                    "<gpxtpx:TrackPointExtension><gpxtpx:hr>120</gpxtpx:hr><gpxtpx:cad>80</gpxtpx:cad>"
                    "</gpxtpx:TrackPointExtension></extensions></trkpt>\n";
        else
            body += at + "/>";
    }
    body += "</trkseg></trk>";
    const auto t = parseBothWays(gpx(body));
    ASSERT_EQ(t.points.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const TrackPoint& p = t.points[std::size_t(i)];
        // Fatal checks, so that one lost point stops the test at its index instead of reporting
        // thousands of mismatches after it.
        ASSERT_TRUE(p.latitude == i % 90 && p.longitude == i / 90 % 180) << i;
        ASSERT_EQ(p.heartRate.has_value(), i >= 5000 && i < 20000) << i;
    }
}

namespace {

// The attributes are numbered because XML forbids the same attribute twice in a tag, which would
// be a different error. The tag holds count + 2 attributes, with lat and lon.
std::string manyAttributes(std::size_t count)
{
    std::string tag = "<trkpt lat=\"45\" lon=\"6\"";
    for (std::size_t i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "=\"1\"";
    return gpx("<trk><trkseg>" + tag + "/></trkseg></trk>");
}

} // namespace

TEST(GPXParser, StartTagsPastTheirBoundsAreMalformed)
{
    // 200,000 attributes fill two megabytes: refused once the tag passes a
    // mebibyte; 2,000 stay under it and are too many.
    test::TempDir dir;
    for (const std::size_t count : {std::size_t{200'000}, std::size_t{2'000}}) {
        const std::string document = manyAttributes(count);
        const auto error = parseError(document);
        EXPECT_EQ(error.kind(), GPXParseErrorKind::xmlError) << count;
        // The two bounds have different messages, and a word from each shows which one was hit:
        // "Mio" for the size of the tag, "attributs" for their number.
        EXPECT_NE(error.detail().find(count > 2'000 ? "Mio" : "attributs"), std::string::npos) << error.detail();
        {
            // The temporary stream is destroyed at the end of the statement, so the file is
            // written and closed before it is parsed.
            std::ofstream(dir / "tag.gpx", std::ios::binary) << document;
        }
        try {
            (void)GPXParser::parseFile(dir / "tag.gpx");
            ADD_FAILURE() << count;
        } catch (const GPXParseError& e) {
            // Both roads have to refuse the tag with the very same words.
            EXPECT_EQ(e.detail(), error.detail());
        }
    }
    // A thousand attributes and texts of megabytes (text, CDATA) still read.
    EXPECT_EQ(GPXParser::parse(manyAttributes(998)).points.size(), 1u);
    // Three mebibytes, well past what a start tag may hold: the size bound applies to tags and not
    // to text.
    const std::string longText(std::size_t(3) << 20, 'x');
    const auto t = GPXParser::parse(gpx("<trk><name>" + longText + "</name><desc><![CDATA[" + longText
                                        + "]]></desc><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>"));
    EXPECT_EQ(t.name->size(), longText.size());
}

// The text itself declares UTF-8, so the encoding has to be recognised from the bytes, with or
// without a byte-order mark. Without this, the four-byte units would end in some unspecific XML
// error instead of one that names UTF-32.
TEST(GPXParser, Utf32IsRefusedByName)
{
    const std::string text = gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>");
    const auto utf32 = [&](bool bigEndian, bool bom) {
        std::string out;
        // Writes a character as four bytes, highest first for big-endian. The opening bracket,
        // 0x3c, becomes 00 00 00 3c or 3c 00 00 00.
        const auto put = [&](char32_t c) {
            for (int k = 0; k < 4; ++k)
                out += static_cast<char>((c >> (8 * (bigEndian ? 3 - k : k))) & 0xff);
        };
        if (bom)
            put(0xfeff);
        for (const char c : text)
            put(static_cast<unsigned char>(c));
        return out;
    };
    for (const bool bigEndian : {true, false})
        for (const bool bom : {true, false}) {
            const auto error = parseError(utf32(bigEndian, bom));
            EXPECT_EQ(error.kind(), GPXParseErrorKind::unknownEncoding) << bigEndian << bom;
            EXPECT_EQ(error.detail(), "UTF-32");
        }
}

TEST(GPXParser, WhatDevicesWriteAroundTheDocumentIsReadPast)
{
    const std::string body = "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string document;
        bool reads;
    };
    // Blanks are tolerated before the XML declaration, and blanks, NULs and Ctrl-Z after the root
    // element. Anything else there is still an error. The NUL inserted at index 60 lands in the
    // root's start tag, where it is not padding. Strings of NULs are built by count, since a
    // literal would end at its first one.
    const std::vector<Case> cases = {
        {"blanks before the declaration", "  \t\r\n  " + gpx(body), true},
        {"a byte-order mark, then blanks", bom + "   " + gpx(body), true},
        {"NULs after the root element", gpx(body) + std::string(300, '\0'), true},
        {"Ctrl-Z after the root element", gpx(body) + "\r\n\x1a", true},
        {"blanks before and NULs after", "          " + gpx(body) + "\n" + std::string(5, '\0') + "\x1a", true},
        {"text after the root element", gpx(body) + "x", false},
        {"a second root element", gpx(body) + "<gpx/>", false},
        {"a NUL inside the document", gpx(body).insert(60, 1, '\0'), false},
        {"blanks before something else than a declaration", "  <?xml-stylesheet href=\"a\"?>" + gpx(body), false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const auto file = dir / "a.gpx";
        std::ofstream(file, std::ios::binary) << c.document;
        for (const bool fromFile : {false, true}) {
            // Both outcomes are checked in one place: a document that reads must be expected to,
            // and one that throws must be expected not to.
            try {
                const auto t = fromFile ? GPXParser::parseFile(file) : GPXParser::parse(c.document);
                EXPECT_TRUE(c.reads) << c.name;
                ASSERT_EQ(t.points.size(), 1u) << c.name;
                EXPECT_EQ(t.points[0].longitude, 2) << c.name;
            } catch (const GPXParseError& e) {
                EXPECT_FALSE(c.reads) << c.name << ": " << e.what();
                EXPECT_EQ(e.kind(), GPXParseErrorKind::xmlError) << c.name;
            }
        }
    }

    // In UTF-16 every other byte is a NUL: the end of such a document is its own.
    std::string text = gpx(body) + "\n";
    text.replace(text.find("UTF-8"), 5, "UTF-16");
    // FF FE marks little-endian UTF-16, so each ASCII character is followed by a NUL. The last
    // byte is the upper half of the final newline; stripping it like the padding above would leave
    // half a character.
    std::string utf16 = "\xFF\xFE";
    for (const char ch : text)
        utf16 += std::string{ch, '\0'};
    EXPECT_EQ(GPXParser::parse(utf16).points.size(), 1u);
    std::ofstream(dir / "b.gpx", std::ios::binary) << utf16;
    EXPECT_EQ(GPXParser::parseFile(dir / "b.gpx").points.size(), 1u);
}

// The readings are out of order on purpose, and one has an unreadable rate.
TEST(GPXParser, AHeartRateSeriesBesideThePointsIsMatchedToThemByTime)
{
    // SportTracks' form: the readings under the track's extensions.
    const auto t = GPXParser::parse(gpx(
        "<trk><extensions><st:activity><st:heartRateTrack>"
        "<st:heartRate time=\"2024-05-01T08:00:03Z\" bpm=\"120\"/>"
        "<st:heartRate time=\"2024-05-01T08:00:00Z\" bpm=\"100\"/>"
        "<st:heartRate time=\"2024-05-01T08:00:40Z\" bpm=\"130\"/>"
        "<st:heartRate time=\"2024-05-01T08:00:41Z\" bpm=\"many\"/>"
        "</st:heartRateTrack></st:activity></extensions><trkseg>"
        "<trkpt lat=\"45\" lon=\"6\"><time>2024-05-01T08:00:00Z</time></trkpt>"
        "<trkpt lat=\"45.0001\" lon=\"6\"><time>2024-05-01T08:00:01Z</time>"
        "<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>150</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions></trkpt>"
        "<trkpt lat=\"45.0002\" lon=\"6\"><time>2024-05-01T08:00:02Z</time></trkpt>"
        "<trkpt lat=\"45.0003\" lon=\"6\"><time>2024-05-01T08:00:03Z</time></trkpt>"
        "<trkpt lat=\"45.0004\" lon=\"6\"><time>2024-05-01T08:01:40Z</time></trkpt>"
        "<trkpt lat=\"45.0005\" lon=\"6\"/>"
        "</trkseg></trk>",
        " xmlns:st=\"urn:uuid:D0EB2ED5-49B6-44e3-B13C-CF15BE7DD7DD\""
        " xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\""));
    // The series fills in heart rates but adds no points of its own.
    ASSERT_EQ(t.points.size(), 6u);
    std::vector<std::optional<double>> rates;
    for (const auto& p : t.points)
        rates.push_back(p.heartRate);
    // Its own reading wins; a minute from every reading, or untimed, none.
    EXPECT_EQ(rates, (std::vector<std::optional<double>>{100, 150, 120, 120, std::nullopt, std::nullopt}));
}
