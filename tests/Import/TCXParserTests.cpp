/*
 * Turns TCX text into a ParsedTrack and checks the points, parts, names and device totals that
 * come out, or the error thrown instead. Most documents are built in memory: point() makes one
 * trackpoint, tcx() wraps a body in the root element, and TCXParser::parse reads the result.
 * Documents that must be refused go through tcxParseError, which turns the exception into a value
 * to compare. The later tests pass the parsed track on to ImportService and
 * ActivityStatsCalculator, because the lap totals and workout spans show their effect in the
 * computed stats.
 */
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

namespace {

// The body goes in unescaped, so callers write complete elements. The XML declaration names no
// encoding, so the text is read as UTF-8; tests for other encodings build their whole document
// themselves.
std::string tcx(const std::string& body)
{
    return "<?xml version=\"1.0\"?><TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">"
        + body + "</TrainingCenterDatabase>";
}

// Coordinates are strings so that a test can pass text that is no number, such as "nan" or "2,5".
// Whatever is in `more` lands inside the Trackpoint, after its Position.
std::string point(const std::string& lat, const std::string& lon, const std::string& more = "")
{
    return "<Trackpoint><Position><LatitudeDegrees>" + lat + "</LatitudeDegrees><LongitudeDegrees>" + lon
        + "</LongitudeDegrees></Position>" + more + "</Trackpoint>";
}

TCXParseError tcxParseError(const std::string& document)
{
    try {
        (void)TCXParser::parse(document);
    } catch (const TCXParseError& e) {
        return e;
    }
    // A document that parses without an error fails the test here. The value returned below only
    // satisfies the return type: even where a caller expects noTracks, the recorded failure
    // stands.
    ADD_FAILURE() << "document was read";
    return TCXParseError(TCXParseErrorKind::noTracks, "not thrown");
}

} // namespace

TEST(TCXParser, ReadsActivityFileWithDeviceCreator)
{
    const auto t = TCXParser::parseFile(CORVEL_TEST_DATA_DIR "/tcx/activity.tcx");
    ASSERT_EQ(t.points.size(), 2u); // the trackpoint without a position is left out
    const Date start = UtcCalendar::date(2024, 5, 1, 8, 0, 0);
    EXPECT_EQ(t.points[0], (TrackPoint{45.0, 6.0, 1000.0, start, 130.0, 85.0, 210.0}));
    // Values the second trackpoint lacks stay empty rather than becoming 0, and its time keeps the
    // half second.
    EXPECT_EQ(t.points[1], (TrackPoint{45.001, 6.001, {}, addSeconds(start, 10.5), {}, {}, {}}));
    EXPECT_EQ(t.activityHint, "Biking");
    EXPECT_EQ(t.creator, "Edge 530");
    EXPECT_EQ(t.startDate, start);
    EXPECT_EQ(t.endDate, addSeconds(start, 10.5));
    EXPECT_FALSE(t.name);
    EXPECT_TRUE(t.waypoints.empty());
    EXPECT_TRUE(t.sensorSamples.empty());
    EXPECT_FALSE(t.summary);
}

TEST(TCXParser, AuthorNameWhenNoDevice)
{
    const auto t = TCXParser::parse(tcx("<Courses><Course><Name>Boucle</Name><Track>" + point("1", "2") + point("3", "4")
                                        + "</Track><CoursePoint><Name>Col</Name><Position><LatitudeDegrees>9</LatitudeDegrees>"
                                          "<LongitudeDegrees>9</LongitudeDegrees></Position></CoursePoint></Course></Courses>"
                                          "<Author><Name> Connect </Name></Author>"));
    // Two points and not three: the course point at 9, 9 has a Position too, but it is no part of
    // the track.
    ASSERT_EQ(t.points.size(), 2u);
    // The spaces around the author's name are trimmed, unlike those of the Sport attribute in the
    // next test.
    EXPECT_EQ(t.creator, "Connect");
    EXPECT_EQ(t.name, "Boucle"); // the course's, not its point's
    EXPECT_TRUE(t.isCourse);
    EXPECT_FALSE(t.activityHint);
}

