#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace EPB = corvel::ElevationProfileBuilder;

namespace {

ElevationProfilePoint sample(double distance, double slope, std::optional<double> time,
                             std::optional<double> north = 0.0)
{
    ElevationProfilePoint p;
    p.distanceFromStart = distance;
    p.slope = slope;
    if (time)
        p.timestamp = dateFromSeconds(*time);
    if (north) {
        p.latitude = baseLatitude + metresToLatitude(*north);
        p.longitude = baseLongitude;
    }
    return p;
}

void expectFiniteProfile(const ElevationProfile& profile)
{
    for (const auto& p : profile) {
        ASSERT_TRUE(std::isfinite(p.distanceFromStart));
        ASSERT_TRUE(std::isfinite(p.altitude));
        ASSERT_TRUE(std::isfinite(p.slope));
    }
}

} // namespace

TEST(ElevationProfile, FewerThanTwoAltitudesGiveNoProfileButEveryPointProfile)
{
    const Track track{pointAt(0, 100.0, 0), pointAt(10, {}, 5), pointAt(20, {}, 10)};
    EXPECT_TRUE(EPB::build(track).empty());
    const auto all = EPB::buildAllPoints(track);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].altitude, 100.0);
    EXPECT_EQ(all[1].altitude, 0.0);
    for (const auto& p : all)
        EXPECT_EQ(p.slope, 0.0);
    EXPECT_NEAR(all[2].distanceFromStart, 20, 1e-6);
    EXPECT_TRUE(EPB::buildAllPoints({pointAt(0)}).empty());
    EXPECT_TRUE(EPB::build({}).empty());
}

TEST(ElevationProfile, TwoAltitudesAreNotSmoothedAndShareOneSlope)
{
    const auto profile = EPB::build({pointAt(0, 100.0, 0, 120.0), pointAt(50, 104.0, 10)});
    ASSERT_EQ(profile.size(), 2u);
    const double d = profile[1].distanceFromStart;
    EXPECT_EQ(profile[0].altitude, 100.0);
    EXPECT_EQ(profile[1].altitude, 104.0);
    EXPECT_DOUBLE_EQ(profile[0].slope, 4 / d * 100);
    EXPECT_DOUBLE_EQ(profile[1].slope, profile[0].slope);
    EXPECT_EQ(profile[0].heartRate, 120.0);
    EXPECT_EQ(profile[1].timestamp, dateFromSeconds(10));

    // A profile 1 m long or less is flat everywhere.
    const auto tiny = EPB::build({pointAt(0, 100.0), pointAt(0.5, 130.0), pointAt(0.9, 90.0)});
    ASSERT_EQ(tiny.size(), 3u);
    for (const auto& p : tiny)
        EXPECT_EQ(p.slope, 0.0);
}

// North 1 km and back, altitudes at the two ends and one stop only: the
// profile's axis is the track's own metres (those of the figures, the maps
// and a selected stretch), not the straight lines between altitudes, which
// would make it 0 m long; the step into a part that is a break adds nothing.
TEST(TrackDistances, StartAtZeroAndAddTheHaversineOfEachStep)
{
    EXPECT_TRUE(EPB::trackDistances({}).empty());
    Track track(5);
    const double latitudes[] = {45, 45.001, 45.001, 45.004, 45.0045};
    for (std::size_t i = 0; i < track.size(); ++i) {
        track[i].latitude = latitudes[i];
        track[i].longitude = 6;
    }
    const std::vector<double> along = EPB::trackDistances(track);
    ASSERT_EQ(along.size(), track.size());
    EXPECT_EQ(along[0], 0);
    EXPECT_NEAR(along[1], 111.19, 0.01);
    EXPECT_EQ(along[2], along[1]) << "a point at the same place adds nothing";
    double sum = 0;
    for (std::size_t i = 1; i < track.size(); ++i) {
        sum += GeoMath::haversineDistance(track[i - 1], track[i]);
        EXPECT_NEAR(along[i], sum, 1e-6) << i;
    }
}

