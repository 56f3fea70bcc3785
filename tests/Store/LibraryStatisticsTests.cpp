/*
 * Checks the figures computed from a list of activity summaries: totals by period, type and month,
 * cumulative curves over a year, and records for a selection. A generated library gives each test
 * known dates and values. Expected results are summed again from the plain year, month and day
 * kept beside each summary, with small calendar helpers, so they do not rest on the calendar code
 * under test. Single activities at the edges of a year or period cover what the regular library
 * cannot.
 */
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/SelectionStats.h"
#include "CorvelCore/Store/StatsAggregator.h"
#include "CorvelCore/Store/YearComparisonBuilder.h"

namespace corvel {
namespace {

// The end follows from start and duration, and the moving time is half the duration, a fixed ratio
// that the selection test relies on.
ActivitySummary activity(Date start, ActivityType type, double distance, double gain = 0, double duration = 0)
{
    ActivitySummary s;
    s.id = Uuid::random();
    s.activityType = type;
    s.startDate = start;
    s.endDate = addSeconds(start, duration);
    s.distance = distance;
    s.elevationGain = gain;
    s.duration = duration;
    s.movingDuration = duration / 2;
    return s;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 and 2100 are not. The curve
// test uses all three.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int monthLength(int y, int m)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : lengths[m - 1];
}
// Day of the year, counted from 1. For 1 March 2024 it is 1 + 31 + 29 = 61.
int ordinal(int y, int m, int d)
{
    int n = d;
    for (int i = 1; i < m; ++i)
        n += monthLength(y, i);
    return n;
}

// A library of 2019 to 2025 (two leap years): in every month, activities on
// the 1st, the 15th and the last day, of three types in turn.
struct Library {
    // The calendar date a summary was made from. entries and summaries are filled together, so the
    // same index means the same activity in both.
    struct Entry {
        int year, month, day;
    };
    std::vector<ActivitySummary> summaries;
    std::vector<Entry> entries;

