#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "ProfileTestSupport.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace PD = corvel::ProfileDerivation;

namespace {

/// `n` points 5 m apart going north, a second apart, on a steady slope or without altitudes.
Track straightTrack(std::size_t n, bool altitudes)
{
    Track track;
    track.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        track.push_back(pointAt(5.0 * static_cast<double>(i),
                                altitudes ? std::optional<double>(100 + 0.25 * static_cast<double>(i)) : std::nullopt,
                                1.7e9 + static_cast<double>(i)));
    return track;
}

} // namespace

TEST(ProfileThinning, WithAltitudesUpToTwentyThousandPointsAreKeptWholeAndOneMoreIsSimplified)
{
    const auto kept = PD::derive(straightTrack(20000, true), {}, {PauseRule{}, ActivityType::hiking});
    EXPECT_TRUE(kept.hasAltitude);
    EXPECT_EQ(kept.trimmedProfile.size(), 20000u);

    const Track longer = straightTrack(20001, true);
    const auto thinned = PD::derive(longer, {}, {PauseRule{}, ActivityType::hiking});
    // A steady slope lies within 0.5 m of one line: only its ends are left.
    ASSERT_LT(thinned.trimmedProfile.size(), 100u);
    EXPECT_EQ(thinned.trimmedProfile.front().distanceFromStart, 0.0);
    EXPECT_NEAR(thinned.trimmedProfile.back().distanceFromStart, 5.0 * 20000, 0.5);
}

TEST(ProfileThinning, WithoutAltitudesFortyFiveThousandPointsAreSampledEveryThirdPlusTheLast)
{
    ElevationProfile profile;
    for (int i = 0; i < 45000; ++i) {
        ElevationProfilePoint p;
        p.distanceFromStart = static_cast<double>(i);
        profile.push_back(p);
    }
    const auto sampled = PD::downsample(profile, 20000);
    ASSERT_EQ(sampled.size(), 15001u);
    EXPECT_EQ(sampled[1].distanceFromStart, 3.0);
    EXPECT_EQ(sampled[14999].distanceFromStart, 44997.0);
    EXPECT_EQ(sampled.back().distanceFromStart, 44999.0);

    // The last point is not repeated when the last sampled one lies at its distance.
    profile.back().distanceFromStart = 44997.0;
    EXPECT_EQ(PD::downsample(profile, 20000).size(), 15000u);
    // At the limit nothing is dropped.
    profile.resize(20000);
    EXPECT_EQ(PD::downsample(profile, 20000).size(), 20000u);

    const auto derived = PD::derive(straightTrack(45000, false), {}, {PauseRule{}, ActivityType::running});
    EXPECT_FALSE(derived.hasAltitude);
    EXPECT_EQ(derived.trimmedProfile.size(), 15001u);
    EXPECT_TRUE(derived.hasSpeed);
}

TEST(ProfileAltitudeSummary, SmoothedGainAndLossIgnoreStepsUnderThreeMetres)
{
    struct Case {
        std::vector<double> altitudes;
        double lowest, highest, gain, loss;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{250}, 250, 250, 0, 0},
        // s = 0, 2, 3.6, 4.88: the reference moves once, at 3.6.
        {{0, 10, 10, 10}, 0, 10, 3.6, 0},
        // Oscillations of 2 m never reach the dead band.
        {{100, 102, 100, 102, 100, 102}, 100, 102, 0, 0},
        // s = 10, 8, 6.4: a fall of 3.6 counts as loss.
        {{10, 0, 0}, 0, 10, 0, 3.6},
    };
    for (const auto& c : cases) {
        std::vector<P> points;
        for (std::size_t i = 0; i < c.altitudes.size(); ++i)
            points.push_back(P(10.0 * static_cast<double>(i), c.altitudes[i]));
        const auto s = PD::altitudeSummary(profileOf(points));
        EXPECT_DOUBLE_EQ(s.lowest, c.lowest);
        EXPECT_DOUBLE_EQ(s.highest, c.highest);
        EXPECT_NEAR(s.gain, c.gain, 1e-9);
        EXPECT_NEAR(s.loss, c.loss, 1e-9);
    }
    // A slow drift counts once it is 3 m from the reference.
    std::vector<P> drift;
    for (int i = 0; i < 200; ++i)
        drift.push_back(P(10.0 * i, 100 + 0.1 * i));
    EXPECT_GT(PD::altitudeSummary(profileOf(drift)).gain, 15.0);
}