TEST(ElevationProfile, TheAxisCountsThePointsBetweenAltitudes)
{
    Track track;
    for (int i = 0; i <= 10; ++i)
        track.push_back(pointAt(100.0 * i, i == 0 ? std::optional<double>(100) : std::nullopt, 60.0 * i));
    for (int i = 9; i >= 0; --i)
        track.push_back(pointAt(100.0 * i, i == 5 ? std::optional<double>(130) : std::nullopt, 600 + 60.0 * (10 - i)));
    track.back().altitude = 105;
    const auto profile = EPB::build(track);
    ASSERT_EQ(profile.size(), 3u);
    const std::vector<double> along = EPB::trackDistances(track);
    EXPECT_NEAR(along.back(), 2000, 1);
    EXPECT_EQ(profile[0].distanceFromStart, 0);
    EXPECT_EQ(profile[1].distanceFromStart, along[15]);
    EXPECT_EQ(profile[2].distanceFromStart, along.back());
    // The slope over the ground covered between the altitudes around it.
    EXPECT_NEAR(profile[1].slope, (105.0 - 100.0) / 2000 * 100, 1e-6);

    // The same in two parts, the second an hour later and 5 km away: the axis leaves that step out.
    Track parted = track;
    for (std::size_t i = 11; i < parted.size(); ++i) {
        parted[i].latitude += metresToLatitude(5000);
        parted[i].timestamp = dateFromSeconds(secondsSince1970(*parted[i].timestamp) + 3600);
    }
    const std::vector<std::size_t> parts{11};
    const auto partedProfile = EPB::build(parted, parts);
    ASSERT_EQ(partedProfile.size(), 3u);
    EXPECT_EQ(partedProfile.back().distanceFromStart, EPB::trackDistances(parted, parts).back());
    EXPECT_NEAR(partedProfile.back().distanceFromStart, 1900, 1);
}

TEST(ElevationProfile, SmoothingWindowAndSlopeReachIncludeTheirBounds)
{
    const std::vector<double> d{0, 15, 30, 45};
    const std::vector<double> a{0, 15, 30, 100};
    const auto s = EPB::smoothAltitudes(a, d);
    EXPECT_DOUBLE_EQ(s[0], 7.5);
    EXPECT_DOUBLE_EQ(s[1], 15);
    EXPECT_DOUBLE_EQ(s[2], (15 + 30 + 100) / 3.0);
    EXPECT_DOUBLE_EQ(s[3], 65);
    EXPECT_EQ(EPB::smoothAltitudes(std::vector<double>{1, 9}, std::vector<double>{0, 1}),
              (std::vector<double>{1, 9}));

    const std::vector<double> dr{0, 75, 150};
    const std::vector<double> sr{0, 7.5, 30};
    EXPECT_DOUBLE_EQ(EPB::slopeAt(0, dr, sr), 10);
    EXPECT_DOUBLE_EQ(EPB::slopeAt(1, dr, sr), 20);
    EXPECT_DOUBLE_EQ(EPB::slopeAt(2, dr, sr), 30);
    // No point 75 m away: the reach falls back to the ends.
    EXPECT_DOUBLE_EQ(EPB::slopeAt(1, std::vector<double>{0, 10, 20}, std::vector<double>{0, 1, 4}), 20);
}

TEST(ElevationProfile, MatchesTheDirectFormOnRandomTracks)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        // Small jitter piles many points into one window when standing still.
        const Track track = randomTrack(rng, 50 + 20 * static_cast<std::size_t>(round), round % 2 ? 0.5 : 6.0);
        const auto fast = EPB::build(track);
        const auto plain = plainProfile(track);
        ASSERT_EQ(fast.size(), plain.size());
        for (std::size_t k = 0; k < fast.size(); ++k) {
            ASSERT_EQ(fast[k].distanceFromStart, plain[k].distanceFromStart);
            ASSERT_NEAR(fast[k].altitude, plain[k].altitude, 1e-9);
            ASSERT_NEAR(fast[k].slope, plain[k].slope, 1e-9);
            ASSERT_EQ(fast[k].timestamp, plain[k].timestamp);
            ASSERT_EQ(fast[k].latitude, plain[k].latitude);
        }
        const auto slopes = EPB::slopes(track);
        ASSERT_EQ(slopes.size(), fast.size());
        for (std::size_t k = 0; k < fast.size(); ++k)
            ASSERT_EQ(slopes[k], fast[k].slope);
        expectFiniteProfile(fast);
        expectFiniteProfile(EPB::buildAllPoints(track));
    }
}

