#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ClimbCounter.h"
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
    EXPECT_EQ(Calc::compute({}), ActivityStats::zero());
    const auto one = Calc::compute({pointAt(0, 100.0, 0, 140.0)});
    EXPECT_EQ(one, ActivityStats::zero());
    EXPECT_FALSE(one.avgHeartRate);
    EXPECT_EQ(one.boundingBox, BoundingBox::zero());
    EXPECT_EQ(ActivityStats::fromPoints({pointAt(0)}), ActivityStats::zero());
}

TEST(ActivityStats, TwoPointsAHundredMetresApart)
{
    const auto s = Calc::compute({pointAt(0, {}, 1000), pointAt(100, {}, 1010)});
    EXPECT_NEAR(s.distance, 100, 1e-6);
    EXPECT_EQ(s.duration, 10);
    EXPECT_EQ(s.movingDuration, 10);
    EXPECT_NEAR(s.avgSpeed, 10, 1e-7);
    EXPECT_NEAR(s.maxSpeed, 10, 1e-7);

    const auto close = Calc::compute({pointAt(0, {}, 1000), pointAt(100, {}, 1003)});
    EXPECT_EQ(close.maxSpeed, 0);
    EXPECT_DOUBLE_EQ(close.avgSpeed, close.distance / 3);

    const auto untimed = Calc::compute({pointAt(0, 100.0), pointAt(100, 120.0), pointAt(200, 140.0)});
    EXPECT_EQ(untimed.duration, 0);
    EXPECT_EQ(untimed.movingDuration, 0);
    EXPECT_EQ(untimed.avgSpeed, 0);
    EXPECT_EQ(untimed.maxSpeed, 0);
    EXPECT_NEAR(untimed.distance, 200, 1e-6);
    EXPECT_GT(untimed.elevationGain, 0);
    EXPECT_GT(untimed.boundingBox.maxLatitude, untimed.boundingBox.minLatitude);
    EXPECT_EQ(untimed.fromPoints({pointAt(0, 100.0), pointAt(100, 120.0), pointAt(200, 140.0)}), untimed);
}

TEST(ActivityStats, MovingNeedsMoreThanHalfAMetrePerSecond)
{
    const Track track{pointAt(0, {}, 0), pointAt(100, {}, 0)};
    const double d = Calc::compute(track).distance;
    Track slow = track;
    slow[1].timestamp = dateFromSeconds(2 * d);  // exactly 0.5 m/s
    const auto s = Calc::compute(slow);
    EXPECT_EQ(s.movingDuration, 0);
    EXPECT_EQ(s.avgSpeed, 0.5);  // from the duration
    slow[1].timestamp = dateFromSeconds(2 * d - 1e-3);
    EXPECT_EQ(Calc::compute(slow).movingDuration, 2 * d - 1e-3);
}

TEST(ActivityStats, DurationUsesFirstAndLastTimedPointsInTrackOrder)
{
    const Track backwards{pointAt(0, {}, {}), pointAt(10, {}, 500), pointAt(20, {}, 900), pointAt(30, {}, 400),
                          pointAt(40, {}, {})};
    const auto s = Calc::compute(backwards);
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.movingDuration, 0);  // the only forward step is at 0.025 m/s
    const Track forwards{pointAt(0, {}, {}), pointAt(10, {}, 500), pointAt(20, {}, 400), pointAt(30, {}, 520)};
    EXPECT_EQ(Calc::compute(forwards).duration, 20);
}

TEST(ActivityStats, MaxSpeedSpansUntimedPointsAndAtLeastFiveSeconds)
{
    // 0 → 2 → 4 s with 20 m each, then an untimed point, then 50 m at 9 s.
    const Track track{pointAt(0, {}, 0), pointAt(20, {}, 2), pointAt(40, {}, 4), pointAt(60), pointAt(110, {}, 9)};
    // From 0: first time ≥ 5 s later is 9 s → 110 m / 9 s; from 2 → 90/7; from 4 → 70/5 = 14.
    EXPECT_NEAR(Calc::maxSpeed(track), 14, 1e-6);
    EXPECT_EQ(Calc::maxSpeed(track), plainMaxSpeed(track));

    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const Track random = randomTrack(rng, 50 + 15 * static_cast<std::size_t>(round));
        ASSERT_EQ(Calc::maxSpeed(random), plainMaxSpeed(random)) << round;
        expectFinite(Calc::compute(random));
    }
    // Times that fall back far behind: the answer lies far ahead.
    Track saw;
    for (int k = 0; k < 400; ++k)
        saw.push_back(pointAt(k * 3.0, {}, k < 200 ? 1000.0 - k : 1000.0 + (k - 200) * 0.01));
    EXPECT_EQ(Calc::maxSpeed(saw), plainMaxSpeed(saw));
}

