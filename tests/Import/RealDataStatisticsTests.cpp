// The statistics of real files whose figures once contradicted each other:
// an average above the maximum, speeds from times a millisecond apart, a
// duration shorter than the moving time, heart rates of 0 averaged in; and
// the figures of every real file, which a screen shows side by side.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivityTypeDetector.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "tests/Import/RealTrackFile.h"

using namespace corvel;

namespace {

const std::filesystem::path kStatisticsRealData = CORVEL_REALDATA_DIR;

ActivityStats statsOf(const std::string& name)
{
    const auto path = kStatisticsRealData / name;
    const auto track = path.extension() == ".fit" ? FITParser{}.parseFile(path) : GPXParser::parseFile(path);
    return ActivityStatsCalculator::compute(track.points, track.partStarts, {});
}

// The type whose limits a track's speeds are held to: its own, or in a
// recording of several sports (a triathlon) that of its fastest leg.
ActivityType fastestLeg(const ParsedTrack& track, ActivityType type)
{
    ActivityType fastest = type;
    for (const ParsedTrack::Leg& leg : track.legs)
        if (const auto legType = ActivityTypeDetector::detect(leg.sport, SourceFileFormat::fit);
            legType && PlausibleSpeeds::topSpeed(*legType) > PlausibleSpeeds::topSpeed(fastest))
            fastest = *legType;
    return fastest;
}

} // namespace

// Every real file, as the import figures it under the type it suggests: no
// speed its type cannot reach, an average never above the maximum nor the
// moving time above the duration, and the profile's pause-rule moving time
// (what the screens' phases add up to) the figures' own wherever every point
// has an altitude and a time. With CORVEL_FIGURES_TABLE set to a file, the figures of
// every file are written there, one line a file, tab-separated, to compare
// two builds.
TEST(RealDataStatistics, EveryRealFilesFiguresAgreeWithEachOtherAndWithItsType)
{
    std::ofstream table;
    if (const char* path = std::getenv("CORVEL_FIGURES_TABLE")) {
        table.open(path);
        table << "file\ttype\tdistance\tduration\tmoving\tavgSpeed\tmaxSpeed\tgain\tloss\tmaxSlope\n";
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kStatisticsRealData))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), kStatisticsRealData).string());
    std::sort(names.begin(), names.end());
    std::size_t read = 0;
    for (const std::string& name : names) {
        const auto track = test::readRealTrack(kStatisticsRealData / name);
        if (!track)
            continue;
        const std::string extension = std::filesystem::path(name).extension().string();
        const SourceFileFormat format = extension == ".fit" ? SourceFileFormat::fit
            : extension == ".tcx" || name.ends_with(".tcx.gz") ? SourceFileFormat::tcx
                                                               : SourceFileFormat::gpx;
        const ActivityType type = ImportService::suggestedType(*track, format).value_or(ActivityType::other);
        const ActivityStats s = ImportService::computeStats(*track, {PauseRule{}, type});
        if (table.is_open())
            table << name << '\t' << rawValue(type) << '\t' << s.distance << '\t' << s.duration << '\t'
                  << s.movingDuration << '\t' << s.avgSpeed << '\t' << s.maxSpeed << '\t' << s.elevationGain
                  << '\t' << s.elevationLoss << '\t' << s.maxSlope << '\n';
        if (track->points.size() < 2)
            continue;
        ++read;
        const ActivityType fastest = fastestLeg(*track, type);
        EXPECT_TRUE(PlausibleSpeeds::isPlausible(s, fastest))
            << name << " (" << rawValue(fastest) << "): " << s.avgSpeed * 3.6 << " / " << s.maxSpeed * 3.6 << " km/h";
        EXPECT_LE(s.movingDuration, s.duration) << name;
        EXPECT_GE(s.duration, 0) << name;
        EXPECT_LE(s.avgSpeed, s.maxSpeed + 1e-9) << name << ": " << s.distance << " m, " << s.movingDuration
                                                << " s moving of " << s.duration << " s";
        // The profile holds the points with an altitude, and its phases the
        // steps between two times: where every point has both, it is the track.
        const bool everyAltitude = std::all_of(track->points.begin(), track->points.end(), [](const TrackPoint& p) {
            return p.altitude.has_value() && p.timestamp.has_value();
        });
        const ActivityStats points = ActivityStatsCalculator::compute(track->points, track->partStarts, {PauseRule{}, type});
        if (everyAltitude && s == points) {
            const ElevationProfile profile = ElevationProfileBuilder::build(track->points, track->partStarts);
            const auto parts = ElevationProfileBuilder::profilePartStarts(track->points, track->partStarts, false);
            const PhaseDurations phase = ElevationProfileBuilder::phaseDurations(
                profile, ElevationProfileBuilder::pauseMask(profile, 300, 40, parts), 1.0, parts);
            const double moving = phase.ascent + phase.descent + phase.flat;
            // The phases count a position error's step, which the figures leave out.
            EXPECT_NEAR(moving, s.movingDuration, 0.02 * s.movingDuration + 15) << name;
        }
    }
    EXPECT_GT(read, 150u);
}