TEST(PauseMask, GapRuleMarksOneLongSlowStep)
{
    const ElevationProfile slow{sample(0, 0, 0, 0.0), sample(20, 0, 600, 20.0), sample(40, 0, 605, 40.0)};
    EXPECT_EQ(EPB::pauseMask(slow, 300, 5), (std::vector<bool>{true, false}));
    const ElevationProfile fast{sample(0, 0, 0, 0.0), sample(400, 0, 600, 400.0), sample(420, 0, 605, 420.0)};
    EXPECT_EQ(EPB::pauseMask(fast, 300, 5), (std::vector<bool>{false, false}));

    // Exactly the minimum duration and exactly 0.5 m/s both still mark the step.
    const ElevationProfile edge{sample(0, 0, 0, 0.0), sample(100, 0, 0, 100.0)};
    const double d = *EPB::pointDistance(edge, 0, 1);
    ElevationProfile atEdge = edge;
    atEdge[1].timestamp = dateFromSeconds(2 * d);
    EXPECT_EQ(EPB::pauseMask(atEdge, 2 * d, 5), (std::vector<bool>{true}));
    atEdge[1].timestamp = dateFromSeconds(2 * d - 1e-6);
    EXPECT_EQ(EPB::pauseMask(atEdge, 2 * d - 1e-6, 5), (std::vector<bool>{false}));

    // Without a time or a position the gap rule cannot apply.
    ElevationProfile untimed = slow;
    untimed[1].timestamp.reset();
    EXPECT_EQ(EPB::pauseMask(untimed, 300, 5), (std::vector<bool>{false, false}));
    ElevationProfile unplaced = slow;
    unplaced[0].latitude.reset();
    EXPECT_EQ(EPB::pauseMask(unplaced, 300, 5), (std::vector<bool>{false, false}));
    EXPECT_TRUE(EPB::pauseMask({sample(0, 0, 0)}, 300, 5).empty());
}

TEST(PauseMask, StayRuleMarksTheStayButNotTheStepThatLeaves)
{
    ElevationProfile p;
    for (int k = 0; k < 7; ++k)
        p.push_back(sample(0, 0, 60.0 * k, 3.0 * (k % 2)));  // jitter 3 m around a spot for 6 minutes
    p.push_back(sample(100, 0, 370, 100.0));
    p.push_back(sample(110, 0, 372, 110.0));
    EXPECT_EQ(EPB::pauseMask(p, 300, 10),
              (std::vector<bool>{true, true, true, true, true, true, false, false}));
    // The stay is measured from its first point, and the radius is inclusive.
    const double reach = *EPB::pointDistance(p, 0, 1);
    EXPECT_EQ(EPB::pauseMask(p, 300, reach)[0], true);
    EXPECT_EQ(EPB::pauseMask(p, 300, reach * 0.999)[0], false);
    // Too short a stay marks nothing.
    EXPECT_EQ(EPB::pauseMask(p, 361, 10), std::vector<bool>(8, false));

    const auto intervals = EPB::pauseIntervals(p, 300, 10);
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0], (PauseInterval{dateFromSeconds(0), dateFromSeconds(360)}));
    // A stay whose last point has no time does not qualify; the one held up
    // to the last timed point, read from it backwards, does.
    ElevationProfile open = p;
    open[6].timestamp.reset();
    EXPECT_EQ(EPB::pauseIntervals(open, 300, 10), (std::vector<PauseInterval>{{dateFromSeconds(0), dateFromSeconds(300)}}));
    open[5].timestamp.reset();
    EXPECT_TRUE(EPB::pauseIntervals(open, 300, 10).empty());
}

