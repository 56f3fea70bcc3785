#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ClimbCounter.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace Calc = corvel::ActivityStatsCalculator;

namespace {

void expectFinite(const ActivityStats& s)
{
    for (double v : {s.distance, s.duration, s.movingDuration, s.elevationGain, s.elevationLoss, s.avgSpeed,
                     s.maxSpeed, s.maxSlope})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(s.duration, 0);
    EXPECT_GE(s.elevationLoss, 0);
}

} // namespace

TEST(ActivityStats, NoneOrOnePointGiveZero)
{
    EXPECT_EQ(Calc::compute({}, {}, {}), ActivityStats::zero());
    const auto one = Calc::compute({pointAt(0, 100.0, 0, 140.0)}, {}, {});
    EXPECT_EQ(one, ActivityStats::zero());
    EXPECT_FALSE(one.avgHeartRate);
    EXPECT_EQ(one.boundingBox, BoundingBox::zero());
    EXPECT_EQ(ActivityStats::fromPoints({pointAt(0)}), ActivityStats::zero());
}

TEST(ActivityStats, TwoPointsAHundredMetresApart)
{
    const auto s = Calc::compute({pointAt(0, {}, 1000), pointAt(100, {}, 1010)}, {}, {});
    EXPECT_NEAR(s.distance, 100, 1e-6);
    EXPECT_EQ(s.duration, 10);
    EXPECT_EQ(s.movingDuration, 10);
    EXPECT_NEAR(s.avgSpeed, 10, 1e-7);
    EXPECT_NEAR(s.maxSpeed, 10, 1e-7);

    // Under 5 s of moving in all: the maximum is the whole of it, never below the average.
    const auto close = Calc::compute({pointAt(0, {}, 1000), pointAt(100, {}, 1003)}, {}, {});
    EXPECT_DOUBLE_EQ(close.avgSpeed, close.distance / 3);
    EXPECT_DOUBLE_EQ(close.maxSpeed, close.avgSpeed);

    const auto untimed = Calc::compute({pointAt(0, 100.0), pointAt(100, 120.0), pointAt(200, 140.0)}, {}, {});
    EXPECT_EQ(untimed.duration, 0);
    EXPECT_EQ(untimed.movingDuration, 0);
    EXPECT_EQ(untimed.avgSpeed, 0);
    EXPECT_EQ(untimed.maxSpeed, 0);
    EXPECT_NEAR(untimed.distance, 200, 1e-6);
    EXPECT_GT(untimed.elevationGain, 0);
    EXPECT_GT(untimed.boundingBox.maxLatitude, untimed.boundingBox.minLatitude);
    EXPECT_EQ(untimed.fromPoints({pointAt(0, 100.0), pointAt(100, 120.0), pointAt(200, 140.0)}), untimed);
}

TEST(ActivityStats, MovingIsWhatThePauseRuleLeaves)
{
    // 100 m in one step: at 0.5 m/s it lasts 200 s, under the 5-minute threshold.
    const Track track{pointAt(0, {}, 0), pointAt(100, {}, 0)};
    const double d = Calc::compute(track, {}, {}).distance;
    struct Case {
        const char* name;
        double seconds;
        double thresholdMinutes;
        double moving;
    };
    for (const Case& c : {Case{"a step at 0.5 m/s is a stop, under the threshold too", 2 * d, 5, 0},
                          Case{"a step just faster than walking pace moves", 1.9 * d, 5, 1.9 * d},
                          Case{"as long as the threshold: a pause", 300, 5, 0},
                          Case{"the same step under a 2-minute rule: a pause", 2 * d, 2, 0},
                          Case{"faster, under a 2-minute rule: moving", d, 2, d}}) {
        Track timed = track;
        timed[1].timestamp = dateFromSeconds(c.seconds);
        const auto s = Calc::compute(timed, {}, {PauseRule{c.thresholdMinutes, 40}, ActivityType::other});
        EXPECT_NEAR(s.movingDuration, c.moving, 1e-6) << c.name;
        EXPECT_NEAR(s.duration, c.seconds, 1e-6) << c.name;
        EXPECT_NEAR(s.avgSpeed, c.moving > 0 ? d / c.moving : 0, 1e-9) << c.name;
    }
}

TEST(ActivityStats, DurationUsesFirstAndLastTimedPointsInTrackOrder)
{
    const Track backwards{pointAt(0, {}, {}), pointAt(10, {}, 500), pointAt(20, {}, 900), pointAt(30, {}, 400),
                          pointAt(40, {}, {})};
    const auto s = Calc::compute(backwards, {}, {});
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.movingDuration, 0);  // the only forward step is at 0.025 m/s
    // 520 − 500 s, raised to the 120 s of moving of the step 400 → 520 (the
    // steps 500 → 400 s tell no time); over 30 m of the first step, too slow.
    const Track forwards{pointAt(0, {}, {}), pointAt(10, {}, 500), pointAt(20, {}, 400), pointAt(100, {}, 520)};
    EXPECT_EQ(Calc::compute(forwards, {}, {}).movingDuration, 120);
    EXPECT_EQ(Calc::compute(forwards, {}, {}).duration, 120);
}