TEST(TCXParser, SportIsKeptAsWrittenFromTheFirstElementThatHasIt)
{
    // The first activity has no Sport, the second has one with spaces around it and the third has
    // another. The hint comes from the second, and the third does not replace it.
    const auto t = TCXParser::parse(tcx("<Activities><Activity><Lap><Track>" + point("1", "2")
                                        + "</Track></Lap></Activity><Activity Sport=\" Running \"><Lap><Track>"
                                        + point("3", "4") + "</Track></Lap></Activity><Activity Sport=\"Biking\"/></Activities>"));
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.activityHint, " Running ");
    EXPECT_EQ(t.points[1].latitude, 3);
}

// A bad coordinate costs the whole point, while a bad optional value costs only itself. "2,5" must
// not be read as 2, and 1e999 is beyond the range of a double.
TEST(TCXParser, UnreadableValuesAreLeftOutAndBadPositionsDropThePoint)
{
    const auto t = TCXParser::parse(tcx(
        "<Activities><Activity Sport=\"Other\"><Lap><AverageHeartRateBpm><Value>150</Value></AverageHeartRateBpm>"
        "<MaximumHeartRateBpm><Value>170</Value></MaximumHeartRateBpm><Track>"
        + point("nan", "2") + point("1", "inf") + point("1", "2,5")
        + point("5", "6", "<AltitudeMeters>haut</AltitudeMeters><Time>2024-05-01T08:00:00+2</Time><Value>99</Value>"
                          "<HeartRateBpm><Value>1e999</Value></HeartRateBpm><Cadence>-</Cadence>")
        + "</Track></Lap></Activity></Activities>"));
    ASSERT_EQ(t.points.size(), 1u);
    // The heart rate stays empty although three other Value elements are near: the lap's average
    // 150 and maximum 170, and a 99 directly under the Trackpoint. Only a Value inside the point's
    // own HeartRateBpm counts, and that one is unreadable.
    EXPECT_EQ(t.points[0], (TrackPoint{5, 6, {}, {}, {}, {}, {}}));
    // The only Time has the incomplete offset "+2", so no point is left to give the track a start.
    EXPECT_FALSE(t.startDate);
}

// The two kinds differ by whether a trackpoint was seen at all: one with a time and heart rate but
// no position gives noPositions, an empty Track gives noTracks.
TEST(TCXParser, AnIndoorWorkoutHasNoPositionsAndAFileWithoutTrackpointsNoTracks)
{
    EXPECT_EQ(tcxParseError(tcx("<Activities><Activity Sport=\"Biking\"><Lap><Track><Trackpoint><Time>2024-05-01T08:00:00Z</Time>"
                             "<HeartRateBpm><Value>120</Value></HeartRateBpm></Trackpoint></Track></Lap></Activity></Activities>")),
              TCXParseError(TCXParseErrorKind::noPositions));
    EXPECT_EQ(tcxParseError(tcx("<Activities><Activity Sport=\"Biking\"><Lap><Track/></Lap></Activity></Activities>")),
              TCXParseError(TCXParseErrorKind::noTracks));
}

TEST(TCXParser, XmlErrorsAndEntityDeclarations)
{
    // The two open tags take 24 + 12 = 36 characters, so the error lies at column 37, just past
    // the end. Columns count from 1.
    EXPECT_EQ(tcxParseError("<TrainingCenterDatabase><Activities>"),
              TCXParseError(TCXParseErrorKind::xmlError, "no element found at line 1, column 37"));
    // This document is well formed and would otherwise fail for having no tracks; xmlError shows
    // that the entity declaration itself is refused.
    EXPECT_EQ(tcxParseError("<!DOCTYPE x [<!ENTITY e \"v\">]><x/>").kind(), TCXParseErrorKind::xmlError);
}

