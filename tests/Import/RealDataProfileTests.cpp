// Real files through what the profile and the track operations make of them:
// the profile's axis is the track's own distance (a file with altitudes at
// its two ends only included), a simplification that keeps the shape within
// 2 m keeps the climb, and a file of several workouts days apart lasts the
// time its workouts were recorded.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/Import/RealTrackFile.h"

using namespace corvel;

namespace {

const std::filesystem::path kProfileRealData = CORVEL_REALDATA_DIR;

template <typename Visit>
void forEveryRealTrackFile(Visit visit)
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kProfileRealData))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths)
        if (const auto track = test::readRealTrack(path); track && track->points.size() >= 2)
            visit(std::filesystem::relative(path, kProfileRealData).string(), *track);
}

} // namespace

// Every real file: each profile point stands at the metres of its track point
// along the track's geometry, as the maps, the tiles and a selected stretch
// count them, and the profile ends where the track's distance does when its
// last point has an altitude.
TEST(RealDataProfile, TheProfilesAxisIsTheTracksGeometry)
{
    std::size_t profiles = 0;
    forEveryRealTrackFile([&](const std::string& name, const ParsedTrack& track) {
        const ElevationProfile profile = ElevationProfileBuilder::build(track.points, track.partStarts);
        if (profile.empty())
            return;
        ++profiles;
        const TrackGeometry geometry(track.points, track.partStarts);
        std::size_t k = 0;
        for (std::size_t i = 0; i < track.points.size() && k < profile.size(); ++i) {
            if (!track.points[i].altitude)
                continue;
            ASSERT_EQ(profile[k].distanceFromStart, geometry.distances()[i]) << name << " point " << i;
            ++k;
        }
        ASSERT_EQ(k, profile.size()) << name;
        if (track.points.back().altitude)
            EXPECT_EQ(profile.back().distanceFromStart, geometry.length()) << name;
    });
    EXPECT_GT(profiles, 140u);
}

// Altitudes at its first and last points only: its profile is 195.5 km
// long, the distance its tiles show, not the 111.2 km of the straight line.
TEST(RealDataProfile, AFileWithAltitudesAtItsEndsOnlyHasAProfileAsLongAsItsTrack)
{
    const auto track = test::readRealTrack(kProfileRealData / "gpxpy/first_and_last_elevation.gpx");
    ASSERT_TRUE(track);
    const ElevationProfile profile = ElevationProfileBuilder::build(track->points, track->partStarts);
    ASSERT_EQ(profile.size(), 2u);
    const ActivityStats stats = ImportService::figures(*track, {PauseRule{}, ActivityType::other}).stats;
    EXPECT_NEAR(stats.distance, 195497, 1);
    EXPECT_DOUBLE_EQ(profile.back().distanceFromStart, stats.distance);
}

// "Simplifier" at 2 m over every real file: what is left keeps the shape
// within 2 m in plan and in profile (each point dropped lies within 2 m of
// the line between the kept points around it, its altitude over the metres
// along the track included), so a summit or a pass is never cut off, and its
// climb, gain and loss, within 5 % (its shape alone moved 38 of these files'
// by more, one by 45 %); the sheet shows what the edit keeps.
TEST(RealDataProfile, ASimplificationWithinTwoMetresKeepsThePlanAndTheProfile)
{
    std::size_t climbs = 0;
    forEveryRealTrackFile([&](const std::string& name, const ParsedTrack& track) {
        const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track.points, track.partStarts);
        if (gain < 10)
            return;
        ++climbs;
        const std::vector<std::size_t> kept =
            TrackOperationPreview::SimplificationLadder(track.points, track.partStarts).keptIndices(2.0);
        const auto simplified = TrackOperations::simplifyParts(track.points, 2.0, track.partStarts);
        ASSERT_EQ(kept.size(), simplified.points.size()) << name;
        // A track recorded in parts keeps every part, each with its ends.
        EXPECT_EQ(simplified.partStarts.size(), track.partStarts.size()) << name;
        const auto [keptGain, keptLoss] =
            ActivityStatsCalculator::elevationGainLoss(simplified.points, simplified.partStarts);
        EXPECT_NEAR(keptGain, gain, 0.05 * gain) << name;
        EXPECT_NEAR(keptLoss, loss, std::max(0.05 * loss, 0.5)) << name;
        std::vector<double> along(track.points.size(), 0.0);
        for (std::size_t i = 1; i < track.points.size(); ++i)
            along[i] = along[i - 1] + std::max(0.0, GeoMath::haversineDistance(track.points[i - 1], track.points[i]));
        std::size_t worst = 0;
        double worstOffset = 0;
        for (std::size_t k = 1; k < kept.size(); ++k) {
            const std::size_t a = kept[k - 1], b = kept[k];
            if (!track.points[a].altitude || !track.points[b].altitude)
                continue;
            const double da = along[b] - along[a], dz = *track.points[b].altitude - *track.points[a].altitude;
            const double chord = std::hypot(da, dz);
            for (std::size_t i = a + 1; i < b; ++i) {
                if (!track.points[i].altitude || chord == 0)
                    continue;
                const double offset =
                    std::fabs((along[i] - along[a]) * dz - (*track.points[i].altitude - *track.points[a].altitude) * da) / chord;
                if (offset > worstOffset) {
                    worstOffset = offset;
                    worst = i;
                }
            }
        }
        EXPECT_LE(worstOffset, 2.0 + 1e-6) << name << " point " << worst;
    });
    EXPECT_GT(climbs, 60u);

    const auto ride = test::readRealTrack(kProfileRealData / "strava-export-2024/activities/15401579776.fit.gz");
    ASSERT_TRUE(ride);
    const double gain = ActivityStatsCalculator::elevationGainLoss(ride->points, ride->partStarts).first;
    const auto simplified = TrackOperations::simplifyParts(ride->points, 2.0, ride->partStarts);
    EXPECT_LT(simplified.points.size(), ride->points.size() / 2);
    EXPECT_NEAR(ActivityStatsCalculator::elevationGainLoss(simplified.points, simplified.partStarts).first, gain,
                0.05 * gain);
}

// Four workouts of a multisport session, on 29 November, 1, 4 and 7
// December: two runs with positions (their points span 2,790 s and 3,418 s)
// and two rides without any, which leave no point. The activity lasts the
// runs' 6,208 s, not the 446,480 s from the first point to the last, and
// its moving time stays within.
TEST(RealDataProfile, AFileOfWorkoutsDaysApartLastsTheirOwnSpans)
{
    const auto track = test::readRealTrack(kProfileRealData / "goldencheetah/activity_165850259_multi-session.tcx");
    ASSERT_TRUE(track);
    ASSERT_EQ(track->recordedDuration, 2790.0 + 3418);
    const ActivityStats stats = ImportService::figures(*track, {PauseRule{}, ActivityType::running}).stats;
    EXPECT_EQ(stats.duration, 6208.0);
    EXPECT_LE(stats.movingDuration, stats.duration);
    EXPECT_GT(stats.movingDuration, 0.3 * stats.duration);
    // One workout alone keeps its points' span.
    const auto single = test::readRealTrack(kProfileRealData / "togeojson/tour_hr.tcx");
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->recordedDuration);
}
