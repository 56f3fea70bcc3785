/*
 * Compares the French texts around a profile chart, from legend and summary to axis and hover
 * texts, with exact strings. The profile, chart and sample structures are filled by hand, often
 * with values on a rounding edge, so no chart is built here. The activity chooses the units, while
 * mode and metric choose which entries appear.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Profile/ProfileTexts.h"

using namespace corvel;
namespace PT = corvel::ProfileTexts;

TEST(ProfileTexts, LegendDurations)
{
    // Anything under one second, negative or not a number becomes a dash. Fractions are cut, so
    // 59.9 stays 59s. From one hour on the seconds are dropped: 3659 is 1h 00m, and 36065 is 10h
    // 01m.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.5, "—"},           {0, "—"},           {-3, "—"},         {std::nan(""), "—"},
                 {1, "1s"},            {59.9, "59s"},      {60, "1m 00s"},     {3599, "59m 59s"},
                 {3600, "1h 00m"},     {3659, "1h 00m"},   {36000 + 65, "10h 01m"}};
    for (const auto& c : cases)
        EXPECT_EQ(PT::legendDuration(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(PT::legendShare(1, 3), "33 %");
    EXPECT_EQ(PT::legendShare(1, 8), "13 %");  // 12.5 rounds away from zero
}

TEST(ProfileTexts, SummaryNumbersUseAFullStopUnderAFrenchLocale)
{
    DerivedProfile p;
    p.altMin = 2.5;
    p.altMax = 1234.4;
    p.dPlus = 812;
    p.dMinus = -0.5;
    p.avgSpeedDisplay = 9.66;
    p.maxSpeedDisplay = 12.04;
    ProfileChartData chart;
    chart.totalKm = 1.5;
    const auto alt = PT::summaryCells(p, chart, ProfileMetric::altitude, ActivityType::hiking);
    const std::vector<SummaryCell> expectedAlt{
        {"Distance", "1.50 km"}, {"Alt min", "3 m"}, {"Alt max", "1234 m"}, {"D+", "812 m"}, {"D\u2212", "-1 m"}};
    EXPECT_EQ(alt, expectedAlt);
    // Only the unit changes with sailing. The 1.5 is printed as it stands, so the distance and
    // speeds must arrive already converted.
    const auto sail = PT::summaryCells(p, chart, ProfileMetric::speed, ActivityType::sailing);
    const std::vector<SummaryCell> expectedSail{
        {"Distance", "1.50 NM"}, {"Vitesse moy du profil", "9.7 nœuds"}, {"Vitesse max du profil", "12.0 nœuds"}};
    EXPECT_EQ(sail, expectedSail);
    EXPECT_EQ(PT::yAxisLabel(ProfileMetric::speed, ActivityType::sailing), "Vitesse (nœuds)");
    EXPECT_EQ(PT::yAxisLabel(ProfileMetric::speed, ActivityType::running), "Vitesse (km/h)");
    EXPECT_EQ(PT::yAxisLabel(ProfileMetric::altitude, ActivityType::running), "Altitude (m)");
    // The range cuts its decimals, 98.9 to 98, unlike the hover row below, which rounds 141.6 to
    // 142.
    EXPECT_EQ(PT::heartRateRange(98.9, 171.2), "98\u2013171 bpm");
}

TEST(ProfileTexts, LegendEntriesFollowTheMode)
{
    DerivedProfile p;
    p.movingTime = 3000;
    p.pausedTime = 600;
    p.slopeTimes = {{SlopeCategory::moderate, 120}, {SlopeCategory::descent, 60}};
    const auto time = PT::legendEntries(p, ProfileMode::time, ActivityType::hiking);
    ASSERT_EQ(time.size(), 2u);
    EXPECT_EQ(time[0].label, "En mouvement");
    EXPECT_EQ(time[1].time, 600);
    // By distance all five slope classes are listed in a fixed order, even those without a
    // recorded time, which show 0. By time there are just the moving and paused totals.
    const auto distance = PT::legendEntries(p, ProfileMode::distance, ActivityType::hiking);
    std::vector<std::string> labels;
    for (const auto& e : distance)
        labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"0–4 %", "4–8 %", "8–12 %", "> 12 %", "Descente < \u22124 %"}));
    EXPECT_EQ(distance[0].time, 0);
    EXPECT_EQ(distance[1].time, 120);
    EXPECT_EQ(PT::speedLegend(ActivityType::hiking).size(), 5u);
}

TEST(ProfileTexts, HoverTitlesAndRows)
{
    SlopeHoverSample s;
    s.distanceKm = 12.345;
    s.altitude = 1523.5;
    s.slope = -0.4;
    s.speed = 9.66;
    s.hr = 141.6;
    s.clock = dateFromSeconds(1.7e9);
    s.moving = false;
    // The 59.9 seconds are cut, not rounded, so the title stays below the hour.
    s.elapsed = 59 * 60 + 59.9;
    EXPECT_EQ(PT::hoverTitle(s, ProfileMode::distance, ActivityType::hiking), "12.35 km");
    EXPECT_EQ(PT::hoverTitle(s, ProfileMode::distance, ActivityType::sailing), "12.35 NM");
    EXPECT_EQ(PT::hoverTitle(s, ProfileMode::time, ActivityType::hiking), "59m 59s");
    s.elapsed = 3600 + 5 * 60 + 3;
    EXPECT_EQ(PT::hoverTitle(s, ProfileMode::time, ActivityType::hiking), "1h 05m 03s");
    s.elapsed.reset();
    EXPECT_EQ(PT::hoverTitle(s, ProfileMode::time, ActivityType::hiking), "");

    const auto distanceRows = PT::hoverRows(s, ProfileMetric::altitude, ProfileMode::distance, ActivityType::hiking);
    ASSERT_EQ(distanceRows.size(), 2u);  // never Heure, FC or État by distance
    EXPECT_EQ(distanceRows[0].value, "1524 m");
    EXPECT_EQ(distanceRows[1].label, "Pente");
    // -0.4 rounds to zero but keeps its sign. Its colour is still gentle, because descent starts
    // below -4 %.
    EXPECT_EQ(distanceRows[1].value, "-0 %");
    EXPECT_EQ(distanceRows[1].color, colorComponents(SlopeCategory::gentle));

    const auto timeRows = PT::hoverRows(s, ProfileMetric::speed, ProfileMode::time, ActivityType::sailing);
    ASSERT_EQ(timeRows.size(), 4u);
    EXPECT_EQ(timeRows[0].value, "9.7 nœuds");
    EXPECT_EQ(timeRows[1].label, "Heure");
    // Only the length is checked, not the digits of the hour.
    EXPECT_EQ(timeRows[1].value.size(), 8u);
    EXPECT_EQ(timeRows[2].value, "142 bpm");
    EXPECT_EQ(timeRows[3].value, "Pause");
    EXPECT_EQ(timeRows[3].color, ProfileColors::gray);
}
