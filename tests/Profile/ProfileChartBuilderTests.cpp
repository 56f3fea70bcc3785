/*
 * Checks how an elevation profile becomes chart data: coloured area runs, axis domains, line and
 * hover samples, pauses and the heart-rate overlay. Most tests write a few points with profileOf,
 * pass them to the builder and compare its fields with numbers worked out by hand. The hover tests
 * instead fill samples directly and call the rules that map a pointer or a selection back to
 * indices and metres. The route chart and the altitude chart have separate entry points but must
 * agree on areas and colours, so a change to the runs has to hold for both.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Profile/ProfileChartBuilder.h"
#include "CorvelCore/Profile/SlopeProfileData.h"
#include "ProfileTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace PCB = corvel::ProfileChartBuilder;
namespace Rules = corvel::SlopeProfileChartRules;

namespace {

// Translates the points of one run into positions in `xs`, in the order of the area. The match is
// by exact equality, so the x values must be representable without rounding. An x not found gives
// xs.size(), which then fails the comparison.
std::vector<std::int64_t> areaIndices(const std::vector<SlopeAreaPoint>& area, const std::string& key,
                                      const std::vector<double>& xs)
{
    std::vector<std::int64_t> indices;
    for (const auto& a : area)
        if (a.runKey == key)
            indices.push_back(std::find(xs.begin(), xs.end(), a.x) - xs.begin());
    return indices;
}

} // namespace

TEST(ProfileRuns, ClassesAABBAGiveTwoRunsSharingTheBoundaryPoint)
{
    // Slopes: gentle, gentle, very steep, very steep, gentle.
    const auto profile = profileOf({{0, 100, 1}, {1000, 101, 1}, {2000, 300, 20}, {3000, 500, 20}, {4000, 500, 1}});
    const std::vector<double> xs{0, 1, 2, 3, 4};

    const auto route = SlopeProfileData::build(profile, SlopeScale::standard());
    ASSERT_EQ(route.styleScale.size(), 2u);
    // A segment takes the class of the point it starts from. Segments 0–1 and 1–2 are gentle, 2–3
    // and 3–4 very steep, so point 2 closes one run and opens the next. The last point is gentle
    // again but starts no segment, hence no third run. Three points in each run make the six
    // below.
    EXPECT_EQ(areaIndices(route.area, "00000", xs), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(areaIndices(route.area, "00001", xs), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(route.styleScale.at("00000"), colorComponents(SlopeCategory::gentle));
    EXPECT_EQ(route.styleScale.at("00001"), colorComponents(SlopeCategory::veryStep));
    ASSERT_EQ(route.area.size(), 6u);
    // Ids count through the whole area: the second copy of the shared point is entry 3 and gets
    // its own id.
    EXPECT_EQ(route.area[3].id, 3);

    const auto tab = PCB::build(profile, ProfileMetric::altitude, ProfileMode::distance, ActivityType::hiking, {});
    EXPECT_EQ(tab.areaPoints, route.area);
    EXPECT_EQ(tab.styleScale, route.styleScale);
    EXPECT_EQ(tab.xAxisLabel, "Distance (km)");
    EXPECT_EQ(tab.totalKm, 4.0);
    EXPECT_EQ(tab.xDomainHi, 4.0);
}

TEST(ProfileRuns, TwoPointsOfDifferentClassesMakeOneRunInTheFirstColour)
{
    // There is a single segment, coloured by its first point, a descent. The gentle class of the
    // end point appears nowhere.
    const auto d = SlopeProfileData::build(profileOf({{0, 100, -20}, {1000, 101, 1}}), SlopeScale::standard());
    ASSERT_EQ(d.styleScale.size(), 1u);
    EXPECT_EQ(d.styleScale.at("00000"), colorComponents(SlopeCategory::descent));
    EXPECT_EQ(d.area.size(), 2u);
    // Zero or one point: nothing at all.
    const auto one = SlopeProfileData::build(profileOf({{0, 100}}), SlopeScale::standard());
    EXPECT_TRUE(one.area.empty() && one.hover.empty());
    EXPECT_EQ(one.xDomainHi, 0);
    EXPECT_EQ(one.altMax, 0);
    EXPECT_TRUE(PCB::build(profileOf({{0, 100}}), ProfileMetric::altitude, ProfileMode::distance,
                           ActivityType::hiking, {})
                    .hoverSamples.empty());
}

TEST(ProfileRuns, ASecondRunOfTheSameClassGetsANewKeyAndThe100000thRunFiveDigits)
{
    // Padding to five digits makes the keys sort as text in run order up to 99999. Longer numbers
    // are kept whole, not cut.
    EXPECT_EQ(PCB::runKey(0), "00000");
    EXPECT_EQ(PCB::runKey(42), "00042");
    EXPECT_EQ(PCB::runKey(123456), "123456");
    // Five points make four segments whose classes alternate. Only two classes occur, yet each
    // segment is a run with its own key.
    const auto d = SlopeProfileData::build(
        profileOf({{0, 1, 1}, {1, 1, 20}, {2, 1, 1}, {3, 1, 20}, {4, 1, 1}}), SlopeScale::standard());
    EXPECT_EQ(d.styleScale.size(), 4u);
}

TEST(ProfileDomains, AltitudeMarginIsTheLargerOfTenMetresAndEightPercent)
{
    struct Case {
        std::vector<double> altitudes;
        double lo, hi;
    };
    const Case cases[] = {
        {{100, 150, 200}, 100, 210},      // 8 % of 100 is below 10
        {{1000, 1500, 2000}, 1000, 2080}, // 8 % of 1,000
        {{0, 0, 120, 80}, 80, 130},       // the lowest positive altitude
        {{-20, -5, 0}, -20, 10},          // none above 0: the lowest
    };
    for (const auto& c : cases) {
        std::vector<P> points;
        // Spaced 100 m apart with the default slope, so only the altitudes vary between the cases.
        for (std::size_t i = 0; i < c.altitudes.size(); ++i)
            points.push_back(P(100.0 * static_cast<double>(i), c.altitudes[i]));
        const auto d = PCB::build(profileOf(points), ProfileMetric::altitude, ProfileMode::distance,
                                  ActivityType::hiking, {});
        EXPECT_DOUBLE_EQ(d.yDomainLo, c.lo);
        EXPECT_DOUBLE_EQ(d.yDomainHi, c.hi);
    }
    // The route data reports the plain extremes without the margin, but it passes over altitudes
    // of 0 in the same way: the minimum is 80.
    const auto route = SlopeProfileData::build(profileOf({{0, 0}, {1, 0}, {2, 120}, {3, 80}}), SlopeScale::standard());
    EXPECT_EQ(route.altMin, 80);
    EXPECT_EQ(route.altMax, 120);
}

TEST(ProfileDomains, SpeedTopIsElevenTenthsOfTheMaximumAndTheTopIsRaisedToLoPlusOne)
{
    // Each step is 10 m in 1 s, that is 10 m/s or 36 km/h, so the axis ends at 39.6.
    const auto profile = profileOf({{0, 0, 0, 0.0}, {10, 0, 0, 1.0}, {20, 0, 0, 2.0}, {30, 0, 0, 3.0}});
    const auto d = PCB::build(profile, ProfileMetric::speed, ProfileMode::distance, ActivityType::running, {});
    EXPECT_EQ(d.yDomainLo, 0);
    EXPECT_NEAR(d.yDomainHi, 1.1 * 36, 1e-9);
    EXPECT_EQ(d.xAxisLabel, "Distance (km)");

    ProfileChartData flat;
    flat.yDomainLo = 50;
    flat.yDomainHi = 50.5;
    // The axis keeps a height of at least 1: 50.5 is raised to 51, while 80 is already far enough
    // and stays.
    EXPECT_EQ(PCB::yDomain(flat), (ClosedRange{50, 51}));
    flat.yDomainHi = 80;
    EXPECT_EQ(PCB::yDomain(flat), (ClosedRange{50, 80}));
}

TEST(ProfileTimeAxis, MinutesBelowNinetyMinutesElseHours)
{
    // The duration picks both the unit and the divisor. 5340 / 60 is 89 and 5399 s still counts in
    // minutes, but 5400 s, the bound itself, is shown in hours: 5400 / 3600 = 1.5.
    const struct {
        double duration;
        const char* label;
        double lastX;
    } cases[] = {{5340, "Temps (min)", 89}, {5399, "Temps (min)", 5399 / 60.0}, {5400, "Temps (h)", 1.5}};
    for (const auto& c : cases) {
        const auto profile = profileOf({{0, 100, 0, 0.0}, {500, 110, 0, std::nullopt}, {1000, 120, 0, c.duration}});
        const auto d = PCB::build(profile, ProfileMetric::altitude, ProfileMode::time, ActivityType::hiking, {});
        EXPECT_EQ(d.xAxisLabel, c.label);
        ASSERT_EQ(d.linePoints.size(), 3u);
        EXPECT_EQ(d.linePoints[1].x, 0);  // a point without a time takes the x before it
        EXPECT_DOUBLE_EQ(d.xDomainHi, c.lastX);
        EXPECT_FALSE(d.hoverSamples[1].elapsed);
        EXPECT_EQ(d.hoverSamples[2].elapsed, c.duration);
    }
    // No usable times: no series at all, which the panel shows as unavailable.
    const auto still = profileOf({{0, 100, 0, 10.0}, {500, 110, 0, 10.0}});
    // Both points carry the same time, so times are present but span nothing.
    EXPECT_TRUE(PCB::build(still, ProfileMetric::altitude, ProfileMode::time, ActivityType::hiking, {})
                    .areaPoints.empty());
}

TEST(ProfileTimeAxis, APauseIsOneGrayRunAndADropToZeroInSpeed)
{
    const auto profile = profileOf({{0, 100, 0, 0.0},
                                    {100, 100, 0, 60.0},
                                    {110, 100, 0, 120.0},
                                    {112, 100, 0, 700.0},
                                    {200, 100, 0, 760.0},
                                    {300, 100, 0, 820.0}});
    const std::vector<PauseInterval> pauses{{dateFromSeconds(120), dateFromSeconds(700)}};
    const auto alt = PCB::build(profile, ProfileMetric::altitude, ProfileMode::time, ActivityType::hiking, pauses);
    // The five segments form three runs: two before the pause, the one from 120 s to 700 s, and
    // two after it. The second green run has its own key.
    ASSERT_EQ(alt.styleScale.size(), 3u);
    EXPECT_EQ(alt.styleScale.at("00000"), ProfileColors::green);
    EXPECT_EQ(alt.styleScale.at("00001"), ProfileColors::gray);
    EXPECT_EQ(alt.styleScale.at("00002"), ProfileColors::green);
    // The interval includes its start and excludes its end: the sample at 120 s is paused, the one
    // at 700 s moves again.
    EXPECT_EQ(alt.hoverSamples[2].moving, false);
    EXPECT_EQ(alt.hoverSamples[3].moving, true);

    const auto speed = PCB::build(profile, ProfileMetric::speed, ProfileMode::time, ActivityType::hiking, pauses);
    // The zeros are set because of the pause and do not come from the measured speeds: by
    // distance, point 3 of the same track stays above 0.
    EXPECT_EQ(speed.linePoints[2].y, 0);  // start of the paused segment
    EXPECT_EQ(speed.linePoints[3].y, 0);  // the point just after it
    EXPECT_GT(speed.linePoints[4].y, 0);
    // By distance the same track shows no pause.
    const auto byDistance = PCB::build(profile, ProfileMetric::speed, ProfileMode::distance, ActivityType::hiking, pauses);
    EXPECT_GT(byDistance.linePoints[3].y, 0);
    // This sample was marked as moving in the time chart; by distance the flag tests false.
    EXPECT_FALSE(byDistance.hoverSamples[3].moving);
    for (const auto& [key, color] : byDistance.styleScale)
        EXPECT_NE(color, ProfileColors::gray);
}

TEST(ProfileHeartRate, TicksEveryFortyTwentyOrTenBeats)
{
    // The step follows the range: 30 beats give ticks every 10, 45 and 80 every 20, 130 every 40.
    // Ticks are multiples of the step inside the range, both ends included, so 95 to 175 starts at
    // 100 and stops at 160.
    const struct {
        double lo, hi;
        std::vector<int> bpm;
    } cases[] = {
        {120, 165, {120, 140, 160}},
        {95, 175, {100, 120, 140, 160}},
        {60, 190, {80, 120, 160}},
        {100, 130, {100, 110, 120, 130}},
    };
    for (const auto& c : cases) {
        const auto profile = profileOf({{0, 100, 0, 0.0, c.lo},
                                        {100, 200, 0, 60.0, 0.0},
                                        {200, 150, 0, 120.0, (c.lo + c.hi) / 2},
                                        {300, 100, 0, 180.0, c.hi}});
        const auto d = PCB::build(profile, ProfileMetric::altitude, ProfileMode::time, ActivityType::cyclingRoad, {});
        EXPECT_EQ(d.hrMin, c.lo);
        EXPECT_EQ(d.hrMax, c.hi);
        ASSERT_EQ(d.hrLine.size(), 3u);  // the dropout of 0 is left out
        EXPECT_DOUBLE_EQ(d.hrLine.front().plotY, d.yDomainLo);
        EXPECT_DOUBLE_EQ(d.hrLine.back().plotY, d.yDomainHi);
        // Ids count the points that were kept: this one is point 2 of the profile but entry 1 of
        // the line.
        EXPECT_EQ(d.hrLine[1].id, 1);
        EXPECT_DOUBLE_EQ(*d.hoverSamples[3].hrPlotY, d.yDomainHi);
        const auto ticks = PCB::heartRateTicks(d, ProfileMode::time);
        std::vector<int> bpm;
        for (const auto& t : ticks)
            bpm.push_back(t.bpm);
        EXPECT_EQ(bpm, c.bpm);
        // Beats are mapped linearly onto the altitude axis. For 95 to 175, the tick at 100 sits 5
        // / 80 = 6.25 % of the way up.
        EXPECT_DOUBLE_EQ(ticks.front().y,
                         d.yDomainLo + (c.bpm.front() - c.lo) / (c.hi - c.lo) * (d.yDomainHi - d.yDomainLo));
        EXPECT_TRUE(PCB::showsHeartRate(d, ProfileMode::time));
        EXPECT_FALSE(PCB::showsHeartRate(d, ProfileMode::distance));
    }
    // All equal: no line, no ticks, range 0.
    const auto equal = PCB::build(profileOf({{0, 1, 0, 0.0, 140.0}, {100, 1, 0, 60.0, 140.0}}), ProfileMetric::altitude,
                                  ProfileMode::time, ActivityType::cyclingRoad, {});
    EXPECT_TRUE(equal.hrLine.empty());
    EXPECT_EQ(equal.hrMin, 0);
    EXPECT_EQ(equal.hrMax, 0);
    EXPECT_TRUE(PCB::heartRateTicks(equal, ProfileMode::time).empty());
    EXPECT_FALSE(equal.hoverSamples[0].hrPlotY);
}

TEST(ProfileHover, AHalfwayPointerPicksTheEarlierSample)
{
    std::vector<SlopeHoverSample> hover(4);
    for (std::size_t i = 0; i < 4; ++i)
        hover[i].x = static_cast<double>(i) * 2.0;
    // The samples lie at 0, 2, 4 and 6. Pointer 1 is as far from 0 as from 2 and stays with index
    // 0, while 1.01 moves on to index 1. Positions beyond either end go to the first or last
    // sample.
    const struct {
        double x;
        std::size_t index;
    } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {1.01, 1}, {3, 1}, {5.5, 3}, {6, 3}, {100, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Rules::nearestSample(hover, c.x), c.index) << c.x;
    // No samples give no index; a single one is picked however far away the pointer is.
    EXPECT_FALSE(Rules::nearestSample({}, 1));
    EXPECT_EQ(Rules::nearestSample({hover[2]}, 100), 0u);
}

TEST(ProfileHover, ARangeIsReportedInMetresSmallerFirstAndForSailingFromNauticalMiles)
{
    std::vector<SlopeHoverSample> hover(4);
    for (std::size_t i = 0; i < 4; ++i)
        hover[i].distanceKm = 0.5 * static_cast<double>(i);
    // The samples lie at 0, 0.5, 1 and 1.5 km, and the indices may come in either order. With 1852
    // m per unit, 0.5 and 1.5 become 926 and 2778.
    EXPECT_EQ(Rules::selectedRangeMetres(hover, 3, 1), (ClosedRange{500, 1500}));
    const auto sailing = Rules::selectedRangeMetres(hover, 1, 3, 1852);
    ASSERT_TRUE(sailing);
    EXPECT_DOUBLE_EQ(sailing->lo, 926);
    EXPECT_DOUBLE_EQ(sailing->hi, 2778);
    // A range needs two different indices, both within the four samples; otherwise there is none.
    EXPECT_FALSE(Rules::selectedRangeMetres(hover, 2, 2));
    EXPECT_FALSE(Rules::selectedRangeMetres(hover, 2, 9));
}

TEST(ProfileHover, TheNearestJunctionIsTheLowestAmongEquals)
{
    EXPECT_FALSE(Rules::nearestJunction({}, 3));
    // The result is the position in the list, not the junction's value. 3 is 2 away from both 1
    // and 5, so position 0 wins.
    EXPECT_EQ(Rules::nearestJunction({1, 5, 9}, 3), 0u);
    EXPECT_EQ(Rules::nearestJunction({1, 5, 9}, 7.5), 2u);
    EXPECT_EQ(Rules::nearestJunction({1, 5, 9}, 6), 1u);
}

TEST(ProfileSailing, DistancesAreInNauticalMiles)
{
    const auto profile = profileOf({{0, 1}, {1852, 1}, {2778, 1}});
    const auto d = PCB::build(profile, ProfileMetric::altitude, ProfileMode::distance, ActivityType::sailing, {});
    EXPECT_EQ(d.xAxisLabel, "Distance (NM)");
    // For sailing, the fields named after kilometres hold nautical miles: 2778 / 1852 = 1.5.
    EXPECT_DOUBLE_EQ(d.totalKm, 1.5);
    EXPECT_DOUBLE_EQ(d.hoverSamples[1].distanceKm, 1);
    EXPECT_DOUBLE_EQ(d.linePoints[2].x, 1.5);
}