// The limits are inclusive: 90 and -180 pass, as do -90 and 180, while -90.000001 and -180.5 do
// not. Of the seven points, two remain.
TEST(TCXParser, PositionsOutsideTheGlobeDropThePoint)
{
    const auto t = TCXParser::parse(tcx(
        "<Activities><Activity Sport=\"Running\"><Lap><Track>" + point("95", "1") + point("1e308", "1")
        + point("1", "400") + point("1", "-180.5") + point("-90.000001", "1") + point("90", "-180")
        + point("-90", "180") + "</Track></Lap></Activity></Activities>"));
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.points[0], (TrackPoint{90, -180, {}, {}, {}, {}, {}}));
    EXPECT_EQ(t.points[1], (TrackPoint{-90, 180, {}, {}, {}, {}, {}}));
    // A point dropped for its range still counts as a trackpoint seen, hence noPositions and not
    // noTracks.
    EXPECT_EQ(tcxParseError(tcx("<Activities><Activity><Lap><Track>" + point("91", "0")
                             + "</Track></Lap></Activity></Activities>")),
              TCXParseError(TCXParseErrorKind::noPositions));
}

TEST(TCXParser, OtherEncodingsAndNesting)
{
    const auto t = TCXParser::parse(
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><TrainingCenterDatabase><Activities>"
        "<Activity Sport=\"V\xe9lo\"><Creator><Name>Montre \x80</Name></Creator><Lap><Track>"
        + point("1", "2") + "</Track></Lap></Activity></Activities></TrainingCenterDatabase>");
    // In windows-1252 the byte E9 is é and 80 is the euro sign. Attributes and text both come out
    // as UTF-8, which is what the literals here hold.
    EXPECT_EQ(t.activityHint, "Vélo");
    EXPECT_EQ(t.creator, "Montre €");
    const auto japanese = TCXParser::parse(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><TrainingCenterDatabase><Activities><Activity>"
        "<Creator><Name>\x93\xfa\x96\x7b</Name></Creator><Lap><Track>"
        + point("1", "2") + "</Track></Lap></Activity></Activities></TrainingCenterDatabase>");
    // Each character takes two bytes in Shift_JIS, and the last byte, 7B, would be '{' on its own.
    // Decoding byte by byte would therefore give other text.
    EXPECT_EQ(japanese.creator, "日本");
    // The detail carries the encoding name as the document declares it.
    EXPECT_EQ(tcxParseError("<?xml version=\"1.0\" encoding=\"x-corvel-nothing\"?><TrainingCenterDatabase/>"),
              TCXParseError(TCXParseErrorKind::unknownEncoding, "x-corvel-nothing"));

    // 100000 Extensions elements inside one another, each of them closed, are well-formed XML. The
    // error must therefore come from a limit on depth.
    std::string open, close;
    for (int i = 0; i < 100000; ++i) {
        open += "<Extensions>";
        close += "</Extensions>";
    }
    const auto e = tcxParseError(tcx("<Activities><Activity><Lap><Track>" + point("1", "2", open + close)
                                  + "</Track></Lap></Activity></Activities>"));
    EXPECT_EQ(e.kind(), TCXParseErrorKind::xmlError);
    // rfind from position 0 equals 0 only when the text starts with this prefix. The line and
    // column after it are left open, so the test does not depend on the exact limit.
    EXPECT_EQ(e.detail().rfind("elements nested too deeply at line ", 0), 0u) << e.detail();
}