    Library()
    {
        // Three days a month and three types in turn keep in step: the 1st is always road cycling,
        // the 15th hiking and the last day running. Each month thus has one activity of each type.
        const ActivityType types[] = {ActivityType::cyclingRoad, ActivityType::hiking, ActivityType::running};
        int i = 0;
        for (int y = 2019; y <= 2025; ++y)
            for (int m = 1; m <= 12; ++m)
                for (int d : {1, 15, monthLength(y, m)}) {
                    // Distances rise by 1000 with each activity, so a sum over the wrong ones
                    // shows. Gains cycle through 0 to 60 and durations through 0 to 600 seconds.
                    summaries.push_back(activity(UtcCalendar::date(y, m, d, 10, 30), types[i % 3], 1000.0 * (i + 1),
                                                 10.0 * (i % 7), 60.0 * (i % 11)));
                    entries.push_back({y, m, d});
                    ++i;
                }
    }
};

const ZonedCalendar utc = ZonedCalendar::utc();

TEST(LibraryStatistics, yearTotalsByTypeAndMonthOverSeveralYears)
{
    const Library library;
    // Seven years of 36 activities make 252.
    ASSERT_GT(library.summaries.size(), 250u);
    for (int year : {2020, 2023, 2024}) {
        const auto result = StatsAggregator::aggregate(library.summaries, {StatsPeriod::ofYear(year), std::nullopt}, utc);
        double distance = 0, gain = 0, duration = 0;
        std::map<int, double> monthDistance;
        std::map<ActivityType, int> typeCount;
        for (std::size_t i = 0; i < library.summaries.size(); ++i) {
            // Selects by the stored year, not by converting the start date, so an error in the
            // calendar code cannot cancel itself out.
            if (library.entries[i].year != year)
                continue;
            const auto& s = library.summaries[i];
            distance += s.distance;
            gain += s.elevationGain;
            duration += s.duration;
            monthDistance[library.entries[i].month] += s.distance;
            ++typeCount[s.activityType];
        }
        EXPECT_EQ(result.activityCount, 36) << year;
        EXPECT_DOUBLE_EQ(result.totalDistance, distance);
        EXPECT_DOUBLE_EQ(result.totalElevationGain, gain);
        EXPECT_DOUBLE_EQ(result.totalDuration, duration);
        // ASSERT ends the test here if the breakdown is absent, before it is dereferenced below.
        ASSERT_TRUE(result.byMonth);
        ASSERT_EQ(result.byMonth->size(), 12u);
        for (const auto& [month, breakdown] : *result.byMonth) {
            EXPECT_EQ(breakdown.month, month);
            EXPECT_EQ(breakdown.activityCount, 3);
            EXPECT_DOUBLE_EQ(breakdown.totalDistance, monthDistance[month]);
            double perType = 0;
            // A month's breakdown by type holds distances, not counts, so the three values must
            // add up to the month's distance.
            for (const auto& [type, d] : breakdown.byActivityType)
                perType += d;
            EXPECT_DOUBLE_EQ(perType, monthDistance[month]);
        }
        ASSERT_EQ(result.byActivityType.size(), 3u);
        for (const auto& [type, breakdown] : result.byActivityType)
            EXPECT_EQ(breakdown.activityCount, typeCount[type]);
    }
}

TEST(LibraryStatistics, typeFilterMonthAndCustomPeriods)
{
    const Library library;
    const auto hiking = StatsAggregator::aggregate(
        library.summaries, {StatsPeriod::ofYear(2024), std::set{ActivityType::hiking}}, utc);
    // One hike a month gives 12 in the year. Types filtered out do not appear with a zero; they
    // have no entry at all.
    EXPECT_EQ(hiking.activityCount, 12);
    EXPECT_EQ(hiking.byActivityType.size(), 1u);
    EXPECT_TRUE(hiking.byActivityType.contains(ActivityType::hiking));
    // An empty set of types means no filter, just like nullopt, and not "match nothing".
    const auto everyType = StatsAggregator::aggregate(
        library.summaries, {StatsPeriod::ofYear(2024), std::set<ActivityType>{}}, utc);
    EXPECT_EQ(everyType.activityCount, 36);

    const auto february = StatsAggregator::aggregate(library.summaries, {StatsPeriod::ofMonth(2024, 2), std::nullopt}, utc);
    EXPECT_EQ(february.activityCount, 3);
    // The breakdown by month is made for year periods only; month and custom periods leave it
    // unset.
    EXPECT_FALSE(february.byMonth);

    // Both ends of a custom period count: from 29 February 2020 to 1 March 2020 10:30.
    const auto custom = StatsAggregator::aggregate(
        library.summaries,
        {StatsPeriod::custom(UtcCalendar::date(2020, 2, 29, 10, 30), UtcCalendar::date(2020, 3, 1, 10, 30)), std::nullopt},
        utc);
    // The two activities lie exactly on the bounds, so leaving out either end would give 1.
    EXPECT_EQ(custom.activityCount, 2);
    EXPECT_FALSE(custom.byMonth);

    const auto nothing = StatsAggregator::aggregate(library.summaries, {StatsPeriod::ofYear(1990), std::nullopt}, utc);
    EXPECT_EQ(nothing.activityCount, 0);
    EXPECT_EQ(nothing.totalDistance, 0);
    EXPECT_TRUE(nothing.byActivityType.empty());
    // A year without activities still has a breakdown, but an empty one: months appear only when
    // something falls in them. This differs from StatsResult::empty(), where it is unset.
    ASSERT_TRUE(nothing.byMonth);
    EXPECT_TRUE(nothing.byMonth->empty());
    EXPECT_FALSE(StatsResult::empty().byMonth);
}

TEST(LibraryStatistics, twoActivitiesInOneMonthShareItsEntry)
{
    const std::vector<ActivitySummary> march{
        activity(UtcCalendar::date(2023, 3, 2), ActivityType::hiking, 5000),
        activity(UtcCalendar::date(2023, 3, 30), ActivityType::hiking, 7000),
    };
    const auto result = StatsAggregator::aggregate(march, {StatsPeriod::ofYear(2023), std::nullopt}, utc);
    ASSERT_EQ(result.byMonth->size(), 1u);
    // Keyed by month number from 1, so 3 is March. Both hikes add to one entry: 5000 + 7000 =
    // 12000.
    const auto& entry = result.byMonth->at(3);
    EXPECT_EQ(entry.month, 3);
    EXPECT_EQ(entry.activityCount, 2);
    EXPECT_EQ(entry.byActivityType.at(ActivityType::hiking), 12000);
}

TEST(LibraryStatistics, yearsAndMonthsAreThoseOfUtc)
{
    // 00:30 on 1 January 2025 at UTC+1 is 23:30 UTC on 31 December 2024.
    const std::vector<ActivitySummary> newYear{activity(UtcCalendar::date(2024, 12, 31, 23, 30), ActivityType::running, 10000)};
    const auto result = StatsAggregator::aggregate(newYear, {StatsPeriod::ofYear(2024), std::nullopt}, utc);
    EXPECT_EQ(result.activityCount, 1);
    EXPECT_TRUE(result.byMonth->contains(12));
    EXPECT_TRUE(StatsPeriod::ofMonth(2024, 12).contains(newYear[0].startDate, utc));
    EXPECT_FALSE(StatsPeriod::ofYear(2025).contains(newYear[0].startDate, utc));
    const auto curve = YearComparisonBuilder::build(newYear, 2024, StatsMetric::distance, utc);
    // The index is the day of the year minus one. In the leap year 2024, 364 is 30 December and
    // 365 is 31 December.
    EXPECT_EQ(curve[364].cumulativeValue, 0);
    EXPECT_EQ(curve[365].cumulativeValue, 10000);
}

TEST(LibraryStatistics, yearCurvesHaveOnePointPerDay)
{
    const Library library;
    // Includes years with no activity: their curves still have a point for each day and stay at 0.
    for (int year : {1900, 2000, 2023, 2024, 2100}) {
        const auto curve = YearComparisonBuilder::build(library.summaries, year, StatsMetric::count, utc);
        ASSERT_EQ(curve.size(), leap(year) ? 366u : 365u) << year;
        EXPECT_EQ(curve.front().dayOfYear, 1);
        EXPECT_EQ(curve.back().dayOfYear, static_cast<int>(curve.size()));
        EXPECT_EQ(curve.back().cumulativeValue, year >= 2019 && year <= 2025 ? 36 : 0) << year;
    }

    for (int year : {2020, 2023, 2024}) {
        for (const auto metric : allCases<StatsMetric>()) {
            const auto curve = YearComparisonBuilder::build(library.summaries, year, metric, utc);
            std::vector<double> expected(curve.size(), 0);
            for (std::size_t i = 0; i < library.summaries.size(); ++i) {
                const auto& e = library.entries[i];
                // Puts each value on its own day, with ordinal - 1 as the index. The loop below
                // turns these daily amounts into the running sum the curve must show.
                if (e.year == year)
                    expected[static_cast<std::size_t>(ordinal(e.year, e.month, e.day) - 1)] += value(metric, library.summaries[i]);
            }
            double running = 0;
            for (std::size_t d = 0; d < curve.size(); ++d) {
                running += expected[d];
                // ASSERT stops at the first wrong day, as an error in a running sum would usually
                // repeat on all the days after it.
                ASSERT_DOUBLE_EQ(curve[d].cumulativeValue, running) << year << " " << rawValue(metric) << " day " << d + 1;
            }
        }
    }

    // The last day of a leap year adds to the 366th point only.
    const std::vector<ActivitySummary> last{activity(UtcCalendar::date(2024, 12, 31, 12), ActivityType::hiking, 1)};
    const auto curve = YearComparisonBuilder::build(last, 2024, StatsMetric::count, utc);
    EXPECT_EQ(curve[364].cumulativeValue, 0);
    EXPECT_EQ(curve[365].cumulativeValue, 1);
}

TEST(LibraryStatistics, selectionFiguresAndRecords)
{
    EXPECT_EQ(SelectionStats::of({}), SelectionStats::empty());

    auto downhill = activity(UtcCalendar::date(2024, 2, 1), ActivityType::skiingAlpine, 3000, 0, 600);
    downhill.maxSlope = -25;
    downhill.maxSpeed = std::numeric_limits<double>::quiet_NaN();
    const auto one = SelectionStats::of({downhill});
    // Records start from 0, so a negative slope does not become the maximum, and a speed that is
    // not a number is ignored instead of spreading into the result.
    EXPECT_EQ(one.maxSlope, 0);
    EXPECT_EQ(one.maxSpeed, 0);

    const Library library;
    const auto all = SelectionStats::of(library.summaries);
    EXPECT_EQ(all.count, static_cast<int>(library.summaries.size()));
    // Distances grow with the index, so the longest is the last one: 252 activities give 252000.
    EXPECT_DOUBLE_EQ(all.maxDistance, 1000.0 * static_cast<double>(library.summaries.size()));
    EXPECT_DOUBLE_EQ(all.avgDistance, all.totalDistance / all.count);
    EXPECT_DOUBLE_EQ(all.totalMovingDuration, all.totalDuration / 2);
    // The gains are 10 times i % 7, so the highest is 60.
    EXPECT_EQ(all.maxElevationGain, 60);
    EXPECT_EQ(all.firstDate, UtcCalendar::date(2019, 1, 1, 10, 30));
    EXPECT_EQ(all.lastDate, UtcCalendar::date(2025, 12, 31, 10, 30));
    int counted = 0;
    for (const auto& [type, breakdown] : all.byActivityType)
        counted += breakdown.activityCount;
    EXPECT_EQ(counted, all.count);

    // Dates are the extremes, not the first and last of the list.
    std::vector<ActivitySummary> shuffled{library.summaries[5], library.summaries[0], library.summaries[200]};
    const auto some = SelectionStats::of(shuffled);
    EXPECT_EQ(some.firstDate, library.summaries[0].startDate);
    EXPECT_EQ(some.lastDate, library.summaries[200].startDate);
}

TEST(LibraryStatistics, queriesCompareByPeriodAndTypes)
{
    const StatsQuery a{StatsPeriod::ofMonth(2024, 3), std::set{ActivityType::hiking}};
    EXPECT_EQ(a, (StatsQuery{StatsPeriod::ofMonth(2024, 3), std::set{ActivityType::hiking}}));
    // Equal queries must have equal hashes, or a lookup in an unordered container would miss a
    // query already stored.
    EXPECT_EQ(std::hash<StatsQuery>{}(a), std::hash<StatsQuery>{}(StatsQuery{StatsPeriod::ofMonth(2024, 3), std::set{ActivityType::hiking}}));
    EXPECT_NE(a, (StatsQuery{StatsPeriod::ofMonth(2024, 4), std::set{ActivityType::hiking}}));
    EXPECT_NE(a, (StatsQuery{StatsPeriod::ofMonth(2024, 3), std::nullopt}));
    // The kind of period takes part in the comparison: a month period numbered 0 is not the same
    // as the whole year.
    EXPECT_NE(StatsPeriod::ofYear(2024), StatsPeriod::ofMonth(2024, 0));
    EXPECT_EQ(fromRawValue<StatsMetric>("elevationGain"), StatsMetric::elevationGain);
    // Raw values are matched exactly, capitals included, and an unknown string gives no value
    // instead of a default.
    EXPECT_FALSE(fromRawValue<StatsMetric>("Count"));
}

} // namespace
} // namespace corvel
