/*
 * Checks the texts and figures that statistics screens display, from single formatted values up to
 * complete sets for a selection or for several years. Small helpers build activities with chosen
 * dates and amounts, and the expected strings follow from those by hand. The lower-level functions
 * for labels, buckets, records and ticks are tested directly. The two compute functions are then
 * run on whole lists to show that these pieces fit together and follow the chosen metric.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/StatisticsFigures.h"

using namespace corvel;
namespace SF = corvel::StatisticsFigures;

namespace {

// Uses one duration for the end date, the elapsed time and the moving time, so totals agree
// whichever is read. Speeds and slopes are not set here, and tests that need them assign them
// afterwards.
ActivitySummary summaryOf(Date start, ActivityType type, double distance, double gain = 0, double duration = 0)
{
    ActivitySummary a;
    a.id = Uuid::random();
    a.title = "Sortie " + std::to_string(static_cast<long long>(distance));
    a.activityType = type;
    a.startDate = start;
    a.endDate = start + std::chrono::duration<double>(duration);
    a.distance = distance;
    a.elevationGain = gain;
    a.duration = duration;
    a.movingDuration = duration;
    return a;
}

// Noon by default, which falls on the same date in UTC and in Paris, so a test meets a day
// boundary only when it names an hour.
Date day(int y, int m, int d, int h = 12, int min = 0) { return UtcCalendar::date(y, m, d, h, min); }

} // namespace

TEST(StatisticsTexts, DistancesDurationsElevationsSlopesAndSpeeds)
{
    struct Case {
        std::string got;
        std::string expected;
    };
    // Below 1000 m a distance is cut to whole metres, 999.9 giving 999, so it cannot read "1000
    // m". Elevation rounds halves up, 1234.5 to 1235, where rounding to even would give 1234.
    // Durations drop the seconds: 45600 s is 12 h and 2400 s, shown as 12h 40m. The count line
    // treats zero as singular, as French does.
    const Case cases[] = {
        {SF::formatDistance(999.9), "999 m"},
        {SF::formatDistance(1000), "1.0 km"},
        {SF::formatDistance(0), "0 m"},
        {SF::formatDistance(12345), "12.3 km"},
        {SF::formatDuration(59), "0m"},
        {SF::formatDuration(3599), "59m"},
        {SF::formatDuration(3600), "1h 00m"},
        {SF::formatDuration(3661), "1h 01m"},
        {SF::formatDuration(45600), "12h 40m"},
        {SF::formatElevation(1234.5), "1235 m"},
        {SF::formatElevation(1234.4), "1234 m"},
        {SF::formatSlope(12.2), "12 %"},
        {SF::formatSpeed(1.25), "4.5 km/h"},
        {SF::selectionCountLine(1, true), "1 sortie sélectionnée"},
        {SF::selectionCountLine(1, false), "1 sortie affichée"},
        {SF::selectionCountLine(0, false), "0 sortie affichée"},
        {SF::selectionCountLine(2, true), "2 sorties sélectionnées"},
        {std::string(label(StatsMetric::elevationGain)), "Dénivelé +"},
        {std::string(title(StatisticsMode::annual)), "Bilan annuel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(StatisticsTexts, DateRangesPrintOneDateForOneDay)
{
    struct Case {
        Date first;
        Date last;
        std::string expected;
    };
    // One date is printed if the two instants share a day either in UTC or in the display zone. In
    // the last row 23:30 UTC is already 4 March in Paris, yet the shared UTC day decides and the
    // first date is shown.
    const Case cases[] = {
        {day(2024, 3, 3, 8), day(2024, 3, 3, 18), "3 mars 2024"},
        {day(2023, 12, 31, 10), day(2024, 1, 1, 10), "31 déc. 2023 → 1 janv. 2024"},
        // Two UTC days, one Paris day (00:30 and 22:00 on 3 March): one date, not "3 mars 2024 → 3 mars 2024".
        {day(2024, 3, 2, 23, 30), day(2024, 3, 3, 21), "3 mars 2024"},
        // One UTC day printed over two Paris days: the UTC test holds.
        {day(2024, 3, 3, 10), day(2024, 3, 3, 23, 30), "3 mars 2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SF::formatDateRange(c.first, c.last, "Europe/Paris"), c.expected);
}

TEST(StatisticsTexts, MonthNamesLabelsAndCells)
{
    // June and July share their first three letters in French, so they need distinct short forms.
    EXPECT_EQ(SF::monthShortName(6), "jui");
    EXPECT_EQ(SF::monthShortName(7), "jul");
    EXPECT_EQ(SF::monthShortName(2), "fév");
    EXPECT_FALSE(SF::monthShortName(0));
    EXPECT_FALSE(SF::monthShortName(13));
    EXPECT_EQ(SF::monthStartLabel(1), "jan");
    // The argument is a day of a 365-day year: 31 + 28 + 1 = 60 is 1 March and 335 is 1 December.
    // Other days have no label, and that includes 61, which is 1 March in a leap year.
    EXPECT_EQ(SF::monthStartLabel(60), "mar");
    EXPECT_EQ(SF::monthStartLabel(335), "déc");
    EXPECT_FALSE(SF::monthStartLabel(61));

    MonthBreakdown month;
    month.totalDistance = 400;
    month.totalElevationGain = 1234.5;
    month.totalDuration = 3661;
    month.activityCount = 2;
    // Keeps the totals and clears the count, to show that the count alone decides whether a cell
    // is blank. A month with activities but little distance still prints "0", as the 400 m row
    // does.
    MonthBreakdown none = month;
    none.activityCount = 0;
    struct Case {
        const MonthBreakdown* month;
        StatsMetric metric;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {&month, StatsMetric::distance, "0"},
        {&month, StatsMetric::elevationGain, "1235"},
        {&month, StatsMetric::duration, "1h 01m"},
        {&month, StatsMetric::count, "2"},
        {&none, StatsMetric::distance, std::nullopt},
        {nullptr, StatsMetric::count, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SF::monthCellText(c.month, c.metric), c.expected);
}

TEST(StatisticsSelection, HistogramBucketsLeaveEmptyOnesOut)
{
    const Date d = day(2024, 5, 1);
    struct Case {
        std::vector<double> distances;
        StatsMetric metric;
        std::vector<SF::HistogramBucket> expected;
    };
    // Distance buckets are 10 km wide and include their lower edge, so 9999 m falls in the first
    // and 10000 m in the second. The last number is the bucket's position counted with the empty
    // ones, so 25 km keeps position 2 although 10–20 is left out. The count metric is spread over
    // distance buckets too.
    const Case cases[] = {
        {{10000, 9999}, StatsMetric::distance, {{"0–10", 1, 0}, {"10–20", 1, 1}}},
        {{5000, 25000}, StatsMetric::count, {{"0–10", 1, 0}, {"20–30", 1, 2}}},
    };
    for (const auto& c : cases) {
        std::vector<ActivitySummary> list;
        for (double m : c.distances)
            list.push_back(summaryOf(d, ActivityType::hiking, m));
        EXPECT_EQ(SF::histogram(list, c.metric), c.expected);
    }
    // Listed from high to low to show that buckets come out in ascending order. Climb uses steps
    // of 250 m, so 260 m is bucket 1, and time uses hours, so 7300 s is bucket 2.
    const std::vector<ActivitySummary> climbs{summaryOf(d, ActivityType::hiking, 0, 260, 7300),
                                              summaryOf(d, ActivityType::hiking, 0, 10, 100)};
    EXPECT_EQ(SF::histogram(climbs, StatsMetric::elevationGain),
              (std::vector<SF::HistogramBucket>{{"0–250", 1, 0}, {"250–500", 1, 1}}));
    EXPECT_EQ(SF::histogram(climbs, StatsMetric::duration),
              (std::vector<SF::HistogramBucket>{{"0–1h", 1, 0}, {"2–3h", 1, 2}}));
}

TEST(StatisticsSelection, RecordsGoToTheEarliestOfEqualsAndTheFiguresFollowTheMetric)
{
    // Ties on distance with the next activity, which started two days earlier. The record is
    // expected to go to this one, so the place in the list settles a tie, not the start date.
    auto first = summaryOf(day(2024, 5, 3), ActivityType::hiking, 20000, 800, 7200);
    auto second = summaryOf(day(2024, 5, 1), ActivityType::hiking, 20000, 900, 3600);
    auto third = summaryOf(day(2024, 5, 2), ActivityType::cyclingRoad, 5000, 100, 600);
    first.maxSlope = 12.4;
    second.maxSlope = 12.4;
    third.maxSlope = 30;
    // Speeds are in metres per second: 2 * 3.6 gives the 7.2 km/h expected below.
    first.avgSpeed = 2;
    second.avgSpeed = 1.25;
    third.avgSpeed = 1;
    const std::vector<ActivitySummary> list{first, second, third};
    const auto records = SF::records(list);
    // Stops the test here if the count is off, since the loop indexes all four entries.
    ASSERT_EQ(records.size(), 4u);
    struct Case {
        std::string label;
        Uuid id;
        std::string value;
    };
    const Case expected[] = {{"Plus longue", first.id, "20.0 km"},
                             {"Plus de dénivelé", second.id, "900 m"},
                             {"Plus raide", third.id, "30 %"},
                             {"Plus rapide (moy.)", first.id, "7.2 km/h"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].label, expected[i].label);
        EXPECT_EQ(records[i].activityId, expected[i].id) << expected[i].label;
        EXPECT_EQ(records[i].value, expected[i].value);
    }

    // A run stored by an earlier build as 180 km in 4 s (162,198 km/h) holds no record.
    auto impossible = summaryOf(day(2024, 5, 4), ActivityType::running, 180'220, 0, 4);
    // Its 180 km would beat the 20 km record, so the speed has to bar the activity from every
    // record and not just from the fastest one.
    impossible.avgSpeed = impossible.maxSpeed = 180'220 / 4.0;
    std::vector<ActivitySummary> withImpossible = list;
    withImpossible.push_back(impossible);
    const auto sound = SF::records(withImpossible);
    ASSERT_EQ(sound.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sound[i].activityId, expected[i].id) << expected[i].label;
    // When no activity is left to hold a record, the list is empty instead of holding blank
    // entries.
    EXPECT_TRUE(SF::records({impossible}).empty());

    // Totals follow from the three activities: 20 + 20 + 5 is 45 km, and 7200 + 3600 + 600 s is
    // 11400 s, or 3h 10m. With the count metric the distribution is still titled by distance,
    // matching its buckets.
    const auto f = SF::SelectionFigures::compute(list, true, StatsMetric::count, "Europe/Paris");
    EXPECT_EQ(f.countLine, "3 sorties sélectionnées");
    EXPECT_EQ(f.dateRange, "1 mai 2024 → 3 mai 2024");
    EXPECT_EQ(f.tiles[0], (SF::LabelledValue{"Distance", "45.0 km"}));
    EXPECT_EQ(f.tiles[2], (SF::LabelledValue{"Temps mvt", "3h 10m"}));
    EXPECT_EQ(f.secondary[3], (SF::LabelledValue{"Pente max", "30 %"}));
    EXPECT_EQ(f.distributionTitle, "Répartition — Distance");
    ASSERT_EQ(f.breakdown.size(), 2u);
    EXPECT_EQ(f.breakdown[0], (SF::BreakdownEntry{ActivityType::hiking, 2, "2"}));
    // The curve climbs by one per activity, in start order.
    ASSERT_EQ(f.cumulative.size(), 3u);
    // The list begins with the activity of 3 May, but the curve must start with that of 1 May. The
    // compute step therefore cannot rely on its input being sorted by date.
    EXPECT_EQ(f.cumulative[0].date, second.startDate);
    EXPECT_EQ(f.cumulative[2].value, 3);

    const auto one = SF::SelectionFigures::compute({third}, false, StatsMetric::distance);
    EXPECT_EQ(one.countLine, "1 sortie affichée");
    EXPECT_EQ(one.breakdown.size(), 1u);
    EXPECT_EQ(one.histogram.size(), 1u);
    EXPECT_EQ(one.cumulative.size(), 1u);
    // No activities sets the empty flag, which callers can test before using the other figures.
    EXPECT_TRUE(SF::SelectionFigures::compute({}, false, StatsMetric::distance).empty);
}

TEST(StatisticsSelection, BreakdownTiesComeInNameOrder)
{
    const Date d = day(2024, 5, 1);
    // All three types have a count of one, and the list is not in name order, so a stable sort by
    // count alone would fail the check below.
    const std::vector<ActivitySummary> list{summaryOf(d, ActivityType::running, 1), summaryOf(d, ActivityType::hiking, 1),
                                            summaryOf(d, ActivityType::cyclingRoad, 1)};
    const auto entries = SF::breakdownEntries(SelectionStats::of(list), StatsMetric::count);
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(displayName(entries[i - 1].type), displayName(entries[i].type));
}

TEST(StatisticsAnnual, ComparisonLabels)
{
    struct Case {
        std::optional<double> change;
        std::optional<SF::ComparisonLabel> expected;
    };
    // Changes are fractions and the year passed is the current one, so the label names the year
    // before. A drop of 0.3 % rounds to zero and is shown as a gain, avoiding "-0 %". Infinity, as
    // from dividing by an empty year, gives no label.
    const Case cases[] = {
        {-0.003, SF::ComparisonLabel{"+0 % vs 2025", true}},
        {0.25, SF::ComparisonLabel{"+25 % vs 2025", true}},
        {-0.25, SF::ComparisonLabel{"-25 % vs 2025", false}},
        {std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SF::comparisonLabel(c.change, 2026), c.expected);

    StatsResult prev, cur;
    prev.activityCount = 4;
    cur.activityCount = 3;
    cur.totalDistance = 5000;
    const auto cards = SF::currentYearCards(cur, prev, 2026);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].value, "5.0 km");
    EXPECT_FALSE(cards[0].comparison);  // no distance the year before
    // Three activities after four is 3 / 4 - 1, or -25 %. The arguments go current year first, and
    // swapping them would turn this into a gain.
    EXPECT_EQ(cards[3].comparison, (SF::ComparisonLabel{"-25 % vs 2025", false}));
    EXPECT_FALSE(SF::currentYearCards(cur, StatsResult{}, 2026)[3].comparison);
}

TEST(StatisticsAnnual, CurvesRowsAndTitlesOverSeveralYears)
{
    const Date now = day(2024, 3, 10);  // a leap year, day 70
    // The 2021 activity starts at 23:30 UTC on 31 December, already 2022 in Paris, and is expected
    // under 2021. No activity falls in 2022, so that year must be left out of the lists, not shown
    // empty.
    const std::vector<ActivitySummary> list{
        summaryOf(day(2024, 1, 5), ActivityType::hiking, 12000, 500, 3600),
        summaryOf(day(2024, 3, 1), ActivityType::hiking, 400, 10, 60),
        summaryOf(day(2023, 6, 20), ActivityType::cyclingRoad, 40000, 300, 7200),
        summaryOf(day(2021, 12, 31, 23, 30), ActivityType::hiking, 8000, 200, 1800),
    };
    EXPECT_EQ(SF::years(list), (std::vector<int>{2024, 2023, 2021}));
    const auto f = SF::AnnualFigures::compute(list, StatsMetric::distance, now);
    EXPECT_EQ(f.currentYearTitle, "Année en cours — 2024");
    EXPECT_EQ(f.cumulativeTitle, "Cumul par année — Distance");
    EXPECT_EQ(f.tableTitle, "Tableau croisé — Distance (km) par mois");
    ASSERT_EQ(f.curves.size(), 3u);
    // Curves run from the oldest year to the newest, while the table rows and the list of years
    // run the other way, so one index means different years in each.
    EXPECT_EQ(f.curves[0].year, 2021);
    EXPECT_EQ(f.curves[0].points.size(), 365u);
    EXPECT_EQ(f.curves[0].points.back().cumulativeValue, 8000);
    EXPECT_EQ(f.curves[1].points.size(), 365u);
    EXPECT_EQ(f.curves[2].points.size(), 70u);  // the current year stops today
    EXPECT_EQ(f.curves[2].points.back().cumulativeValue, 12400);
    // A past year has a point for each of its days even without activities, and 366 of them in a
    // leap year.
    EXPECT_EQ(SF::yearlyCumulativePoints(list, 2020, StatsMetric::count, now).size(), 366u);
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[0].year, 2024);
    // Cells are indexed by month minus one and hold whole kilometres. February has no activity and
    // stays blank, unlike March, whose 400 m prints as 0. The total is rounded from the sum of
    // 12400 m.
    EXPECT_EQ(f.rows[0].cells[0], "12");
    EXPECT_EQ(f.rows[0].cells[2], "0");  // 400 m
    EXPECT_FALSE(f.rows[0].cells[1]);
    EXPECT_EQ(f.rows[0].total, "12");
    EXPECT_EQ(f.rows[2].cells[11], "8");
    // 12.4 km against 40 km is 0.31 - 1, or -69 %. The 2023 ride took place in June, after the
    // current day of the year, so the comparison is with the whole former year.
    EXPECT_EQ(f.cards[0].comparison, (SF::ComparisonLabel{"-69 % vs 2023", false}));
    // The current year has hiking alone, so the second type shows that the breakdown covers all
    // years.
    ASSERT_EQ(f.breakdown.size(), 2u);

    struct Case {
        StatsMetric metric;
        std::string title;
        std::optional<std::string> january;
        std::string total;
    };
    // Totals come from the raw sums: 500 + 10 m of climb, and 3600 + 60 s printed as 1h 01m.
    const Case cases[] = {
        {StatsMetric::elevationGain, "Tableau croisé — Dénivelé + (m) par mois", "500", "510"},
        {StatsMetric::duration, "Tableau croisé — Temps par mois", "1h 00m", "1h 01m"},
        {StatsMetric::count, "Tableau croisé — Sorties par mois", "1", "2"},
    };
    for (const auto& c : cases) {
        const auto g = SF::AnnualFigures::compute(list, c.metric, now);
        EXPECT_EQ(g.tableTitle, c.title);
        EXPECT_EQ(g.rows[0].cells[0], c.january);
        EXPECT_EQ(g.rows[0].total, c.total);
    }
    EXPECT_TRUE(SF::AnnualFigures::compute({}, StatsMetric::distance, now).empty);
}

TEST(StatisticsAxes, DateTicksFallOnMonthStartsAtAStepThatFits)
{
    // 1 January lies before the range, which leaves the five month starts from February to June,
    // within the limit of six.
    const auto ticks = SF::dateTicks(day(2024, 1, 15), day(2024, 6, 20), 6);
    std::vector<std::string> labels;
    for (const auto& t : ticks)
        labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"fév 2024", "mar 2024", "avr 2024", "mai 2024", "jui 2024"}));
    // One tick for each January from 2011 to 2024 would make 14, over the limit of 8, so the step
    // has to widen. Every second year from 2012 gives 7.
    const auto years = SF::dateTicks(day(2010, 3, 1), day(2024, 6, 1), 8);
    ASSERT_FALSE(years.empty());
    EXPECT_LE(years.size(), 8u);
    EXPECT_EQ(years.front().label, "2012");
    // A range of no length gives no ticks, even though this one lies on a month start.
    EXPECT_TRUE(SF::dateTicks(day(2024, 1, 1), day(2024, 1, 1), 5).empty());
}