TEST(ActivityStats, ElevationHysteresisOfThreeMetresInclusive)
{
    auto gainLoss = [](std::vector<std::optional<double>> altitudes) {
        Track t;
        for (std::size_t k = 0; k < altitudes.size(); ++k)
            t.push_back(pointAt(10.0 * static_cast<double>(k), altitudes[k]));
        return Calc::elevationGainLoss(t);
    };
    EXPECT_EQ(gainLoss({100.0, 110.0}), (std::pair<double, double>{0, 0}));
    EXPECT_EQ(gainLoss({0.0, 15.0}), (std::pair<double, double>{3, 0}));   // smoothed step of exactly 3
    EXPECT_EQ(gainLoss({0.0, 14.9}).first, 0);
    EXPECT_EQ(gainLoss({0.0, -15.0}), (std::pair<double, double>{0, 3}));
    EXPECT_EQ(gainLoss({0.0, {}, 15.0}), (std::pair<double, double>{3, 0}));  // missing altitudes skipped
    EXPECT_EQ(gainLoss({5.0}), (std::pair<double, double>{0, 0}));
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
    EXPECT_EQ(Calc::compute(box).boundingBox, (BoundingBox{-3, 45, -1, 7}));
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
    EXPECT_EQ(Calc::compute(track).maxSlope, steepest);
    EXPECT_EQ(Calc::maxSlope({pointAt(0), pointAt(100)}), 0);
}

TEST(ActivityStats, StandingStillWithRepeatedTimesStaysFinite)
{
    Track still;
    for (int k = 0; k < 500; ++k)
        still.push_back(pointAt(0, 200.0, 1000, 90.0));
    const auto s = Calc::compute(still);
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
    const auto s = Calc::compute(track, parts);
    EXPECT_NEAR(s.duration, 200, 1e-6);
    EXPECT_NEAR(s.movingDuration, 200, 1e-6);
    EXPECT_NEAR(s.avgSpeed, 5, 1e-6);
    EXPECT_NEAR(s.maxSpeed, 5, 1e-6);
    EXPECT_NEAR(s.distance, 1000, 1);  // nor a distance: the recorder was off

    // 300 m within 4 s across the start of a part: the speed windows stop there.
    Track jump{pointAt(0, {}, 0), pointAt(20, {}, 4), pointAt(320, {}, 8), pointAt(340, {}, 12), pointAt(360, {}, 16)};
    EXPECT_GT(Calc::compute(jump).maxSpeed, 30);
    const std::vector<std::size_t> jumpPart{2};
    const auto split = Calc::compute(jump, jumpPart);
    EXPECT_NEAR(split.maxSpeed, 5, 1e-6);
    EXPECT_LE(split.movingDuration, split.duration);
}

TEST(ActivityStats, ADevicesPauseBetweenPartsOfOneDayIsPartOfTheDuration)
{
    // Two parts of 100 s at 5 m/s the same day, the device off for an hour between them.
    Track track;
    for (int k = 0; k <= 10; ++k)
        track.push_back(pointAt(50.0 * k, {}, 36000 + 10.0 * k));
    for (int k = 0; k <= 10; ++k)
        track.push_back(pointAt(500 + 50.0 * k, {}, 36000 + 3700 + 10.0 * k));
    const std::vector<std::size_t> parts{11};
    const auto s = Calc::compute(track, parts);
    EXPECT_NEAR(s.duration, 3800, 1e-6);  // the last time less the first
    EXPECT_NEAR(s.movingDuration, 200, 1e-6);
    EXPECT_NEAR(s.avgSpeed, 5, 1e-6);

    // Three parts: the same day, then the next day; only the night is left out.
    Track days = track;
    for (int k = 0; k <= 10; ++k)
        days.push_back(pointAt(1000 + 50.0 * k, {}, 86400 + 36000 + 10.0 * k));
    const std::vector<std::size_t> threeParts{11, 22};
    EXPECT_NEAR(Calc::compute(days, threeParts).duration, 3900, 1e-6);
}