TEST(ActivityStats, MaxSpeedSpansUntimedPointsAndAtLeastFiveSeconds)
{
    // 0 → 2 → 4 s with 20 m each, then an untimed point, then 50 m at 9 s.
    const Track track{pointAt(0, {}, 0), pointAt(20, {}, 2), pointAt(40, {}, 4), pointAt(60), pointAt(110, {}, 9)};
    // Positions alone hold a maximum over 100 m as well: from 0, 110 m / 9 s;
    // from 2 (90 m to go) and from 4 (70 m in 5 s) none.
    EXPECT_NEAR(Calc::maxSpeed(track), 110.0 / 9, 1e-6);
    // Where a device counted the recording, its positions are taken as it
    // measured them: the best 5 s, from 4: 70 m / 5 s = 14.
    DeviceTotals counted;
    counted.timer = 9;
    counted.elapsed = 9;
    counted.distance = 110;
    EXPECT_NEAR(Calc::compute(track, {}, {}, counted).maxSpeed, 14, 1e-6);
    EXPECT_NEAR(Calc::compute(track, {}, {}, counted).maxSpeed, plainMaxSpeed(track, 0), 1e-9);
    // Without pauses or position errors, the moving time is the elapsed one.
    EXPECT_NEAR(Calc::maxSpeed(track), plainMaxSpeed(track), 1e-9);

    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const Track random = randomTrack(rng, 50 + 15 * static_cast<std::size_t>(round));
        const ActivityStats s = Calc::compute(random, {}, {});
        expectFinite(s);
        ASSERT_GE(s.maxSpeed, s.avgSpeed) << round;
    }
}

TEST(ActivityStats, ClimbCountsEveryMetreOfTheAltitudesSmoothedOverThirtyMetres)
{
    // Points 10 m apart: the 30 m window holds each point and three neighbours each side.
    auto gainLoss = [](std::vector<std::optional<double>> altitudes, double spacing = 10) {
        Track t;
        for (std::size_t k = 0; k < altitudes.size(); ++k)
            t.push_back(pointAt(spacing * static_cast<double>(k), altitudes[k]));
        return Calc::elevationGainLoss(t);
    };
    EXPECT_EQ(gainLoss({100.0, 110.0}), (std::pair<double, double>{10, 0}));  // two points: no smoothing
    EXPECT_EQ(gainLoss({0.0, 1.0}), (std::pair<double, double>{1, 0}));      // exactly 1 m
    EXPECT_EQ(gainLoss({0.0, 0.9}).first, 0);
    EXPECT_EQ(gainLoss({0.0, -1.0}), (std::pair<double, double>{0, 1}));
    EXPECT_EQ(gainLoss({0.0, {}, 3.0}), (std::pair<double, double>{3, 0}));  // missing altitudes skipped
    EXPECT_EQ(gainLoss({5.0}), (std::pair<double, double>{0, 0}));
    // A steady climb of 1 m every 10 m over 1 km: all of it but the ends the
    // window flattens (the last 1.5 m each side).
    std::vector<std::optional<double>> steady;
    for (int k = 0; k <= 100; ++k)
        steady.push_back(1.0 * k);
    const auto [gain, loss] = gainLoss(steady);
    EXPECT_NEAR(gain, 100 - 2 * 1.5, 1.01);
    EXPECT_EQ(loss, 0);
    // A barometer settling at the start (its first altitude 80 m off) or a
    // GPS altitude thrown 87 m off for three fixes on a flat kilometre: no climb.
    std::vector<std::optional<double>> settling(101, 100.0);
    settling[0] = 180.0;
    EXPECT_LT(gainLoss(settling, 2).first + gainLoss(settling, 2).second, 1);
    std::vector<std::optional<double>> spike(101, 100.0);
    for (int k : {40, 41, 42})
        spike[static_cast<std::size_t>(k)] = 187.0;
    EXPECT_LT(gainLoss(spike, 2).first + gainLoss(spike, 2).second, 1);
    // A barometer's 0.5 m jitter on a flat road climbs nothing.
    std::vector<std::optional<double>> flat;
    for (int k = 0; k <= 200; ++k)
        flat.push_back(100 + (k % 2 == 0 ? 0.5 : -0.5));
    EXPECT_EQ(gainLoss(flat), (std::pair<double, double>{0, 0}));
}