TEST(RealDataStatistics, AnOutingRecordedInSeveralSegmentsLastsItsElapsedTimeAndMovesOnlyInThem)
{
    // Recorded 14:23:59 → 16:23:49 in segments, the recorder off for 48 min 38 s
    // between them: the duration is the elapsed time, the phases and the
    // moving time leave that time out.
    const auto track = test::readRealTrack(kStatisticsRealData / "gpxpy" / "cerknicko-jezero.gpx");
    ASSERT_TRUE(track);
    ASSERT_FALSE(track->partStarts.empty());
    const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts, {});
    EXPECT_NEAR(s.duration, 7190, 1.0);
    EXPECT_LT(s.movingDuration, 4272);
    const ElevationProfile profile = ElevationProfileBuilder::build(track->points, track->partStarts);
    const auto parts = ElevationProfileBuilder::profilePartStarts(track->points, track->partStarts, false);
    const PhaseDurations phase =
        ElevationProfileBuilder::phaseDurations(profile, ElevationProfileBuilder::pauseMask(profile, 300, 40, parts), 1.0, parts);
    EXPECT_LE(phase.ascent + phase.descent + phase.flat, s.duration);
    EXPECT_NEAR(phase.ascent + phase.descent + phase.flat, s.movingDuration, 0.02 * s.movingDuration);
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
    // expectations, transcribed in EXPECTED.md): elapsed and moving time, the
    // distance covered and the climb, as an import figures them under the
    // type the file suggests.
    struct Case {
        const char* file;
        double distance;
        std::optional<double> duration;
        std::optional<double> moving;
        std::optional<double> gain;
        double within = 0.01; // of the figure
    };
    const std::vector<Case> cases = {
        // Ten blanks before its declaration; 36:02 elapsed, 25:45 of moving
        // by the watch's auto-pause.
        {"sports-lib/6281425038.tcx", 4155, 2162, 1545, std::nullopt, 0.015},
        // 1:23:09 elapsed; 1:19:38 moving, without its stops at lights.
        {"sports-lib/6782987395.tcx", 14005, 4989, 4778, std::nullopt, 0.015},
        // A phone's run: 44:48 moving of 47:04, 35 m climbed.
        {"sports-lib/2067489619.gpx", 4400, 2824, 2688, 35, 0.05},
        // A ride's GPX: 2:00:42 moving of 2:04:36, 672 m climbed.
        {"sports-lib/3939576645.gpx", 41829, 7476, 7242, 672, 0.02},
        // A long ride: 5:52:28 moving of 7:04:31 elapsed.
        {"sports-lib/614953343.fit", 143'600, 25471, 21148, std::nullopt},
        // 6:30:22 of a run in the mountains whose phone altitudes climb 2,780 m.
        {"sports-lib/6909258631.gpx", 40878, 23422, std::nullopt, 2780, 0.05},
        // Walked 1.74 km over three days.
        {"togeojson/multitrackgpx.gpx", 1744, std::nullopt, std::nullopt, std::nullopt},
        // Several segments, 12.7 km of straight line between two of them; its
        // elapsed time counts the 4 min 48 s the recorder was off between them.
        {"gpxpy/korita-zbevnica.gpx", 14900, 13381, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto track = test::readRealTrack(kStatisticsRealData / c.file);
        ASSERT_TRUE(track) << c.file;
        const std::string name = c.file;
        const SourceFileFormat format = name.ends_with(".fit") ? SourceFileFormat::fit
            : name.ends_with(".tcx")                           ? SourceFileFormat::tcx
                                                               : SourceFileFormat::gpx;
        const ActivityType type = ImportService::suggestedType(*track, format).value_or(ActivityType::other);
        const ActivityStats s = ImportService::computeStats(*track, {PauseRule{}, type});
        EXPECT_NEAR(s.distance, c.distance, c.distance * c.within) << c.file;
        if (c.duration)
            EXPECT_NEAR(s.duration, *c.duration, *c.duration * c.within) << c.file;
        if (c.moving)
            EXPECT_NEAR(s.movingDuration, *c.moving, *c.moving * c.within) << c.file;
        if (c.gain)
            EXPECT_NEAR(s.elevationGain, *c.gain, *c.gain * c.within) << c.file;
    }
}

// A file in three days' tracks, 11 km apart: the steps between them are
// neither climbed nor walked, and the climb is that of each part.
TEST(RealDataStatistics, ATrackInPartsClimbsPartByPart)
{
    const auto track = test::readRealTrack(kStatisticsRealData / "togeojson" / "multitrackgpx.gpx");
    ASSERT_TRUE(track);
    ASSERT_FALSE(track->partStarts.empty());
    const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts, {});
    double gain = 0;
    double loss = 0;
    std::vector<std::size_t> bounds{0};
    bounds.insert(bounds.end(), track->partStarts.begin(), track->partStarts.end());
    bounds.push_back(track->points.size());
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const Track part(track->points.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                         track->points.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]));
        const auto [g, l] = ActivityStatsCalculator::elevationGainLoss(part);
        gain += g;
        loss += l;
    }
    EXPECT_NEAR(s.elevationGain, gain, 1e-6);
    EXPECT_NEAR(s.elevationLoss, loss, 1e-6);
    // 15 and 6 m walked, not the 60 and 148 m of the steps between the days.
    EXPECT_LT(s.elevationGain, 30);
    EXPECT_LT(s.elevationLoss, 30);
}