TEST(ActivityStats, TheStoredAverageIsTheMovingStepsDistanceOverTheMovingTime)
{
    // 100 s at 5 m/s, 100 s at 0.2 m/s (slow steps, not moving), 100 s at 5 m/s.
    Track track;
    double north = 0, time = 0;
    track.push_back(pointAt(north, {}, time));
    for (double speed : {5.0, 0.2, 5.0})
        for (int k = 0; k < 10; ++k) {
            north += 10 * speed;
            time += 10;
            track.push_back(pointAt(north, {}, time));
        }
    const auto s = Calc::compute(track);
    EXPECT_NEAR(s.movingDuration, 200, 1e-6);
    EXPECT_NEAR(s.duration, 300, 1e-6);
    // The slow steps' 20 m would put the average above the fastest step.
    EXPECT_NEAR(s.avgSpeed, 5, 1e-3);
    EXPECT_LE(s.avgSpeed, s.maxSpeed + 1e-9);
}

TEST(ActivityStats, TheAverageBesideAMovingTimeIsTheDistanceOverIt)
{
    // 9 km in an hour of moving by the pause rule, a fastest 5 s of 4 m/s.
    EXPECT_DOUBLE_EQ(Calc::averageBeside(9000, 3600, 2.8, 4), 2.5);
    // No moving time of its own: the stored average.
    EXPECT_DOUBLE_EQ(Calc::averageBeside(9000, 0, 2.8, 4), 2.8);
    // Untimed stretches make the distance over the time pass the maximum: the stored average.
    EXPECT_DOUBLE_EQ(Calc::averageBeside(27000, 600, 1.2, 3), 1.2);
    // Without a maximum (no two times 5 s apart) nothing bounds it.
    EXPECT_DOUBLE_EQ(Calc::averageBeside(100, 3, 33, 0), 100.0 / 3);
}

TEST(ActivityStats, AStepFasterThanAHundredMetresASecondIsAPositionError)
{
    // A broken first position 900 km away, then 10 m/s.
    Track track{pointAt(-900000, {}, 0)};
    for (int k = 0; k <= 20; ++k)
        track.push_back(pointAt(10.0 * k, {}, 1 + k));
    const auto s = Calc::compute(track);
    EXPECT_NEAR(s.maxSpeed, 10, 1e-6);
    EXPECT_NEAR(s.avgSpeed, 10, 1e-6);
    EXPECT_NEAR(s.movingDuration, 20, 1e-6);
    EXPECT_NEAR(Calc::maxSpeed(track), 10, 1e-6);
    // At 99 m/s a step is still a speed.
    const auto fast = Calc::compute({pointAt(0, {}, 0), pointAt(990, {}, 10)});
    EXPECT_NEAR(fast.maxSpeed, 99, 1e-6);
}

TEST(ActivityStats, AFixRepeatedOnceBetweenMovingStepsIsMoving)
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
        {"two in a row: a stop", {0, 3, 6, 6, 6, 9, 12}, {0, 1, 2, 3, 4, 5, 6}, 4},
        {"repeated for 30 s: a stop", {0, 3, 6, 6, 9, 12}, {0, 1, 2, 32, 33, 34}, 4},
        {"at the start, nothing moving before", {0, 0, 3, 6, 9}, {0, 1, 2, 3, 4}, 3},
        {"at the end, nothing moving after", {0, 3, 6, 9, 9}, {0, 1, 2, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        Track track;
        for (std::size_t i = 0; i < c.north.size(); ++i)
            track.push_back(pointAt(c.north[i], {}, c.times[i]));
        const auto s = Calc::compute(track);
        EXPECT_NEAR(s.movingDuration, c.moving, 1e-6) << c.name;
    }
}