TEST(ProfileAltitudeSummary, AStoredValueWinsOverTheComputedOneAndZeroIsAValue)
{
    // A climb then a descent: the profile's own climb and descent are both well above 0.
    Track track;
    for (int i = 0; i < 50; ++i)
        track.push_back(pointAt(20.0 * i, 100.0 + 4 * i, 1.7e9 + 10 * i));
    for (int i = 50; i < 80; ++i)
        track.push_back(pointAt(20.0 * i, 296.0 - 4 * (i - 50), 1.7e9 + 10 * i));
    const auto own = PD::derive(track, {}, {PauseRule{}, ActivityType::hiking});
    ASSERT_GT(own.dPlus, 100);
    ASSERT_GT(own.dMinus, 50);
    struct Case {
        std::optional<double> gain, loss;
        double dPlus, dMinus;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, own.dPlus, own.dMinus}, // no figures: the profile's own
        {0, 0, 0, 0},                                        // a device that counted no climb: 0, as the tiles
        {1234, 56, 1234, 56},
        {0, std::nullopt, 0, own.dMinus},
    };
    for (const Case& c : cases) {
        const auto shown = PD::besideFigures(own, {.gain = c.gain, .loss = c.loss});
        EXPECT_EQ(shown.dPlus, c.dPlus) << c.gain.value_or(-1);
        EXPECT_EQ(shown.dMinus, c.dMinus) << c.loss.value_or(-1);
        EXPECT_EQ(shown.altMin, own.altMin);
    }
}

TEST(ProfileSpeeds, StepsOutsideZeroToSixHundredSecondsRepeatThePreviousSpeed)
{
    // Raw m/s per step: 10, 10 (dt 0), 10 (dt 601), 1 (dt 600, bound included), 5, then one
    // point without a time.
    const auto profile = profileOf({{0, 0, 0, 0.0},
                                    {10, 0, 0, 1.0},
                                    {20, 0, 0, 1.0},
                                    {30, 0, 0, 602.0},
                                    {630, 0, 0, 1202.0},
                                    {635, 0, 0, 1203.0},
                                    {700, 0, 0, std::nullopt}});
    const std::vector<double> raw{10, 10, 10, 10, 1, 5, 5};
    const auto speeds = PD::speedSeries(profile, ActivityType::running);
    ASSERT_EQ(speeds.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::size_t lo = i >= 2 ? i - 2 : 0, hi = std::min<std::size_t>(raw.size() - 1, i + 2);
        double sum = 0;
        for (std::size_t j = lo; j <= hi; ++j)
            sum += raw[j];
        EXPECT_NEAR(speeds[i], sum / static_cast<double>(hi - lo + 1) * 3.6, 1e-9) << i;
    }
    const auto knots = PD::speedSeries(profile, ActivityType::sailing);
    EXPECT_NEAR(knots[3], speeds[3] / 1.852, 1e-9);
    EXPECT_TRUE(PD::speedSeries({}, ActivityType::running).empty());
    EXPECT_EQ(PD::speedSeries(profileOf({{0, 0, 0, 0.0}}), ActivityType::running), std::vector<double>{0.0});
}

TEST(ProfileSpeeds, ASpikeInsideAPauseDoesNotRaiseTheMaximum)
{
    // Walking at 1 m/s, a 10-minute stop with a GPS jump of 15 m in it, walking again.
    Track track;
    double t = 1.7e9, north = 0;
    for (int i = 0; i < 60; ++i)
        track.push_back(pointAt(north += 1, 100.0, t += 1));
    for (int i = 0; i < 300; ++i)
        track.push_back(pointAt(north + (i == 150 ? 15 : 0), 100.0, t += 2));
    for (int i = 0; i < 60; ++i)
        track.push_back(pointAt(north += 1, 100.0, t += 1));
    const auto withPause = PD::derive(track, {}, {PauseRule{5, 40}, ActivityType::hiking});
    ASSERT_FALSE(withPause.pausedRanges.empty());
    EXPECT_GT(withPause.pausedTime, 500);
    EXPECT_NEAR(withPause.maxSpeedDisplay, 3.6, 0.8);
    // With a longer threshold there is no pause, and the jump still makes no
    // top speed: no maximum holds over a stretch that goes nowhere.
    const auto noPause = PD::derive(track, {}, {PauseRule{30, 40}, ActivityType::hiking});
    EXPECT_TRUE(noPause.pausedRanges.empty());
    EXPECT_NEAR(noPause.maxSpeedDisplay, 3.6, 0.8);
    EXPECT_GT(withPause.avgSpeedDisplay, 0);
}