TEST(PauseMask, MatchesTheDirectFormOnRandomTracks)
{
    std::mt19937 rng(11);
    const double settings[][2] = {{300, 20}, {60, 5}, {120, 10}, {0, 15}, {30, 8.5}};
    for (int round = 0; round < 60; ++round) {
        const Track track = randomTrack(rng, 100 + 10 * static_cast<std::size_t>(round), round % 3 == 0 ? 0.0 : 9.0);
        const auto profile = EPB::buildAllPoints(track);
        for (const auto& s : settings)
            ASSERT_EQ(EPB::pauseMask(profile, s[0], s[1]), plainPauseMask(profile, s[0], s[1]))
                << "round " << round << " T " << s[0] << " R " << s[1];
        // A radius that is a distance of the track itself, to the last bit, and a hair either side of it.
        if (const auto reach = EPB::pointDistance(profile, 0, 3))
            for (const double r : {*reach, std::nextafter(*reach, 0.0), std::nextafter(*reach, 1e9)})
                ASSERT_EQ(EPB::pauseMask(profile, 30, r), plainPauseMask(profile, 30, r)) << "round " << round;
    }
    // A long stationary stretch without any time, then one with backward times.
    Track still;
    for (int k = 0; k < 3000; ++k)
        still.push_back(pointAt(0.001 * (k % 7), {}, k < 1500 ? std::nullopt : std::optional<double>(1e9 - k)));
    still.push_back(pointAt(500, {}, 1e9));
    const auto profile = EPB::buildAllPoints(still);
    EXPECT_EQ(EPB::pauseMask(profile, 60, 20), plainPauseMask(profile, 60, 20));
}

TEST(ProfileDurations, FromAGivenMaskMatchTheirOwnPauseSearch)
{
    std::mt19937 rng(23);
    const SlopeScale scale = SlopeScale::standard();
    for (int round = 0; round < 30; ++round) {
        const Track track = randomTrack(rng, 50 + 20 * static_cast<std::size_t>(round), round % 3 == 0 ? 0.0 : 9.0);
        const auto built = EPB::build(track);
        const auto profile = built.empty() ? EPB::buildAllPoints(track) : built;
        const auto mask = EPB::pauseMask(profile, 60, 10);
        ASSERT_EQ(EPB::pauseIntervals(profile, mask), EPB::pauseIntervals(profile, 60, 10)) << "round " << round;
        ASSERT_EQ(EPB::phaseDurations(profile, mask, 1.0), EPB::phaseDurations(profile, 60, 10, 1.0))
            << "round " << round;
        ASSERT_EQ(EPB::timeBySlopeCategory(profile, scale, mask), EPB::timeBySlopeCategory(profile, scale, 60, 10))
            << "round " << round;
    }
    // A mask of another profile is not read past its end.
    const auto profile = EPB::buildAllPoints(randomTrack(rng, 40, 9.0));
    const std::vector<bool> shorter(10, true);
    EXPECT_TRUE(EPB::pauseIntervals(profile, shorter).empty());
    EXPECT_EQ(EPB::phaseDurations(profile, shorter, 1.0), PhaseDurations{});
    EXPECT_EQ(EPB::timeBySlopeCategory(profile, scale, shorter), SlopeCategoryTimes{});
}