// The climb counted up to each point: the same total, never less further
// on, and the count at a part's end that part's own climb (the second part
// resumed 5 km on, a break).
TEST(ActivityStats, TheClimbUpToEachPointAddsUpToTheClimb)
{
    Track t;
    for (int k = 0; k <= 300; ++k) {
        std::optional<double> altitude;
        if (k % 3 != 0) // a third of the points without one
            altitude = 100 + 20 * std::sin(k / 20.0) + 0.3 * (k % 2);
        t.push_back(pointAt(10.0 * k + (k >= 150 ? 5000 : 0), altitude));
    }
    const std::vector<std::size_t> parts{150};
    const auto total = Calc::elevationGainLoss(t, parts);
    const Calc::ClimbUpTo climb = Calc::elevationGainLossUpTo(t, parts);
    EXPECT_EQ(climb.total, total);
    ASSERT_EQ(climb.upTo.size(), t.size());
    EXPECT_EQ(climb.upTo.front(), (std::pair<double, double>{0, 0}));
    EXPECT_NEAR(climb.upTo.back().first, total.first, 1e-9);
    EXPECT_NEAR(climb.upTo.back().second, total.second, 1e-9);
    for (std::size_t i = 1; i < t.size(); ++i) {
        EXPECT_GE(climb.upTo[i].first, climb.upTo[i - 1].first - 1e-9) << i;
        EXPECT_GE(climb.upTo[i].second, climb.upTo[i - 1].second - 1e-9) << i;
    }
    // The first part's count is that part's climb alone.
    const Track first(t.begin(), t.begin() + 150);
    EXPECT_NEAR(climb.upTo[149].first, Calc::elevationGainLoss(first).first, 1e-9);
    EXPECT_NEAR(climb.upTo[149].second, Calc::elevationGainLoss(first).second, 1e-9);
    EXPECT_GT(climb.upTo[149].first, 10);
    EXPECT_TRUE(Calc::elevationGainLossUpTo(Track{}).upTo.empty());
}

TEST(ActivityStats, HeartRatesAndBoundingBox)
{
    const Track track{pointAt(0, {}, {}, 0.0), pointAt(10, {}, {}, 100.0), pointAt(20)};
    const auto [avg, max] = Calc::heartRates(track);
    EXPECT_EQ(avg, 100.0); // a 0 is no reading
    EXPECT_EQ(max, 100.0);
    EXPECT_FALSE(Calc::heartRates({pointAt(0), pointAt(1)}).first);
    EXPECT_FALSE(Calc::heartRates({pointAt(0, {}, {}, 0.0), pointAt(1, {}, {}, 0.0)}).first);

    Track box{pointAt(0), pointAt(0), pointAt(0)};
    box[0].longitude = 7;
    box[1].latitude = -3;
    box[2].longitude = -1;
    EXPECT_EQ(Calc::boundingBox(box), (BoundingBox{-3, 45, -1, 7}));
    EXPECT_EQ(Calc::compute(box, {}, {}).boundingBox, (BoundingBox{-3, 45, -1, 7}));
}

TEST(ActivityStats, MaxSlopeComesFromTheProfile)
{
    Track track;
    for (int k = 0; k < 60; ++k)
        track.push_back(pointAt(10.0 * k, k < 30 ? 100.0 + k : 130.0 - 2.0 * (k - 30), 5.0 * k));
    double steepest = 0;
    for (const auto& p : ElevationProfileBuilder::build(track))
        steepest = std::max(steepest, std::fabs(p.slope));
    EXPECT_GT(steepest, 10);
    EXPECT_EQ(Calc::compute(track, {}, {}).maxSlope, steepest);
    EXPECT_EQ(Calc::maxSlope({pointAt(0), pointAt(100)}), 0);
}

TEST(ActivityStats, StandingStillWithRepeatedTimesStaysFinite)
{
    Track still;
    for (int k = 0; k < 500; ++k)
        still.push_back(pointAt(0, 200.0, 1000, 90.0));
    const auto s = Calc::compute(still, {}, {});
    expectFinite(s);
    EXPECT_EQ(s.distance, 0);
    EXPECT_EQ(s.maxSlope, 0);
    EXPECT_EQ(s.avgHeartRate, 90.0);
}

TEST(ClimbCounter, CountsRisesFollowedByFalls)
{
    const std::pair<std::vector<double>, int> cases[] = {
        {{0, 100}, 0}, {{0, 100, 0}, 1}, {{0, 3, 0}, 1}, {{0, 2, 0, 2, 0}, 0}, {{0, 10, 0, 10, 0}, 2}, {{}, 0},
    };
    for (const auto& [series, expected] : cases) {
        EXPECT_EQ(ClimbCounter::count(series, 3), expected);
        EXPECT_EQ(ClimbCounter::countClimbs(series, 3), expected);
    }
    const std::vector<double> hills{0, 10, 0, 10, 0};
    EXPECT_EQ(ClimbCounter::count(hills, 0), 0);
    EXPECT_EQ(ClimbCounter::count(hills, -1), 0);
    EXPECT_EQ(ClimbCounter::count(hills, NAN), 0);
    EXPECT_EQ(ClimbCounter::defaultThreshold, 3.0);
    const Track track{pointAt(0, 0.0), pointAt(1), pointAt(2, 10.0), pointAt(3), pointAt(4, 0.0)};
    EXPECT_EQ(ClimbCounter::countInTrack(track, ClimbCounter::defaultThreshold), 1);
}