// A logger that opens a segment every second or two: the steps into them
// are ground covered, as gpsbabel counts the track ("40.9 km" in its
// garmin_txt listing of the file).
TEST(RealDataStatistics, StepsIntoSegmentsAtTheTracksPaceAreGroundCovered)
{
    const auto track = test::readRealTrack(kStatisticsRealData / "goldencheetah" / "1292585194-20906.gpx");
    ASSERT_TRUE(track);
    ASSERT_GE(track->partStarts.size(), 10u);
    const ActivityStats s = ActivityStatsCalculator::compute(track->points, track->partStarts, {});
    const ActivityStats whole = ActivityStatsCalculator::compute(track->points, {}, {});
    EXPECT_NEAR(s.distance, whole.distance, 50);
    EXPECT_NEAR(s.distance, 40900, 150);
}

namespace {

/// The figures the import stores for a real file, under the type it suggests.
std::pair<ActivityStats, ActivityType> importedFigures(const std::string& name, const ParsedTrack& track)
{
    const SourceFileFormat format = name.find(".fit") != std::string::npos ? SourceFileFormat::fit
        : name.find(".tcx") != std::string::npos                          ? SourceFileFormat::tcx
                                                                          : SourceFileFormat::gpx;
    const ActivityType type = ImportService::suggestedType(track, format).value_or(ActivityType::other);
    return {ImportService::computeStats(track, {PauseRule{}, type}), type};
}

} // namespace

// A fix at 0°, 0° then one 1,112 km east a second later: no ground covered,
// and the profiles' axis ends where the stored distance does. A route whose
// points were stamped as they were drawn keeps its length. (The ride round the
// lake stands at a stop, its fixes drifting 38 m: no ground.)
TEST(RealDataStatistics, APositionJumpCountsInNoFigure)
{
    struct Case {
        const char* file;
        double distance;
    };
    for (const Case& c : {Case{"togeojson/bad.tcx", 0}, Case{"togeojson/opencpn.gpx", 62606},
                          Case{"gpxpy/cerknicko-jezero.gpx", 4556}}) {
        const auto track = test::readRealTrack(kStatisticsRealData / c.file);
        ASSERT_TRUE(track) << c.file;
        const auto [s, type] = importedFigures(c.file, *track);
        EXPECT_NEAR(s.distance, c.distance, 0.005 * c.distance + 1) << c.file;
        EXPECT_NEAR(ElevationProfileBuilder::trackDistances(track->points, track->partStarts).back(), s.distance, 1e-6)
            << c.file;
        const ActivityType fastest = fastestLeg(*track, type);
        EXPECT_TRUE(PlausibleSpeeds::isPlausible(s, fastest)) << c.file;
    }
}

// Maxima under the type's top speed but reached and left with an
// acceleration no body makes (a fix 180 m ahead for 2 s, one 57 m off on a
// ride), or measured on positions the device's own distance proves wrong (a
// ride whose points run at 150 km/h for the 19.5 km/h its sensor counted),
// or above the device's own top speed, are no speed; real descents keep theirs.
TEST(RealDataStatistics, AMaximumFarAboveTheTracksOwnPaceIsAPositionError)
{
    struct Case {
        const char* file;
        double atMostKmh;
        std::optional<double> keptKmh = std::nullopt;
    };
    const std::vector<Case> cases = {
        // A ride round a lake at up to 41 km/h for 15 s: its maximum; the fix
        // 180 m ahead for 2 s after a gap is none.
        {"gpxpy/cerknicko-jezero.gpx", 42, 41.4},
        {"gpxpy/cerknicko-jezero-without-elevations.gpx", 42, 41.4},
        {"gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.gpx", 50},
        {"goldencheetah/14582164182.fit.gz", 25},
        // Descents of 62, 69 and 79 km/h in the mountains.
        {"goldencheetah/2009_09_19_09_22_42.tcx", 70, 62.1},
        {"goldencheetah/2008_12_28_08_13_27.tcx", 75, 69.5},
        // The positions' best 5 s reach 79 km/h, above the 77 km/h of the
        // device's own top speed, which they cannot exceed.
        {"sports-lib/614953343.fit", 85, 77.0},
    };
    for (const Case& c : cases) {
        const auto track = test::readRealTrack(kStatisticsRealData / c.file);
        ASSERT_TRUE(track) << c.file;
        const auto [s, type] = importedFigures(c.file, *track);
        EXPECT_LE(s.maxSpeed * 3.6, c.atMostKmh) << c.file;
        EXPECT_LE(s.avgSpeed, s.maxSpeed) << c.file;
        if (c.keptKmh)
            EXPECT_NEAR(s.maxSpeed * 3.6, *c.keptKmh, 0.3) << c.file;
    }
}