// Points 2, 4 and 5 have no altitude, so the altitude profile holds points
// 0, 1, 3 and 6; a part opens at the profile's first point at or after the
// part's first, and the step into it counts in no phase.
TEST(ProfileDurations, TheStepIntoAPartCountsInNoPhase)
{
    // 2 km every 10 s: every step into a part is a jump, none ground covered.
    const Track track{pointAt(0, 100.0, 0),     pointAt(2000, 101.0, 10), pointAt(4000, {}, 20),
                      pointAt(6000, 103.0, 30), pointAt(8000, {}, 40),    pointAt(10000, {}, 50),
                      pointAt(12000, 106.0, 60)};
    const struct {
        std::vector<std::size_t> parts;
        std::vector<std::size_t> altitudes, everyPoint; ///< the profiles' part starts
        double altitudeSeconds, everyPointSeconds;      ///< in the phases
    } cases[] = {
        {{}, {}, {}, 60, 60},
        {{1}, {1}, {1}, 50, 50},
        {{2}, {2}, {2}, 40, 50},
        {{2, 3}, {2}, {2, 3}, 40, 40},
        {{4, 5}, {3}, {4, 5}, 30, 40},
        {{6}, {3}, {6}, 30, 50},
    };
    const auto seconds = [](const PhaseDurations& d) { return d.ascent + d.descent + d.flat + d.pause; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts.empty() ? 0 : c.parts.front());
        EXPECT_EQ(EPB::profilePartStarts(track, c.parts, false), c.altitudes);
        EXPECT_EQ(EPB::profilePartStarts(track, c.parts, true), c.everyPoint);
        const ElevationProfile altitudes = EPB::build(track, c.parts);
        const ElevationProfile every = EPB::buildAllPoints(track, c.parts);
        ASSERT_EQ(altitudes.size(), 4u);
        EXPECT_EQ(seconds(EPB::phaseDurations(altitudes, EPB::pauseMask(altitudes, 300, 5), 1.0, c.altitudes)),
                  c.altitudeSeconds);
        EXPECT_EQ(seconds(EPB::phaseDurations(every, EPB::pauseMask(every, 300, 5), 1.0, c.everyPoint)),
                  c.everyPointSeconds);
    }
    // One part: the phases as before, to the bit.
    const ElevationProfile altitudes = EPB::build(track);
    const auto mask = EPB::pauseMask(altitudes, 300, 5);
    EXPECT_EQ(EPB::phaseDurations(altitudes, mask, 1.0, EPB::profilePartStarts(track, {}, false)),
              EPB::phaseDurations(altitudes, mask, 1.0));
}

TEST(ProfileDurations, PhasesSlopeClassesAndMovingTime)
{
    // Slopes of the steps' first points: 2 (ascent), exactly 1 (flat), −1.5 (descent), 0.
    const ElevationProfile p{sample(0, 2, 0, 0.0),      sample(10, 1, 10, 10.0),  sample(20, -1.5, 20, 20.0),
                             sample(30, 0, 25, 30.0),   sample(30, 0, 1000, 30.0), sample(40, 5, {}, 40.0),
                             sample(50, 0, 1010, 50.0)};
    EXPECT_EQ(EPB::phaseDurations(p, 300, 5, 1.0), (PhaseDurations{10, 5, 10, 975}));
    EXPECT_EQ(EPB::phaseDurations({p[0]}, 300, 5, 1.0), PhaseDurations{});

    const auto byClass = EPB::timeBySlopeCategory(p, SlopeScale::standard(), 300, 5);
    EXPECT_EQ(byClass.pausedSeconds, 975);
    EXPECT_EQ(byClass.seconds, (std::map<SlopeCategory, double>{{SlopeCategory::gentle, 25}}));

    // Without pauses, gaps above 300 s count nowhere; 300 s still counts.
    ElevationProfile q = p;
    q[4].timestamp = dateFromSeconds(325);
    EXPECT_EQ(EPB::timeBySlopeCategoryIgnoringPauses(q, SlopeScale::standard()),
              (std::map<SlopeCategory, double>{{SlopeCategory::gentle, 325}}));

    // 10 m in 20 s is exactly 0.5 m/s: stopped.
    const ElevationProfile m{sample(0, 0, 0), sample(10, 0, 20), sample(30, 0, 30), sample(40, 0, 331),
                             sample(50, 0, 331), sample(60, 0, {})};
    EXPECT_EQ(EPB::movingAndStoppedTime(m), (MovingAndStoppedTime{10, 20}));
}