TEST(ActivityStats, TheStepIntoANewPartIsNeitherAPauseNorASpeed)
{
    // Two parts of 100 s at 5 m/s, a day apart, the second 30 km away.
    Track track;
    for (int k = 0; k <= 10; ++k)
        track.push_back(pointAt(50.0 * k, {}, 10.0 * k));
    for (int k = 0; k <= 10; ++k)
        track.push_back(pointAt(30000 + 50.0 * k, {}, 86400 + 10.0 * k));
    const std::vector<std::size_t> parts{11};
    const auto s = Calc::compute(track, parts, {});
    // The elapsed time: the day between the parts is in the duration, in no moving time.
    EXPECT_NEAR(s.duration, 86400 + 100, 1e-6);
    EXPECT_NEAR(s.movingDuration, 200, 1e-6);
    EXPECT_NEAR(s.avgSpeed, 5, 1e-6);
    EXPECT_NEAR(s.maxSpeed, 5, 1e-6);
    EXPECT_NEAR(s.distance, 1000, 1);  // nor a distance: the recorder was off

    // 300 m within 4 s across the start of a part: the speed windows stop
    // there. In one part, the average counts the step (and the maximum is
    // never below it).
    Track jump{pointAt(0, {}, 0), pointAt(20, {}, 4), pointAt(320, {}, 8), pointAt(340, {}, 12), pointAt(360, {}, 16)};
    EXPECT_GT(Calc::compute(jump, {}, {}).maxSpeed, 20);
    const std::vector<std::size_t> jumpPart{2};
    const auto split = Calc::compute(jump, jumpPart, {});
    EXPECT_NEAR(split.maxSpeed, 5, 1e-6);
    EXPECT_LE(split.movingDuration, split.duration);
}

TEST(ActivityStats, TheDurationIsTheElapsedTimeWhateverTheTimeOfDayWhileTheChartsLeaveOutTheTimeBetweenParts)
{
    // Two parts of 100 s at 5 m/s, the recorder off for 2 hours between
    // them, 500 m away: at 11:20 UTC and across midnight, one duration, the
    // elapsed time as devices show it; the charts' time axis leaves the 2
    // hours out, the moving time too.
    for (const double start : {11 * 3600.0 + 20 * 60, 86400 - 3600.0}) {
        Track track;
        for (int k = 0; k <= 10; ++k)
            track.push_back(pointAt(50.0 * k, {}, start + 10.0 * k));
        for (int k = 0; k <= 10; ++k)
            track.push_back(pointAt(1000 + 50.0 * k, {}, start + 100 + 7200 + 10.0 * k));
        const std::vector<std::size_t> parts{11};
        const auto s = Calc::compute(track, parts, {});
        EXPECT_NEAR(s.duration, 200 + 7200, 1e-6) << start;
        EXPECT_NEAR(s.movingDuration, 200, 1e-6) << start;
        EXPECT_NEAR(s.avgSpeed, 5, 1e-6) << start;
        const ElevationProfile profile = ElevationProfileBuilder::buildAllPoints(track, parts);
        const auto axis = ElevationProfileBuilder::chartSeconds(
            profile, ElevationProfileBuilder::partGaps(profile, ElevationProfileBuilder::profilePartStarts(track, parts, true)));
        ASSERT_EQ(axis.size(), track.size());
        EXPECT_NEAR(axis.back(), s.movingDuration, 1e-6) << start;
    }
}

TEST(ActivityStats, AStepIntoAPartAtTheTracksOwnPaceIsGroundCovered)
{
    // 400 s at 5 m/s in 1 s steps, a new segment every 20 points (a logger
    // that opens one at every lost fix): every step is ground covered.
    Track track;
    std::vector<std::size_t> parts;
    for (int k = 0; k <= 400; ++k) {
        if (k > 0 && k % 20 == 0)
            parts.push_back(track.size());
        track.push_back(pointAt(5.0 * k, {}, k));
    }
    const auto whole = Calc::compute(track, {}, {});
    const auto split = Calc::compute(track, parts, {});
    EXPECT_NEAR(split.distance, whole.distance, 1e-6);
    EXPECT_NEAR(split.movingDuration, 400, 1e-6);
    EXPECT_TRUE(ElevationProfileBuilder::partBreaks(track, parts).empty());
    // A jump (2 km in 10 s) and a break (6 minutes) stay out.
    Track broken = track;
    for (std::size_t i = 200; i < broken.size(); ++i)
        broken[i].latitude += 2000 / 111'195.0;
    for (std::size_t i = 300; i < broken.size(); ++i)
        broken[i].timestamp = dateFromSeconds(secondsSince1970(*broken[i].timestamp) + 360);
    EXPECT_EQ(ElevationProfileBuilder::partBreaks(broken, parts), (std::vector<std::size_t>{200, 300}));
    const auto s = Calc::compute(broken, parts, {});
    EXPECT_NEAR(s.distance, whole.distance - 10, 1e-3);
    EXPECT_NEAR(s.duration, 400 + 360, 1e-6);  // the 6 minutes off included
    EXPECT_NEAR(s.movingDuration, 398, 1e-6);
}

