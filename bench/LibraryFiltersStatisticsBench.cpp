// Smart-filter matching and library statistics over a library of 10,000
// activity summaries spread over ten years.
#include <benchmark/benchmark.h>

#include <random>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/SelectionStats.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Store/StatsAggregator.h"
#include "CorvelCore/Store/YearComparisonBuilder.h"

using namespace corvel;

namespace {

// Builds one library of summaries on first use and runs each benchmark over that same constant
// vector. The benchmarks fetch it before their loop, so building it is not timed. The two filter
// benchmarks share a loop that tests a filter on each summary and counts the matches, while the
// others hand the whole vector to one aggregating call per iteration. Each reports iterations
// times library size as items, so the rates read as activities per second and can be compared.
const std::vector<ActivitySummary>& library()
{
    static const std::vector<ActivitySummary> summaries = [] {
        // The fixed seed repeats the same figures from run to run; only the ids differ. The draws
        // are taken in order, so adding or removing one changes the values that follow.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> unit(0, 1);
        const auto types = allCases<ActivityType>();
        // The null entry stands for an activity without a source: index 4, 9, 14 and so on leave
        // sourceApp unset.
        const char* apps[] = {"Garmin Edge 540", "Strava", "Komoot", "MonAppli", nullptr};
        const double start = secondsSince1970(UtcCalendar::date(2015, 1, 1));
        std::vector<ActivitySummary> list;
        for (int i = 0; i < 10000; ++i) {
            ActivitySummary s;
            s.id = Uuid::random();
            // One title in five holds the words the text filter looks for. These are also the
            // activities with the first app, since both depend on i % 5.
            s.title = "Sortie " + std::to_string(i) + (i % 5 == 0 ? " col de la Croix" : "");
            s.activityType = types[static_cast<std::size_t>(i) % types.size()];
            // Ten years of 365.25 days reach from the start of 2015 to the last day of 2024. The
            // dates are random, so the vector is not in date order.
            s.startDate = dateFromSeconds(start + unit(rng) * 10 * 365.25 * 86400);
            s.distance = unit(rng) * 200'000;
            s.duration = unit(rng) * 30'000;
            s.movingDuration = s.duration * 0.8;
            s.elevationGain = unit(rng) * 3000;
            s.avgSpeed = unit(rng) * 12;
            s.maxSpeed = s.avgSpeed * 2;
            s.maxSlope = unit(rng) * 30;
            // A third of the summaries keep no heart rate, so the statistics also meet absent
            // values. Those skip a draw as well.
            if (i % 3 != 0)
                s.avgHeartRate = 100 + unit(rng) * 80;
            if (const char* app = apps[i % 5])
                s.sourceApp = app;
            if (i % 4 == 0)
                s.tags = {"Alpes-2024", "cols"};
            if (i % 7 == 0)
                s.notes = "Retour par Colombier";
            list.push_back(std::move(s));
        }
        return list;
    }();
    return summaries;
}

// Text rules leave both numbers at zero and numeric rules pass an empty text. A single bound goes
// in n1; a range uses n1 and n2.
SmartFilterRule rule(SmartFilterField f, SmartFilterOperator o, std::string text = {}, double n1 = 0, double n2 = 0)
{
    return {Uuid::random(), f, o, std::move(text), n1, n2};
}

void matchFilter(benchmark::State& state, const SmartFilter& filter)
{
    const auto& summaries = library();
    // One calendar is made up front and shared by all the matches, so making it is not measured.
    const auto calendar = ZonedCalendar::current();
    for (auto _ : state) {
        int matched = 0;
        for (const auto& s : summaries)
            matched += filter.matches(s, calendar) ? 1 : 0;
        // Without a use of the count the compiler could drop the whole inner loop.
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(summaries.size()));
}

void BM_SmartFilterNumeric(benchmark::State& state)
{
    using F = SmartFilterField;
    using O = SmartFilterOperator;
    // Mostly comparisons of numbers, with a range of years for the date and one type to exclude;
    // no rule searches in a text.
    matchFilter(state, {Uuid::random(), "n", true,
                        {rule(F::distance, O::greater, {}, 50), rule(F::elevationGain, O::between, {}, 500, 2500),
                         rule(F::date, O::between, {}, 2018, 2023), rule(F::activityType, O::isNot, "hiking")},
                        Date{}, Date{}});
}
BENCHMARK(BM_SmartFilterNumeric);

void BM_SmartFilterText(benchmark::State& state)
{
    using F = SmartFilterField;
    using O = SmartFilterOperator;
    // The three rules aim at data planted in the library: "ALP" at the tag Alpes-2024 of one
    // activity in four, "croix" at one title in five, "Garmin" at the source of those same titles.
    // The case differs from the stored text in the first two.
    matchFilter(state, {Uuid::random(), "t", false,
                        {rule(F::tag, O::contains, "ALP"), rule(F::text, O::contains, "croix"),
                         rule(F::source, O::isEqual, "Garmin")},
                        Date{}, Date{}});
}
BENCHMARK(BM_SmartFilterText);

void BM_StatsAggregateYear(benchmark::State& state)
{
    const auto& summaries = library();
    // 2020 lies inside the generated range, so about a tenth of the summaries fall in the period,
    // though all 10,000 are passed in.
    const StatsQuery query{StatsPeriod::ofYear(2020), std::nullopt};
    // The library's range is set in UTC too, so the result does not depend on the time zone of the
    // machine.
    const auto utc = ZonedCalendar::utc();
    for (auto _ : state)
        benchmark::DoNotOptimize(StatsAggregator::aggregate(summaries, query, utc));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(summaries.size()));
}
BENCHMARK(BM_StatsAggregateYear);

void BM_SelectionStats(benchmark::State& state)
{
    const auto& summaries = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(SelectionStats::of(summaries));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(summaries.size()));
}
BENCHMARK(BM_SelectionStats);

void BM_YearComparison(benchmark::State& state)
{
    // The chosen year has generated years on both sides of it, so a comparison has data to work
    // on.
    const auto& summaries = library();
    const auto utc = ZonedCalendar::utc();
    for (auto _ : state)
        benchmark::DoNotOptimize(YearComparisonBuilder::build(summaries, 2020, StatsMetric::distance, utc));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(summaries.size()));
}
BENCHMARK(BM_YearComparison);

} // namespace

BENCHMARK_MAIN();