// A triathlon's file of five sessions (swim, transition, ride, transition,
// run): typed after its ride, each leg within its own sport's limits, so the
// ride keeps the speed its session recorded and the moving time stays that
// of the timer.
TEST(RealDataStatistics, EachLegOfAMultisportFileIsJudgedByItsOwnSport)
{
    const auto track = test::readRealTrack(kStatisticsRealData / "sports-lib" / "4623204522.fit");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->legs.size(), 5u);
    const auto type = ImportService::suggestedType(*track, SourceFileFormat::fit);
    ASSERT_TRUE(type);
    EXPECT_EQ(category(*type), ActivityCategory::cycling);
    const ActivityStats s = ImportService::computeStats(*track, {PauseRule{}, *type});
    // The ride's session: 18.27 m/s at most; 34,256 s of timer in all.
    EXPECT_NEAR(s.maxSpeed, 18.27, 0.02);
    EXPECT_LE(s.movingDuration, *track->deviceTimerTime);
    EXPECT_NEAR(s.movingDuration, *track->deviceTimerTime, 0.02 * *track->deviceTimerTime);
    // Typed by hand as a run, the ride is still a ride.
    const ActivityStats asRun = ImportService::computeStats(*track, {PauseRule{}, ActivityType::running});
    EXPECT_NEAR(asRun.maxSpeed, s.maxSpeed, 1e-9);
    EXPECT_NEAR(asRun.movingDuration, s.movingDuration, 1e-9);
}

// The climb of points alone, as a GPX or TCX file gives them, held against
// what the device's own altimeter counted of the same recording: gpsbabel's
// conversions of device FIT files climb within 10 % of the FIT's session.
TEST(RealDataStatistics, TheClimbOfADevicesPointsIsWhatTheDeviceCounted)
{
    struct Twin {
        const char* fit;
        const char* gpx;
    };
    std::size_t compared = 0;
    for (const Twin& t : {Twin{"gpsbabel/fit-sample.fit", "gpsbabel/fit-sample.gpx"},
                          Twin{"gpsbabel/garmin-edge-800.fit", "gpsbabel/garmin-edge-800-output.gpx"},
                          Twin{"gpsbabel/garmin-oregon-700.fit", "gpsbabel/garmin-oregon-700-output.gpx"},
                          Twin{"gpsbabel/garmin-virb-ultra-30.fit", "gpsbabel/garmin-virb-ultra-30-output.gpx"},
                          Twin{"gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.fit",
                               "gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.gpx"},
                          Twin{"gpsbabel/wahoo-element-bolt.fit", "gpsbabel/wahoo-element-bolt.gpx"}}) {
        const auto fit = test::readRealTrack(kStatisticsRealData / t.fit);
        const auto gpx = test::readRealTrack(kStatisticsRealData / t.gpx);
        ASSERT_TRUE(fit && gpx) << t.fit;
        ASSERT_TRUE(fit->deviceAscent && fit->deviceDescent) << t.fit;
        const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(gpx->points, gpx->partStarts);
        EXPECT_NEAR(gain, *fit->deviceAscent, 0.1 * *fit->deviceAscent + 1) << t.gpx;
        if (*fit->deviceDescent >= 20)
            EXPECT_NEAR(loss, *fit->deviceDescent, 0.1 * *fit->deviceDescent + 1) << t.gpx;
        // The FIT file itself: the device's own count.
        const ActivityStats s = ImportService::computeStats(*fit, {PauseRule{}, ActivityType::cyclingRoad});
        EXPECT_EQ(s.elevationGain, *fit->deviceAscent) << t.fit;
        ++compared;
    }
    EXPECT_EQ(compared, 6u);
    // A run round a loop, back where it started: its climb and descent agree.
    const auto loop = test::readRealTrack(kStatisticsRealData / "python-fitparse" / "activity-small-fenix2-run.fit");
    ASSERT_TRUE(loop);
    const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(loop->points, loop->partStarts);
    EXPECT_NEAR(gain, loss, 0.1 * std::max(gain, loss));
}
