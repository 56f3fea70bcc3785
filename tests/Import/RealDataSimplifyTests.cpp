// «Simplifier» over real recordings, at tolerances drawn at random over the
// sheet's whole range: a larger tolerance never keeps more points, and the
// climb the figures count of what is kept stays within what the
// simplification allows at every one. (The old refill, made at each
// tolerance anew, kept 3,646 points of the ELEMNT ride at 10 m and 2,098 at 5 m.)
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/Import/RealTrackFile.h"

namespace corvel {
namespace {

TEST(RealDataSimplify, ALargerToleranceNeverKeepsMorePointsAndTheClimbHolds)
{
    std::random_device device;
    for (const char* file : {"python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
                             "python-fitparse/garmin-edge-500-activity.fit", "python-fitparse/nick.fit",
                             "goldencheetah/2010-04-05-21-45-04.tcx", "sports-lib/6782987395.gpx",
                             "gpxpy/korita-zbevnica.gpx"}) {
        const unsigned seed = device();
        SCOPED_TRACE(std::string(file) + ", seed " + std::to_string(seed));
        const std::optional<ParsedTrack> track = test::readRealTrack(std::filesystem::path(CORVEL_REALDATA_DIR) / file);
        ASSERT_TRUE(track && track->points.size() > 100);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> metres(0.01, 50);
        std::vector<double> tolerances(24);
        for (double& t : tolerances)
            t = metres(random);
        std::sort(tolerances.begin(), tolerances.end());
        const TrackOperations::Simplification simplification(track->points, track->partStarts);
        const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track->points, track->partStarts);
        const auto holds = [](double was, double is) {
            using S = TrackOperations::Simplification;
            return std::fabs(is - was) <= std::max(S::climbShare * was, S::climbSlack);
        };
        std::size_t before = track->points.size();
        for (const double t : tolerances) {
            const TrackPointCodec::PartedTrack kept = simplification.kept(t);
            EXPECT_LE(kept.points.size(), before) << t << " m";
            before = kept.points.size();
            const auto [keptGain, keptLoss] = ActivityStatsCalculator::elevationGainLoss(kept.points, kept.partStarts);
            EXPECT_TRUE(holds(gain, keptGain) && holds(loss, keptLoss)) << t << " m: " << keptGain << "/" << keptLoss;
        }
        EXPECT_LT(before, track->points.size() / 2) << "50 m keeps few points";
    }
}

// A watch's distance stands on its simplified copy: the points removed lay
// within the tolerance of the line kept, so they could not change the
// ground the watch counted, even where the line kept is shorter than the
// path its points made.
TEST(RealDataSimplify, ASimplifiedCopyKeepsTheWatchsDistanceAtEveryTolerance)
{
    std::random_device device;
    for (const char* file : {"python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
                             "python-fitparse/garmin-edge-500-activity.fit", "sports-lib/6782987395.fit"}) {
        const unsigned seed = device();
        SCOPED_TRACE(std::string(file) + ", seed " + std::to_string(seed));
        const std::optional<ParsedTrack> track = test::readRealTrack(std::filesystem::path(CORVEL_REALDATA_DIR) / file);
        ASSERT_TRUE(track);
        const RecordingCopies::Recording recording{{track->points, track->partStarts}, ImportService::deviceTotals(*track)};
        ASSERT_TRUE(recording.totals.distance);
        const ActivityType type = ImportService::suggestedType(*track, SourceFileFormat::fit).value_or(ActivityType::other);
        const ActivityStatsCalculator::FigureRule rule{PauseRule{}, type};
        const double whole =
            ActivityStatsCalculator::compute(track->points, track->partStarts, rule, recording.totals).distance;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> metres(1, 50);
        for (const double t : {10.0, 25.0, metres(random), metres(random)}) {
            const RecordingCopies::Recording copy = RecordingCopies::simplified(recording, t);
            const ActivityStats figures =
                ActivityStatsCalculator::compute(copy.track.points, copy.track.partStarts, rule, copy.totals);
            EXPECT_NEAR(figures.distance, whole, 0.01 * whole) << t << " m, " << copy.track.points.size() << " points";
        }
    }
}

// A photo placed by its time on a simplified copy lands where the recorder
// was then: within the tolerance of the point recorded at that time, for every
// point a time places on the whole track (the nearest kept point, as before,
// put them up to 93 m off at 5 m). Points a few hundred apart, at tolerances
// over the sheet's range.
TEST(RealDataSimplify, APhotoTakenAtAnyRecordedTimeIsPlacedWithinTheTolerance)
{
    std::random_device device;
    for (const char* file : {"python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
                             "python-fitparse/garmin-edge-500-activity.fit", "python-fitparse/Edge810-Vector-2013-08-16-15-35-10.fit",
                             "sports-lib/6782987395.fit", "goldencheetah/2010-04-05-21-45-04.tcx"}) {
        const unsigned seed = device();
        SCOPED_TRACE(std::string(file) + ", seed " + std::to_string(seed));
        const std::optional<ParsedTrack> track = test::readRealTrack(std::filesystem::path(CORVEL_REALDATA_DIR) / file);
        ASSERT_TRUE(track && track->points.size() > 100);
        const Track& points = track->points;
        const MediaTrackResolver whole(points, track->partStarts);
        std::vector<std::size_t> sample;
        for (std::size_t i = 0; i < points.size(); i += std::max<std::size_t>(1, points.size() / 300))
            if (points[i].timestamp && whole.drawn(i)) {
                const auto self = whole.resolveCoordinate({}, points[i].timestamp, {}, {});
                if (GeoMath::haversine(self->latitude, self->longitude, points[i].latitude, points[i].longitude) < 0.01)
                    sample.push_back(i);
            }
        ASSERT_GT(sample.size(), 100u);
        const TrackOperations::Simplification simplification(points, track->partStarts);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> metres(1, 50);
        for (const double t : {2.0, 5.0, 20.0, metres(random)}) {
            const TrackPointCodec::PartedTrack kept = simplification.kept(t);
            const MediaTrackResolver copy(kept.points, kept.partStarts);
            double farthest = 0;
            for (const std::size_t i : sample) {
                const auto placed = copy.resolveCoordinate({}, points[i].timestamp, {}, {});
                ASSERT_TRUE(placed);
                farthest = std::max(farthest, GeoMath::haversine(placed->latitude, placed->longitude,
                                                                 points[i].latitude, points[i].longitude));
            }
            EXPECT_LE(farthest, t) << t << " m, " << kept.points.size() << " points kept";
        }
    }
}

} // namespace
} // namespace corvel