TEST(ActivityStats, AMultiPartTracksAverageAndMaximumAreThoseOfItsMovingSteps)
{
    // A part at 4 m/s, an hour off, a part at 6 m/s with a 10-minute stop in it.
    Track track;
    double north = 0, time = 0;
    for (int k = 0; k < 100; ++k, north += 40, time += 10)
        track.push_back(pointAt(north, {}, time));
    const std::vector<std::size_t> parts{track.size()};
    north += 20000;
    time += 3600;
    for (int k = 0; k < 50; ++k, north += 60, time += 10)
        track.push_back(pointAt(north, {}, time));
    time += 600;
    for (int k = 0; k < 50; ++k, north += 60, time += 10)
        track.push_back(pointAt(north, {}, time));
    const auto s = Calc::compute(track, parts, {});
    EXPECT_NEAR(s.movingDuration, 990 + 980, 1e-6);
    EXPECT_NEAR(s.duration, 990 + 3610 + 980 + 610, 1e-6);  // elapsed: the hour off and the stop included
    EXPECT_NEAR(s.avgSpeed, (99 * 40 + 98 * 60) / s.movingDuration, 1e-9);
    EXPECT_NEAR(s.maxSpeed, 6, 1e-9);
    EXPECT_GE(s.maxSpeed, s.avgSpeed);
}

TEST(ActivityStats, AReversedRideClimbsTheSameGainAndLossSwapped)
{
    // A ride over noisy hills, in two parts: reversed, its gain is the loss.
    Track track;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1.5);
    for (int k = 0; k < 2000; ++k)
        track.push_back(pointAt(8.0 * k, 300 + 80 * std::sin(k / 150.0) + 0.02 * k + noise(rng), k));
    const std::vector<std::size_t> parts{1200};
    const auto forward = Calc::compute(track, parts, {});
    Track reversed(track.rbegin(), track.rend());
    for (std::size_t k = 0; k < reversed.size(); ++k)
        reversed[k].timestamp = dateFromSeconds(static_cast<double>(k));
    const std::vector<std::size_t> reversedParts{track.size() - 1200};
    const auto backward = Calc::compute(reversed, reversedParts, {});
    EXPECT_GT(forward.elevationGain, 100);
    EXPECT_NEAR(backward.elevationGain, forward.elevationLoss, 1e-6);
    EXPECT_NEAR(backward.elevationLoss, forward.elevationGain, 1e-6);
}

TEST(ActivityStats, TheStoredAverageIsTheMovingStepsDistanceOverTheMovingTime)
{
    // 100 s at 5 m/s, 400 s at 0.05 m/s (a stay of 20 m: a pause), 100 s at 5 m/s.
    Track track;
    double north = 0, time = 0;
    track.push_back(pointAt(north, {}, time));
    for (double speed : {5.0, 0.05, 5.0})
        for (int k = 0; k < (speed < 1 ? 40 : 10); ++k) {
            north += 10 * speed;
            time += 10;
            track.push_back(pointAt(north, {}, time));
        }
    const auto s = Calc::compute(track, {}, {});
    EXPECT_NEAR(s.movingDuration, 200, 1e-6);
    EXPECT_NEAR(s.duration, 600, 1e-6);
    // The slow steps' 20 m would put the average above the fastest step.
    EXPECT_NEAR(s.avgSpeed, 5, 1e-3);
    EXPECT_LE(s.avgSpeed, s.maxSpeed + 1e-9);
}

TEST(ActivityStats, AStepFasterThanAHundredMetresASecondIsAPositionError)
{
    // A broken first position 900 km away, then 10 m/s.
    Track track{pointAt(-900000, {}, 0)};
    for (int k = 0; k <= 20; ++k)
        track.push_back(pointAt(10.0 * k, {}, 1 + k));
    const auto s = Calc::compute(track, {}, {});
    EXPECT_NEAR(s.maxSpeed, 10, 1e-6);
    EXPECT_NEAR(s.avgSpeed, 10, 1e-6);
    EXPECT_NEAR(s.movingDuration, 20, 1e-6);
    EXPECT_NEAR(Calc::maxSpeed(track), 10, 1e-6);
    // At 99 m/s a step is still a speed; for a run, a step faster than 45 km/h is an error.
    const auto fast = Calc::compute({pointAt(0, {}, 0), pointAt(990, {}, 10)}, {}, {});
    EXPECT_NEAR(fast.maxSpeed, 99, 1e-6);
    Track run{pointAt(0, {}, 0), pointAt(30, {}, 10), pointAt(230, {}, 20), pointAt(260, {}, 30)};
    const auto running = Calc::compute(run, {}, {PauseRule{}, ActivityType::running});
    EXPECT_NEAR(running.maxSpeed, 3, 1e-6);
    EXPECT_NEAR(running.movingDuration, 20, 1e-6);
}

