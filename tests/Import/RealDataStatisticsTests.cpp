// The statistics of real files whose figures once contradicted each other:
// an average above the maximum, speeds from times a millisecond apart, a
// duration shorter than the moving time, heart rates of 0 averaged in; and
// the figures of every real file, which a screen shows side by side.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"

using namespace corvel;

namespace {

const std::filesystem::path kRealData = CORVEL_REALDATA_DIR;

ActivityStats statsOf(const std::string& name)
{
    const auto path = kRealData / name;
    const auto track = path.extension() == ".fit" ? FITParser{}.parseFile(path) : GPXParser::parseFile(path);
    return ActivityStatsCalculator::compute(track.points, track.partStarts);
}

/// The track of a real file as the import reads it (with its parts), or
/// nothing for a file that is no track or that the readers refuse.
std::optional<ParsedTrack> readTrack(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    const bool gzipped = name.ends_with(".gz");
    if (gzipped)
        name.resize(name.size() - 3);
    const std::string extension = std::filesystem::path(name).extension().string();
    if (extension != ".gpx" && extension != ".tcx" && extension != ".fit")
        return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (gzipped)
            bytes = Gzip::decompress(bytes);
        if (extension == ".gpx")
            return GPXParser::parse(bytes);
        if (extension == ".tcx")
            return TCXParser::parse(bytes);
        return FITParser{}.parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Every real file: the stored figures and the profile's moving time (the one
// the activity screen, the page and the PDF show beside the duration) agree.
TEST(RealDataStatistics, EveryRealFilesFiguresAgreeWithEachOther)
{
    std::size_t read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRealData)) {
        if (!entry.is_regular_file())
            continue;
        const auto track = readTrack(entry.path());
        if (!track || track->points.size() < 2)
            continue;
        ++read;
        const std::string name = std::filesystem::relative(entry.path(), kRealData).string();
        const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts);
        EXPECT_LE(s.movingDuration, s.duration) << name;
        EXPECT_GE(s.duration, 0) << name;
        if (s.maxSpeed > 0)
            EXPECT_LE(s.avgSpeed, s.maxSpeed) << name << ": " << s.distance << " m, " << s.movingDuration
                                              << " s moving of " << s.duration << " s, " << track->points.size()
                                              << " points";
        // The pause rule's moving time and pause, at the default settings.
        const ElevationProfile profile = ElevationProfileBuilder::build(track->points);
        const PhaseDurations phase = ElevationProfileBuilder::phaseDurations(profile, 300, 40, 1.0);
        const double moving = phase.ascent + phase.descent + phase.flat;
        EXPECT_LE(moving, s.duration + 1e-6) << name;
        EXPECT_GE(s.duration - moving, -1e-6) << name;
        // The average the surfaces show beside that moving time: the distance over it.
        if (s.maxSpeed > 0)
            EXPECT_LE(ActivityStatsCalculator::averageBeside(s.distance, moving, s.avgSpeed, s.maxSpeed), s.maxSpeed)
                << name;
    }
    EXPECT_GT(read, 150u);
}

TEST(RealDataStatistics, AnOutingRecordedInSeveralSegmentsLastsFromItsFirstTimeToItsLast)
{
    // Recorded 14:23:59 → 16:23:49 in segments: the device's pauses are pauses.
    const auto track = readTrack(kRealData / "gpxpy" / "cerknicko-jezero.gpx");
    ASSERT_TRUE(track);
    ASSERT_FALSE(track->partStarts.empty());
    const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts);
    EXPECT_NEAR(s.duration, 2 * 3600 - 10, 1.0);
    const ElevationProfile profile = ElevationProfileBuilder::build(track->points);
    const PhaseDurations phase = ElevationProfileBuilder::phaseDurations(profile, 300, 40, 1.0);
    EXPECT_LE(phase.ascent + phase.descent + phase.flat, s.duration);
}

TEST(RealDataStatistics, AverageSpeedStaysUnderTheMaximumWhenStepsLackTimes)
{
    // Most of their distance lies between points without times.
    for (const char* name : {"gpxpy/korita-zbevnica.gpx", "togeojson/multitrackgpx.gpx", "gpsbabel/segmented_tracks.gpx"}) {
        const auto s = statsOf(name);
        EXPECT_LE(s.avgSpeed, s.maxSpeed) << name;
    }
    const auto korita = statsOf("gpxpy/korita-zbevnica.gpx");
    // A 14.9 km hike: the 12.7 km straight line between two of its segments
    // was never walked.
    EXPECT_NEAR(korita.distance, 14900, 150) << korita.distance;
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

TEST(RealDataStatistics, FiguresTheDevicesThemselvesGive)
{
    // What the files' own totals or their devices say (sports-lib's
    // expectations): elapsed and moving time, and the distance covered.
    struct Case {
        const char* file;
        double distance;
        std::optional<double> duration;
        std::optional<double> moving;
        double within = 0.01; // of the figure
    };
    const std::vector<Case> cases = {
        // Ten blanks before its declaration; 25:45 of running in 36:02.
        {"sports-lib/6281425038.tcx", 4155, 2162, 1545},
        // A receiver repeating its fix for a second is still running: 1:19:38.
        {"sports-lib/6782987395.tcx", 14005, 4989, 4778, 0.015},
        // Walked 1.74 km over three days, the days between its tracks no time.
        {"togeojson/multitrackgpx.gpx", 1744, std::nullopt, std::nullopt},
        // Several segments, 12.7 km of straight line between two of them.
        {"gpxpy/korita-zbevnica.gpx", 14900, 13381, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto track = readTrack(kRealData / c.file);
        ASSERT_TRUE(track) << c.file;
        const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts);
        EXPECT_NEAR(s.distance, c.distance, c.distance * c.within) << c.file;
        if (c.duration)
            EXPECT_NEAR(s.duration, *c.duration, *c.duration * c.within) << c.file;
        if (c.moving)
            EXPECT_NEAR(s.movingDuration, *c.moving, *c.moving * c.within) << c.file;
    }
}