TEST(ProfileSimplify, DouglasPeuckerOnDistanceAndAltitude)
{
    auto at = [](double x, double y) {
        ElevationProfilePoint p;
        p.distanceFromStart = x;
        p.altitude = y;
        return p;
    };
    const ElevationProfile peak{at(0, 0), at(25, 5), at(50, 10), at(75, 5), at(100, 0)};
    EXPECT_EQ(EPB::simplify(peak, 5, 0), peak);
    EXPECT_EQ(EPB::simplifyIndices(peak, 9.99), (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(EPB::simplifyIndices(peak, 10), (std::vector<std::size_t>{0, 4}));  // strictly greater keeps
    EXPECT_EQ(EPB::simplify(peak, 2, 9.99).size(), 3u);

    ElevationProfile climb;
    for (int k = 0; k < 1000; ++k)
        climb.push_back(at(k * 10.0, k * 1.0));
    const auto thinned = EPB::simplify(climb, 100, 0.01);
    ASSERT_EQ(thinned.size(), 2u);
    EXPECT_EQ(thinned[1], climb.back());

    // A zero-length chord measures straight distances from its first point.
    const ElevationProfile loop{at(0, 0), at(0, 3), at(0, 0)};
    EXPECT_EQ(EPB::simplifyIndices(loop, 2), (std::vector<std::size_t>{0, 1, 2}));

    // A zig-zag of growing teeth splits one point at a time without a deep recursion.
    ElevationProfile teeth;
    for (int k = 0; k < 3000; ++k)
        teeth.push_back(at(k, (k % 2 ? 1.0 : -1.0) * k));
    EXPECT_EQ(EPB::simplifyIndices(teeth, 0.5).size(), teeth.size());
}

TEST(ProfilePointDistance, NeedsBothPositions)
{
    ElevationProfile p{sample(0, 0, {}, 0.0), sample(0, 0, {}, 100.0), sample(0, 0, {}, {})};
    EXPECT_NEAR(*EPB::pointDistance(p, 0, 1), 100, 1e-6);
    EXPECT_FALSE(EPB::pointDistance(p, 0, 2));
    EXPECT_FALSE(EPB::pointDistance(p, 0, 9));
}

TEST(SlopeScale, ClassesBoundsAndLabels)
{
    const SlopeScale standard = SlopeScale::standard();
    const std::pair<double, SlopeCategory> cases[] = {
        {0, SlopeCategory::gentle},       {3.99, SlopeCategory::gentle},   {-3.99, SlopeCategory::gentle},
        {4, SlopeCategory::moderate},     {-4, SlopeCategory::moderate},   {-4.01, SlopeCategory::descent},
        {8, SlopeCategory::steep},        {11.9, SlopeCategory::steep},    {12, SlopeCategory::veryStep},
        {45, SlopeCategory::veryStep},    {-30, SlopeCategory::descent},
    };
    for (const auto& [slope, expected] : cases)
        EXPECT_EQ(standard.category(slope), expected) << slope;

    EXPECT_EQ(standard.categories().size(), 5u);
    EXPECT_EQ(standard.label(SlopeCategory::gentle), "0\u20134 %");
    EXPECT_EQ(standard.label(SlopeCategory::moderate), "4\u20138 %");
    EXPECT_EQ(standard.label(SlopeCategory::steep), "8\u201312 %");
    EXPECT_EQ(standard.label(SlopeCategory::veryStep), "> 12 %");
    EXPECT_EQ(standard.label(SlopeCategory::descent), "Descente");

    const SlopeScale two{{5, 10}};
    EXPECT_EQ(two.categories(), (std::vector<SlopeCategory>{SlopeCategory::gentle, SlopeCategory::moderate,
                                                            SlopeCategory::steep, SlopeCategory::descent}));
    EXPECT_EQ(two.label(SlopeCategory::gentle), "0\u20135 %");
    EXPECT_EQ(two.label(SlopeCategory::moderate), "5\u201310 %");
    EXPECT_EQ(two.label(SlopeCategory::steep), "> 10 %");
    EXPECT_EQ(two.category(25), SlopeCategory::steep);
    EXPECT_EQ((SlopeScale{{7.5}}).label(SlopeCategory::gentle), "0\u20138 %");

    EXPECT_EQ(slopeScale(ActivityType::sailing), standard);
    EXPECT_EQ(slopeScale(ActivityType::cyclingMTB), standard);
    EXPECT_EQ(colorComponents(SlopeCategory::veryStep), (ColorComponents{1.0, 0.23, 0.19}));
    EXPECT_EQ(colorComponents(SlopeCategory::descent), (ColorComponents{0.0, 0.48, 1.0}));
}

TEST(ProfileChartSeconds, TheDaysBetweenPartsAreNoTimeOnTheAxis)
{
    const double day = 86400;
    const double morning = 19 * day + 8 * 3600; // 08:00 UTC
    struct Case {
        const char* name;
        std::vector<std::optional<double>> times;
        std::vector<double> seconds;
    };
    const std::vector<Case> cases = {
        {"one outing, an untimed sample keeping the time before it",
         {morning, morning + 60, std::nullopt, morning + 120}, {0, 60, 60, 120}},
        {"a pause within the day is time", {morning, morning + 60, morning + 3660}, {0, 60, 3660}},
        // The time of day decides nothing: only the gaps between parts are left out.
        {"three days in one part: the nights are time",
         {morning, morning + 3600, morning + day, morning + day + 3600, morning + 2 * day, morning + 2 * day + 3600},
         {0, 3600, day, day + 3600, 2 * day, 2 * day + 3600}},
        {"a time going back adds nothing", {morning, morning + 60, morning + 30, morning + 90}, {0, 60, 60, 90}},
        {"no two times apart", {morning, morning, std::nullopt}, {}},
        {"untimed", {std::nullopt, std::nullopt}, {}},
    };
    for (const Case& c : cases) {
        ElevationProfile profile;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            profile.push_back(sample(10.0 * static_cast<double>(i), 0, c.times[i]));
        EXPECT_EQ(EPB::chartSeconds(profile), c.seconds) << c.name;
    }
}

// An hour between two parts of one morning: the recorder was off, so the time
// axis leaves it out, also on a profile thinned from the one it was found on,
// and no time chart shades it as pause though the gap rule finds one there.
TEST(ProfileChartSeconds, TheTimeBetweenPartsIsNoTimeOnTheAxisNorAPause)
{
    const double morning = 19 * 86400 + 8 * 3600;
    ElevationProfile profile;
    for (const double t : {0.0, 60.0, 120.0, 3720.0, 3780.0, 3840.0})
        profile.push_back(sample(10.0 * static_cast<double>(profile.size()), 0, morning + t,
                                 100.0 * static_cast<double>(profile.size())));
    profile[3].latitude = profile[2].latitude;
    const std::vector<std::size_t> parts{3};
    const std::vector<PauseInterval> gaps = EPB::partGaps(profile, parts);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0], (PauseInterval{*profile[2].timestamp, *profile[3].timestamp}));
    EXPECT_EQ(EPB::chartSeconds(profile, gaps), (std::vector<double>{0, 60, 120, 120, 180, 240}));
    EXPECT_EQ(EPB::chartSeconds(profile, std::span<const PauseInterval>{}), EPB::chartSeconds(profile));
    const ElevationProfile thinned{profile[0], profile[1], profile[4], profile[5]};
    EXPECT_EQ(EPB::chartSeconds(thinned, gaps), (std::vector<double>{0, 60, 180, 240}));

    const std::vector<bool> mask = EPB::pauseMask(profile, 300, 40);
    ASSERT_EQ(mask, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(EPB::chartPauseMask(mask, parts), std::vector<bool>(5, false));
    EXPECT_EQ(EPB::chartPauseMask(mask, {}), mask);
    EXPECT_TRUE(EPB::pauseIntervals(profile, EPB::chartPauseMask(mask, parts)).empty());
}

// The phases shown beside an activity's figures share its stored moving time
// out in their own proportions, the pause what its duration leaves.
TEST(ElevationProfilePhases, ThePhasesOfTheFiguresAddUpToTheirMovingTime)
{
    const PhaseDurations measured{3000, 1500, 3000, 600}; // 2 h 05 of phases
    const PhaseDurations shown = ElevationProfileBuilder::phasesOfFigures(measured, 5940, 7000); // 1 h 39 moving
    EXPECT_DOUBLE_EQ(shown.ascent + shown.descent + shown.flat, 5940);
    EXPECT_NEAR(shown.ascent, 5940 * 0.4, 1e-9);
    EXPECT_NEAR(shown.descent, 5940 * 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(shown.pause, 1060);
    // No phase measured: nothing to share out; a duration under the moving time: no pause.
    EXPECT_EQ(ElevationProfileBuilder::phasesOfFigures({}, 100, 50), PhaseDurations{});
}