// A position that jumped covers no ground: no figure counts the step to it,
// the distance included, and every profile's axis skips it alike, so that the
// profiles end at the stored distance.
TEST(ActivityStats, APositionJumpCountsInNoFigureAndTheProfilesSkipItToo)
{
    struct Case {
        const char* name;
        std::vector<double> north;
        std::vector<std::optional<double>> times;
        double distance;
    };
    const std::vector<Case> cases = {
        {"a fix 900 km away among 10 m/s", {0, 10, 20, -900000, 30, 40}, {0, 1, 2, 3, 4, 5}, 30},
        {"two fixes at the same instant 5 km apart", {0, 10, 5010, 5020, 5030}, {0, 1, 2, 2, 3}, 30},
        {"an untimed point on another continent", {0, 10, 20, 4'000'000, 30, 40}, {{}, {}, {}, {}, {}, {}}, 30},
        {"a route whose times are those it was drawn at", {0, 5000, 10000, 15000, 20000}, {0, 1, 2, 3, 4}, 20000},
        {"a sparse route's long straight leg", {0, 200, 400, 30400, 30600}, {{}, {}, {}, {}, {}}, 30600},
    };
    for (const Case& c : cases) {
        Track track;
        for (std::size_t i = 0; i < c.north.size(); ++i)
            track.push_back(pointAt(c.north[i], 100.0, c.times[i]));
        const auto s = Calc::compute(track, {}, {});
        EXPECT_NEAR(s.distance, c.distance, 1e-3) << c.name;
        EXPECT_NEAR(ElevationProfileBuilder::trackDistances(track).back(), s.distance, 1e-6) << c.name;
        EXPECT_NEAR(ElevationProfileBuilder::build(track).back().distanceFromStart, s.distance, 1e-6) << c.name;
        EXPECT_NEAR(ElevationProfileBuilder::buildAllPoints(track).back().distanceFromStart, s.distance, 1e-6) << c.name;
        EXPECT_LE(s.maxSpeed, 100) << c.name;
    }
}

// The best 5 s leave out a burst far above the track's pace that it reaches
// or leaves within a step, which the type's top speed lets through; a
// descent that builds up and dies down over its steps keeps its maximum.
TEST(ActivityStats, AMaximumReachedInAStepFromTheTracksPaceIsAPositionError)
{
    // A ride at 6 m/s in 1 s steps, over a descent that builds up to 14 m/s
    // and back.
    Track ride;
    double north = 0;
    for (int k = 0; k <= 600; ++k) {
        const double speed = k >= 300 && k < 360 ? 6 + 8 * std::sin((k - 300) * 3.14159265 / 60) : 6;
        ride.push_back(pointAt(north, {}, k));
        north += speed;
    }
    const auto descent = Calc::compute(ride, {}, {PauseRule{}, ActivityType::cyclingRoad});
    EXPECT_NEAR(descent.maxSpeed, 14, 0.1);
    // The same ride with its fix 33 m aside for two seconds: 33.5 m/s in and
    // out, under the 36 m/s a bicycle can reach (17 m/s over their 5 s).
    Track glitch = ride;
    for (int k : {100, 101})
        glitch[static_cast<std::size_t>(k)].longitude +=
            metresToLatitude(33) / std::cos(glitch[0].latitude * std::numbers::pi / 180);
    ASSERT_NEAR(GeoMath::haversineDistance(glitch[99], glitch[100]), 33.5, 0.1);
    const auto s = Calc::compute(glitch, {}, {PauseRule{}, ActivityType::cyclingRoad});
    EXPECT_NEAR(s.maxSpeed, descent.maxSpeed, 0.1);
    // Under "other" (100 m/s) the same.
    EXPECT_NEAR(Calc::compute(glitch, {}, {}).maxSpeed, Calc::compute(ride, {}, {}).maxSpeed, 0.1);
}

TEST(ActivityStats, AFixRepeatedBetweenMovingStepsIsOneStepFromTheFirstToTheNextThatMoved)
{
    // A runner at 3 m/s whose receiver repeats its fix.
    struct Case {
        const char* name;
        std::vector<double> north;
        std::vector<double> times;
        double moving;
    };
    const std::vector<Case> cases = {
        {"one repeated second", {0, 3, 6, 6, 9, 12}, {0, 1, 2, 3, 4, 5}, 5},
        {"two in a row", {0, 3, 6, 6, 6, 9, 12}, {0, 1, 2, 3, 4, 5, 6}, 6},
        // A fix held for 30 s with 3 m on either side of it: a stop, the
        // way through it 6 m in 32 s, whatever the pause rule; the steps to
        // and from it move. Held while moving on 93 m, moving throughout.
        {"held for 30 s at a stop", {0, 3, 6, 6, 9, 12}, {0, 1, 2, 32, 33, 34}, 4},
        {"held for 30 s while moving", {0, 3, 6, 6, 99, 102}, {0, 1, 2, 32, 33, 34}, 34},
        // Within 40 m of the start for 5 minutes: a pause from where the
        // runner stopped; the two steps up to it and the two away from its
        // last point move.
        {"repeated for 5 minutes: a pause", {0, 3, 6, 6, 60, 120}, {0, 1, 2, 302, 303, 304}, 4},
        {"at the start", {0, 0, 3, 6, 9}, {0, 1, 2, 3, 4}, 4},
    };
    for (const Case& c : cases) {
        Track track;
        for (std::size_t i = 0; i < c.north.size(); ++i)
            track.push_back(pointAt(c.north[i], {}, c.times[i]));
        const auto s = Calc::compute(track, {}, {});
        EXPECT_NEAR(s.movingDuration, c.moving, 1e-6) << c.name;
    }
}