TEST(TCXParser, EachActivityIsAPartInTimeOrderAndSoIsATrackAfterAStopInALap)
{
    // Day and second are written after a fixed 0, so both must stay between 0 and 9, and the day
    // above 0.
    const auto at = [](int day, int second) {
        return "<Time>2024-05-0" + std::to_string(day) + "T08:00:0" + std::to_string(second) + "Z</Time>";
    };
    // A history export lists the newest activity first.
    const auto t = TCXParser::parse(tcx(
        "<Activities><Activity Sport=\"Running\"><Lap><Track>" + point("46", "7", at(3, 0)) + point("46.0001", "7", at(3, 1))
        + "</Track></Lap></Activity>"
        "<Activity Sport=\"Running\"><Lap><Track>" + point("45", "6", at(1, 0)) + point("45.0001", "6", at(1, 1))
        + "</Track><Track>" + point("45.0002", "6", at(1, 5)) + point("45.0003", "6", at(1, 6))
        + "</Track></Lap><Lap><Track>" + point("45.0004", "6", at(1, 7)) + "</Track></Lap></Activity></Activities>"));
    ASSERT_EQ(t.points.size(), 7u);
    std::vector<double> latitudes;
    for (const auto& p : t.points) {
        latitudes.push_back(p.latitude);
        EXPECT_TRUE(p.timestamp); // none lost to the order of the file
    }
    // The activity of day 1 comes second in the document but first here. Its two parts hold points
    // 0-1 and 2-4, and the activity of day 3 follows as points 5-6. The part starts checked next
    // are thus 2 and 5; the start at 0 is not listed.
    EXPECT_EQ(latitudes, (std::vector<double>{45, 45.0001, 45.0002, 45.0003, 45.0004, 46, 46.0001}));
    // The next lap goes on from where the last one ended: no part there.
    EXPECT_EQ(t.partStarts, (std::vector<std::size_t>{2, 5}));
    EXPECT_EQ(t.startDate, UtcCalendar::date(2024, 5, 1, 8, 0, 0));
    EXPECT_EQ(t.endDate, UtcCalendar::date(2024, 5, 3, 8, 0, 1));
}

TEST(TCXParser, TheLapsTotalsAreTheDevicesDistanceAndTimerTime)
{
    // An open-water swim: 11 positions zigzagging 20 m apart (200 m of path) for the 100 m the
    // watch counted over two laps; the trackpoints' running distance is no lap total.
    const auto swim = [](const std::string& secondLapDistance) {
        // Each lap string is left open at its Track, so that the loop can append points before the
        // closing tags are added.
        std::string lap1 = "<Lap><TotalTimeSeconds>20</TotalTimeSeconds><DistanceMeters>50</DistanceMeters><Track>";
        std::string lap2 = "<Lap><TotalTimeSeconds>15.5</TotalTimeSeconds>" + secondLapDistance + "<Track>";
        // Points 0 to 5 go to the first lap and 6 to 10 to the second. The latitude moves 0.00018
        // degrees each time, about 20 m, which makes ten steps of 20 m. Times run from second 10
        // to second 50, always two digits, so the points span 40 s.
        for (int i = 0; i <= 10; ++i) {
            const std::string p = point(i % 2 ? "45.00018" : "45", "6.0000" + std::to_string(i),
                                        "<Time>2024-07-01T09:00:" + std::to_string(10 + 4 * i)
                                            + "Z</Time><DistanceMeters>" + std::to_string(10 * i) + "</DistanceMeters>");
            (i <= 5 ? lap1 : lap2) += p;
        }
        return tcx("<Activities><Activity Sport=\"Other\">" + lap1 + "</Track></Lap>" + lap2
                   + "</Track></Lap></Activity></Activities>");
    };
    const ParsedTrack both = TCXParser::parse(swim("<DistanceMeters>50</DistanceMeters>"));
    // 50 + 50 from the laps. The running distances inside the trackpoints would add up to 550 if
    // they were counted as well.
    EXPECT_EQ(both.deviceDistance, 100.0);
    EXPECT_EQ(both.deviceTimerTime, 35.5);
    // As for a FIT file, a device distance the path misses by half holds, with the timer's time.
    const ActivityStats stats = ImportService::computeStats(both, {});
    EXPECT_EQ(stats.distance, 100);
    EXPECT_EQ(stats.movingDuration, 35.5);  // the timer's, within the points' 40 s
    EXPECT_EQ(stats.duration, 40);
    // The same points without the device's totals give the full zigzag, which shows that the 100
    // above came from the laps.
    EXPECT_GT(ActivityStatsCalculator::compute(both.points, {}, {}).distance, 190);

    // A lap that does not say how far it went: no device distance.
    const ParsedTrack one = TCXParser::parse(swim(""));
    // Only the first lap states its 50 m. A partial sum would pass for the whole distance, so the
    // total stays empty and the stats come from the points alone.
    EXPECT_FALSE(one.deviceDistance);
    EXPECT_EQ(ImportService::computeStats(one, {}), ActivityStatsCalculator::compute(one.points, {}, {}));
    // A course's laps are planned.
    const auto course = TCXParser::parse(tcx("<Courses><Course><Name>B</Name><Lap><DistanceMeters>900</DistanceMeters>"
                                             "</Lap><Track>" + point("1", "2") + point("1.1", "2") + "</Track></Course></Courses>"));
    EXPECT_FALSE(course.deviceDistance);
}

