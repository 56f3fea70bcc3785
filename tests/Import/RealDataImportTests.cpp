// What real files become once read: the dates, type, kind and figures a user
// meets in the library.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

using namespace corvel;

namespace {

const std::filesystem::path kImportRealData = CORVEL_REALDATA_DIR;

ParsedTrack parsed(const std::string& name)
{
    const auto path = kImportRealData / name;
    const std::string ext = path.extension().string();
    if (ext == ".fit")
        return FITParser{}.parseFile(path);
    if (ext == ".tcx")
        return TCXParser::parseFile(path);
    return GPXParser::parseFile(path);
}

constexpr double kmh = 1 / 3.6;

} // namespace

TEST(RealDataImport, TracksOfOtherDaysRunInTimeAndTheirGapsAreNoMovingTime)
{
    // Three tracks, of 24 June, 13 October and 26 May 2001, in that file order.
    const ParsedTrack track = parsed("togeojson/blue_hills.gpx");
    EXPECT_EQ(track.startDate, UtcCalendar::date(2001, 5, 26, 15, 15, 7));
    EXPECT_EQ(track.endDate, UtcCalendar::date(2001, 10, 13, 21, 25, 40));
    for (std::size_t i = 1; i < track.points.size(); ++i) {
        if (track.points[i].timestamp && track.points[i - 1].timestamp) {
            ASSERT_GE(*track.points[i].timestamp, *track.points[i - 1].timestamp) << i;
        }
    }
    // 14 segments: 13 starts after the first.
    EXPECT_EQ(track.partStarts.size(), 13u);

    const ActivityStats s = ImportService::computeStats(track, {});
    EXPECT_GT(s.movingDuration, 0);
    EXPECT_LE(s.movingDuration, s.duration);
    // The elapsed time runs from the first point to the last, the months
    // between the days included; the moving time is the days' own, under 12 h.
    EXPECT_EQ(s.duration, secondsBetween(*track.startDate, *track.endDate));
    EXPECT_LT(s.movingDuration, 12 * 3600);
    // 352 m in the 11 s between two segments of the first day is no speed.
    EXPECT_LT(s.maxSpeed, 115 * kmh);
}

TEST(RealDataImport, AStepFasterThanAnyoneMovesIsAPositionError)
{
    // A broken first position; a boat's route whose points were placed
    // seconds apart, kilometres from each other.
    EXPECT_GT(ImportService::computeStats(parsed("sports-lib/broken-start-latlng.fit"), {}).maxSpeed, 0);
    for (const char* name : {"sports-lib/broken-start-latlng.fit", "togeojson/opencpn.gpx"}) {
        const ActivityStats s = ImportService::computeStats(parsed(name), {});
        EXPECT_LT(s.maxSpeed, 100.0) << name;
        EXPECT_LE(s.avgSpeed, s.maxSpeed) << name;
        EXPECT_LE(s.movingDuration, s.duration) << name;
    }
}

TEST(RealDataImport, RunsAreRunsAndWalksWalks)
{
    struct Case {
        const char* file;
        SourceFileFormat format;
        ActivityType type;
    };
    for (const Case& c : {Case{"python-tcxparser/test.tcx", SourceFileFormat::tcx, ActivityType::running},
                          Case{"sports-lib/1604524853.tcx", SourceFileFormat::tcx, ActivityType::running},
                          Case{"python-fitparse/garmin-fenix-5-run.fit", SourceFileFormat::fit, ActivityType::running},
                          Case{"sports-lib/2067489619.fit", SourceFileFormat::fit, ActivityType::running},
                          Case{"python-fitparse/garmin-fenix-5-walk.fit", SourceFileFormat::fit, ActivityType::walking}})
        EXPECT_EQ(ImportService::suggestedType(parsed(c.file), c.format), c.type) << c.file;
}

TEST(RealDataImport, TheThirtyTwoBitEpochsFirstSecondIsNoTime)
{
    // Every point is stamped 1901-12-13T20:45:52Z; the file itself says 2010-12-14T06:17:04Z.
    const ParsedTrack track = parsed("gpxpy/Mojstrovka.gpx");
    ASSERT_FALSE(track.points.empty());
    for (const TrackPoint& p : track.points)
        EXPECT_FALSE(p.timestamp);
    EXPECT_FALSE(track.startDate);
    EXPECT_EQ(ImportService::resolveStartDate(track), UtcCalendar::date(2010, 12, 14, 6, 17, 4));
    EXPECT_FALSE(ImportService::looksLikeCourse(track)); // a recording whose times were lost
}

TEST(RealDataImport, ATcxCourseIsARouteWithItsName)
{
    const ParsedTrack course = parsed("gpsbabel/course.tcx");
    EXPECT_EQ(course.name, "ThursRide");
    EXPECT_TRUE(course.isCourse);
    EXPECT_TRUE(ImportService::looksLikeCourse(course));
    const ParsedTrack history = parsed("gpsbabel/history.tcx");
    EXPECT_FALSE(history.isCourse);
    EXPECT_FALSE(ImportService::looksLikeCourse(history));
}

// Laps whose totals count another recording than the points (they last 1.6 to
// 4,700 times longer): the points' figures hold, and no speed is out of reach
// of the activity's type.
TEST(RealDataImport, LapTotalsOfAnotherRecordingLeaveThePointsTheirFigures)
{
    struct Case {
        const char* file;
        double pointsDistance; // metres, as the points cover them
    };
    for (const Case& c : {Case{"gpsbabel/kona2013.tcx", 15.4}, Case{"togeojson/tour_hr.tcx", 1366},
                          Case{"togeojson/bad.tcx", -1}, Case{"togeojson/sample.tcx", -1},
                          Case{"goldencheetah/2009_01_09_11_13_14.tcx", -1}}) {
        const ParsedTrack track = parsed(c.file);
        const ActivityType type =
            ImportService::suggestedType(track, SourceFileFormat::tcx).value_or(ActivityType::other);
        const ActivityStats s = ImportService::computeStats(track, {PauseRule{}, type});
        const ActivityStats points = ActivityStatsCalculator::compute(track.points, track.partStarts, {});
        EXPECT_EQ(s.distance, points.distance) << c.file;
        EXPECT_EQ(s.avgSpeed, points.avgSpeed) << c.file;
        if (c.pointsDistance >= 0)
            EXPECT_NEAR(s.distance, c.pointsDistance, 0.05 * c.pointsDistance + 1) << c.file;
        EXPECT_TRUE(PlausibleSpeeds::isPlausible(s, type))
            << c.file << ": " << s.avgSpeed * 3.6 << " / " << s.maxSpeed * 3.6 << " km/h";
        EXPECT_LE(s.avgSpeed, s.maxSpeed + 1e-9) << c.file;
    }
    // A run cut to its first 200 points keeps its laps' totals of the whole run.
    ParsedTrack cut = parsed("python-tcxparser/test.tcx");
    ASSERT_TRUE(cut.deviceDistance);
    ASSERT_GT(cut.points.size(), 200u);
    cut.points.resize(200);
    cut.partStarts.clear();
    const ActivityStats s = ImportService::computeStats(cut, {PauseRule{}, ActivityType::running});
    EXPECT_EQ(s.distance, ActivityStatsCalculator::compute(cut.points, {}, {}).distance);
    EXPECT_LT(s.avgSpeed * 3.6, 25);
}