TEST(ProfileSpeeds, ATrackWithoutTimesHasNoSpeed)
{
    Track track;
    for (int i = 0; i < 10; ++i)
        track.push_back(pointAt(10.0 * i, 100.0 + i));
    const auto d = PD::derive(track, {}, {PauseRule{}, ActivityType::hiking});
    EXPECT_FALSE(d.hasSpeed);
    EXPECT_EQ(d.maxSpeedDisplay, 0);
    EXPECT_EQ(d.avgSpeedDisplay, 0);
}

// The screen's time chart over an hour between two parts of one morning: the
// hour is off its axis and not shaded as pause; in one part it is both.
TEST(ProfileDerivation, TheTimeBetweenPartsIsNeitherOnTheTimeAxisNorAPause)
{
    const double morning = 19 * 86400 + 8 * 3600;
    // 100 m a minute, then the hour standing where the first part ended.
    Track track;
    const double metres[] = {0, 100, 200, 200, 300, 400};
    const double seconds[] = {0, 60, 120, 3720, 3780, 3840};
    for (std::size_t i = 0; i < 6; ++i)
        track.push_back(pointAt(metres[i], 100.0, morning + seconds[i]));
    const std::vector<std::size_t> parts{3};
    const auto parted = PD::derive(track, parts, {PauseRule{}, ActivityType::hiking});
    EXPECT_TRUE(parted.pausedRanges.empty());
    ASSERT_EQ(parted.partGaps.size(), 1u);
    const auto chart = ProfileChartBuilder::build(parted.trimmedProfile, ProfileMetric::altitude, ProfileMode::time,
                                                  ActivityType::hiking, parted.pausedRanges, {}, parted.partGaps);
    EXPECT_DOUBLE_EQ(chart.xDomainHi, 4);
    for (const auto& [key, color] : chart.styleScale)
        EXPECT_NE(color, ProfileColors::gray) << key;

    const auto whole = PD::derive(track, {}, {PauseRule{}, ActivityType::hiking});
    EXPECT_EQ(whole.pausedRanges.size(), 1u);
    const auto oneLine = ProfileChartBuilder::build(whole.trimmedProfile, ProfileMetric::altitude, ProfileMode::time,
                                                    ActivityType::hiking, whole.pausedRanges);
    EXPECT_DOUBLE_EQ(oneLine.xDomainHi, 64);
}

// A climb, a stop and a descent shown beside stored figures that count less
// moving time (steps the profile cannot tell apart): the phases and the slope
// classes share the stored moving time out, each keeping its share, and the
// pause is what the stored duration leaves; without a stored moving time the
// profile's own times stay.
TEST(ProfileDerivation, BesideTheStoredFiguresThePhasesAndSlopeClassesAddUpToTheStoredMovingTime)
{
    Track track;
    double north = 0, t = 1.7e9;
    for (int i = 0; i < 60; ++i)
        track.push_back(pointAt(north += 10, 100.0 + i, t += 10));
    for (int i = 0; i < 40; ++i)
        track.push_back(pointAt(north, 160.0, t += 20));
    for (int i = 0; i < 60; ++i)
        track.push_back(pointAt(north += 10, 160.0 - i, t += 10));
    const auto own = PD::derive(track, {}, {PauseRule{}, ActivityType::hiking});
    ASSERT_GT(own.phases.ascent, 0);
    ASSERT_GT(own.phases.descent, 0);
    ASSERT_GT(own.pausedTime, 0);
    EXPECT_EQ(PD::besideFigures(own, {}), own);

    const double moving = 0.8 * own.movingTime;
    const double duration = own.movingTime + own.pausedTime + 100;
    const auto shown = PD::besideFigures(own, {std::nullopt, std::nullopt, moving, duration});
    EXPECT_DOUBLE_EQ(shown.movingTime, moving);
    EXPECT_NEAR(shown.phases.ascent + shown.phases.descent + shown.phases.flat, moving, 1e-9);
    EXPECT_NEAR(shown.phases.ascent / moving, own.phases.ascent / own.movingTime, 1e-9);
    EXPECT_DOUBLE_EQ(shown.pausedTime, duration - moving);
    double classes = 0, ownClasses = 0;
    for (const auto& [category, seconds] : shown.slopeTimes)
        classes += seconds;
    for (const auto& [category, seconds] : own.slopeTimes)
        ownClasses += seconds;
    EXPECT_NEAR(classes, ownClasses * 0.8, 1e-6);
    EXPECT_EQ(shown.trimmedProfile, own.trimmedProfile);
}