// A held fix is one position whichever way the points are read: the same
// points backwards (their times mirrored) give the same moving time and
// maximum, whether the receiver held its fix at a stop or while moving.
TEST(ActivityStats, AFixHeldGivesTheSameFiguresReadBackwards)
{
    struct Case {
        const char* name;
        std::vector<double> north;
        std::vector<double> times;
        double moving;
    };
    const std::vector<Case> cases = {
        {"held for 30 s while moving", {0, 3, 6, 6, 99, 102, 105, 108}, {0, 1, 2, 32, 33, 34, 35, 36}, 36},
        {"held for 30 s at a stop", {0, 3, 6, 9, 9, 9, 12, 15, 18}, {0, 1, 2, 3, 18, 33, 34, 35, 36}, 6},
        {"two holds in a row", {0, 3, 6, 6, 6, 9, 9, 12, 15}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"held at the start", {0, 0, 0, 3, 6, 9, 12}, {0, 1, 2, 3, 4, 5, 6}, 6},
    };
    for (const Case& c : cases) {
        Track track;
        for (std::size_t i = 0; i < c.north.size(); ++i)
            track.push_back(pointAt(c.north[i], {}, c.times[i]));
        for (const ActivityType type : {ActivityType::other, ActivityType::running}) {
            const auto forward = Calc::compute(track, {}, {PauseRule{}, type});
            const auto backward = Calc::compute(TrackOperations::reverse(track), {}, {PauseRule{}, type});
            EXPECT_NEAR(forward.movingDuration, c.moving, 1e-6) << c.name;
            EXPECT_NEAR(backward.movingDuration, forward.movingDuration, 1e-6) << c.name;
            EXPECT_NEAR(backward.maxSpeed, forward.maxSpeed, 1e-9) << c.name;
            EXPECT_NEAR(backward.distance, forward.distance, 1e-6) << c.name;
        }
    }
}

// Real efforts keep their maximum, whatever the track's own pace: sprints
// from standing between walked recoveries, strides reached in 4 s from a
// walk, one sprint in an easy run; a fix thrown out and back is none.
TEST(ActivityStats, SprintsAndIntervalsKeepTheirMaximumWhileAFixThrownOutAndBackIsNone)
{
    // At 1 s steps: `reps` times standing 20 s, `rampSeconds` to `top` m/s,
    // held until the effort covered `metres`, then walked at 1.4 m/s for 90 s.
    const auto intervals = [](int reps, double startSpeed, double top, double rampSeconds, double metres) {
        Track track;
        double north = 0;
        double t = 0;
        const auto step = [&](double speed) {
            north += speed;
            t += 1;
            track.push_back(pointAt(north, {}, t));
        };
        track.push_back(pointAt(0, {}, 0));
        for (int r = 0; r < reps; ++r) {
            for (int k = 0; k < 20; ++k)
                step(startSpeed);
            double covered = 0;
            for (int k = 1; covered < metres; ++k) {
                const double speed = std::min(top, startSpeed + (top - startSpeed) * k / rampSeconds);
                step(speed);
                covered += speed;
            }
            for (int k = 0; k < 90; ++k)
                step(1.4);
        }
        return track;
    };
    struct Case {
        const char* name;
        Track track;
        ActivityType type;
        double maximum;
    };
    const std::vector<Case> cases = {
        {"6 × 200 m from standing, walked recoveries", intervals(6, 0, 9.52, 3, 200), ActivityType::running, 9.52},
        {"8 × 200 m at 7 m/s reached in 4 s from a walk", intervals(8, 1.4, 7, 4, 200), ActivityType::running, 7},
        {"the same as a walk's type", intervals(8, 1.4, 7, 4, 200), ActivityType::walking, 7},
        {"one sprint", intervals(1, 2.8, 8.5, 5, 150), ActivityType::running, 8.5},
        {"a descent on a bike", intervals(1, 5, 22, 20, 3000), ActivityType::cyclingRoad, 22},
    };
    for (const Case& c : cases) {
        const ActivityStats s = Calc::compute(c.track, {}, {PauseRule{}, c.type});
        EXPECT_NEAR(s.maxSpeed, c.maximum, 0.02 * c.maximum) << c.name;
    }
    // A ride at 8 m/s with one fix thrown 60 m aside for a second: out and
    // back at 60 m/s in two steps, which no rider does.
    Track ride;
    for (int k = 0; k <= 300; ++k)
        ride.push_back(pointAt(8.0 * k, {}, k));
    ride[150].longitude += metresToLatitude(60) / std::cos(ride[150].latitude * std::numbers::pi / 180);
    EXPECT_NEAR(Calc::compute(ride, {}, {PauseRule{}, ActivityType::cyclingRoad}).maxSpeed, 8, 0.05);
}

