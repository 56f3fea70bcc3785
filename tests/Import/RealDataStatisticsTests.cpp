// The statistics of real files whose figures once contradicted each other:
// an average above the maximum, speeds from times a millisecond apart, a
// duration shorter than the moving time, heart rates of 0 averaged in.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"

using namespace corvel;

namespace {

const std::filesystem::path kRealData = CORVEL_REALDATA_DIR;

ActivityStats statsOf(const std::string& name)
{
    const auto path = kRealData / name;
    const auto track = path.extension() == ".fit" ? FITParser{}.parseFile(path) : GPXParser::parseFile(path);
    return ActivityStatsCalculator::compute(track.points);
}

} // namespace

TEST(RealDataStatistics, AverageSpeedStaysUnderTheMaximumWhenStepsLackTimes)
{
    // Most of their distance lies between points without times.
    for (const char* name : {"gpxpy/korita-zbevnica.gpx", "togeojson/multitrackgpx.gpx", "gpsbabel/segmented_tracks.gpx"}) {
        const auto s = statsOf(name);
        EXPECT_LE(s.avgSpeed, s.maxSpeed) << name;
    }
    const auto korita = statsOf("gpxpy/korita-zbevnica.gpx");
    EXPECT_GT(korita.distance, 27000); // the whole distance is still the track's
    EXPECT_GT(korita.avgSpeed, 0);
    EXPECT_LT(korita.avgSpeed * 3.6, 5.9);
}

TEST(RealDataStatistics, TimesWithinASecondGiveNoSpeeds)
{
    const auto s = statsOf("gpxpy/Mojstrovka.gpx");
    EXPECT_GT(s.distance, 0);
    EXPECT_EQ(s.avgSpeed, 0);
    EXPECT_EQ(s.maxSpeed, 0);
}

TEST(RealDataStatistics, DurationIsNeverShorterThanTheMovingTime)
{
    for (const char* name : {"togeojson/blue_hills.gpx", "gpxpy/first_and_last_elevation.gpx"}) {
        const auto s = statsOf(name);
        EXPECT_GT(s.movingDuration, 0) << name;
        EXPECT_GE(s.duration, s.movingDuration) << name;
    }
}

TEST(RealDataStatistics, HeartRatesOfZeroAreNoReadings)
{
    // Every record of this file carries a heart rate of 0.
    const auto s = statsOf("python-fitparse/null_compressed_speed_dist.fit");
    EXPECT_FALSE(s.avgHeartRate);
    EXPECT_FALSE(s.maxHeartRate);
}