// Each activity of a file is a workout of its own: nobody recorded between
// a run on one day and a ride two days later, nor between the runs of a
// history export. The recording lasts their own spans; one activity, with
// its tracks after stops, lasts from its first time to its last.
TEST(TCXParser, SeveralWorkoutsLastTheirOwnSpans)
{
    const auto timed = [](const char* lat, const char* time) {
        return point(lat, "6", std::string("<Time>") + time + "</Time>");
    };
    const auto workouts = TCXParser::parse(tcx(
        "<Activities><MultiSportSession><FirstSport><Activity Sport=\"Running\"><Lap><Track>"
        + timed("45", "2024-05-01T08:00:00Z") + timed("45.001", "2024-05-01T08:30:00Z") + "</Track><Track>"
        + timed("45.002", "2024-05-01T09:00:00Z") + "</Track></Lap></Activity></FirstSport><NextSport>"
        "<Activity Sport=\"Biking\"><Lap><Track>" + timed("45.003", "2024-05-03T10:00:00Z")
        + timed("45.01", "2024-05-03T10:45:00Z") + "</Track></Lap></Activity></NextSport></MultiSportSession>"
        "<Activity Sport=\"Running\"><Lap><Track>" + timed("45.02", "2024-05-04T07:00:00Z") + "</Track></Lap></Activity>"
        "</Activities>"));
    // Activities nested in FirstSport and NextSport are read like those placed directly under
    // Activities.
    ASSERT_EQ(workouts.points.size(), 6u);
    // The run lasts from 8:00 to 9:00 across both of its tracks, the ride from 10:00 to 10:45, and
    // the last run has a single point and so no length.
    EXPECT_EQ(workouts.recordedDuration, 3600.0 + 2700.0 + 0.0);
    const ActivityStats s = ActivityStatsCalculator::compute(workouts.points, workouts.partStarts,
                                                             {PauseRule{}, ActivityType::running},
                                                             ImportService::deviceTotals(workouts));
    // First to last point would be 71 hours, or 255600 s; the spans of the three workouts give
    // 6300 s.
    EXPECT_EQ(s.duration, 6300.0);

    const auto one = TCXParser::parse(tcx("<Activities><Activity Sport=\"Running\"><Lap><Track>"
                                          + timed("45", "2024-05-01T08:00:00Z") + timed("45.001", "2024-05-01T08:30:00Z")
                                          + "</Track><Track>" + timed("45.002", "2024-05-01T09:00:00Z")
                                          + "</Track></Lap></Activity></Activities>"));
    // With a single activity no separate duration is set. The stats then run from first to last
    // time, which includes the half hour between its two tracks: 3600 s.
    EXPECT_FALSE(one.recordedDuration);
    EXPECT_EQ(ActivityStatsCalculator::compute(one.points, one.partStarts, {PauseRule{}, ActivityType::running},
                                               ImportService::deviceTotals(one))
                  .duration,
              3600.0);
}