// Points that share one time (a file written in one go) tell no time: their
// steps are ground covered however long, as an untimed track's.
TEST(ActivityStats, PointsStampedAtOneInstantCoverTheirGroundAsUntimedPointsDo)
{
    // 205 points 30 m apart, six of the steps 135 m long.
    Track untimed;
    double north = 0;
    for (int k = 0; k < 205; ++k) {
        north += k > 0 && k % 34 == 0 ? 135 : 30;
        untimed.push_back(pointAt(north));
    }
    Track stamped = untimed;
    for (TrackPoint& p : stamped)
        p.timestamp = dateFromSeconds(1.5e9);
    const ActivityStats plain = Calc::compute(untimed, {}, {});
    const ActivityStats s = Calc::compute(stamped, {}, {});
    EXPECT_NEAR(s.distance, plain.distance, 1e-6);
    EXPECT_NEAR(s.distance, GeoMath::haversineDistance(untimed.front(), untimed.back()), 1);
    EXPECT_EQ(s.movingDuration, 0);
    EXPECT_EQ(s.maxSpeed, 0);
}

// An open-water swim: the wrist's positions zigzag twice the way the watch
// counted, and its top speed (an arm out of the water) is beyond a swimmer's.
// That maximum is judged alone: the device's distance, elapsed time and timer stand.
TEST(ActivityStats, ADevicesMaximumBeyondTheTypeIsJudgedAloneAndItsDistanceStands)
{
    Track swim;
    for (int k = 0; k <= 360; ++k) {
        TrackPoint p = pointAt(985.0 * k / 360, {}, 5.0 * k);
        p.longitude += metresToLatitude(k % 2 == 0 ? 0 : 4.95) / std::cos(baseLatitude * std::numbers::pi / 180);
        swim.push_back(p);
    }
    DeviceTotals watch;
    watch.elapsed = 1800;
    watch.timer = 1750;
    watch.distance = 985;
    watch.maxSpeed = 7.2;
    watch.swim = true;
    const ActivityStats alone = Calc::compute(swim, {}, {PauseRule{}, ActivityType::swimming});
    ASSERT_GT(alone.distance, 1.8 * 985);
    for (const ActivityType type : {ActivityType::swimming, ActivityType::running}) {
        const ActivityStats s = Calc::compute(swim, {}, {PauseRule{}, type}, watch);
        EXPECT_DOUBLE_EQ(s.distance, 985) << rawValue(type);
        EXPECT_DOUBLE_EQ(s.movingDuration, 1750) << rawValue(type);
        EXPECT_DOUBLE_EQ(s.duration, 1800) << rawValue(type);
        EXPECT_NEAR(s.avgSpeed, 985.0 / 1750, 1e-9) << rawValue(type);
        // A swim keeps no maximum a swimmer cannot reach; a run keeps the watch's.
        EXPECT_NEAR(s.maxSpeed, type == ActivityType::swimming ? 985.0 / 1750 : 7.2, 1e-9) << rawValue(type);
    }
}

// A track faster than its type as a whole (a car ride filed as a hike) keeps
// the figures of its motion, and tells the type its speeds fit; a position
// that jumped within a hike is an error of the hike, not another type.
TEST(ActivityStats, ATrackBeyondItsTypeShowsItsMotionAndTheTypeItFits)
{
    const auto steady = [](double speed, int seconds) {
        Track t;
        for (int k = 0; k <= seconds; ++k)
            t.push_back(pointAt(speed * k, {}, k));
        return t;
    };
    const Calc::FigureRule hike{PauseRule{}, ActivityType::hiking};
    const Track car = steady(40 / 3.6, 245);
    const ActivityStats s = Calc::compute(car, {}, hike);
    EXPECT_NEAR(s.distance, 2722, 1);
    EXPECT_NEAR(s.movingDuration, 245, 1e-9);
    EXPECT_NEAR(s.avgSpeed, 40 / 3.6, 1e-6);
    EXPECT_NEAR(s.maxSpeed, 40 / 3.6, 1e-6);
    EXPECT_EQ(Calc::typeItsSpeedsFit(car, {}, hike), ActivityType::cyclingRoad);
    EXPECT_EQ(Calc::typeItsSpeedsFit(steady(4 / 3.6, 1200), {}, hike), std::nullopt);
    EXPECT_EQ(Calc::typeItsSpeedsFit(steady(100 / 3.6, 600), {}, hike), ActivityType::motorcycle);
    EXPECT_EQ(Calc::typeItsSpeedsFit(steady(15 / 3.6, 600), {}, {PauseRule{}, ActivityType::swimming}),
              ActivityType::running);
    Track jumped = steady(1.2, 1200);
    for (std::size_t k = 600; k < 620; ++k)
        jumped[k].latitude += metresToLatitude(400);
    EXPECT_EQ(Calc::typeItsSpeedsFit(jumped, {}, hike), std::nullopt);
    EXPECT_NEAR(Calc::compute(jumped, {}, hike).maxSpeed, 1.2, 0.01);
}
