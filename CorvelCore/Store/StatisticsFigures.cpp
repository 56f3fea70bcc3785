/*
 * Turns activities and their aggregates into ready-to-show French text, table rows, chart points
 * and axis ticks. SelectionFigures::compute condenses one set of activities into tiles, records, a
 * histogram and a running total; AnnualFigures::compute aggregates per year for comparison cards,
 * curves and a month table. Both lean on the small formatting and building functions here, and
 * return early with their empty flag set when there are no activities. Years and days are cut in
 * UTC through one shared calendar, while the text of a date range follows the caller's zone.
 * Nothing but constants is kept between calls.
 */
#include "CorvelCore/Store/StatisticsFigures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"

namespace corvel {

std::string_view rawValue(StatisticsMode m) noexcept
{
    return m == StatisticsMode::selection ? "selection" : "annual";
}

std::string_view title(StatisticsMode m) noexcept
{
    return m == StatisticsMode::selection ? "Sélection" : "Bilan annuel";
}

std::string_view label(StatsMetric m) noexcept
{
    // Without a default case, compilers can warn here when a metric is added but gets no label.
    switch (m) {
    case StatsMetric::distance: return "Distance";
    case StatsMetric::elevationGain: return "Dénivelé +";
    case StatsMetric::duration: return "Temps";
    case StatsMetric::count: return "Sorties";
    }
    return "";
}

namespace StatisticsFigures {

namespace {

// Shared by the functions that sort activities into years, so an outing near New Year falls in the
// same year whatever zone the reader is in.
const ZonedCalendar utc = ZonedCalendar::utc();

/// Truncated toward zero; 0 for what is not a number.
std::int64_t whole(double v)
{
    // The finiteness test has to come first: converting NaN or infinity to an integer is undefined
    // in C++.
    return std::isfinite(v) ? static_cast<std::int64_t>(std::trunc(v)) : 0;
}

/// Half away from zero; 0 for what is not a number.
std::int64_t rounded(double v)
{
    return std::isfinite(v) ? std::llround(v) : 0;
}

constexpr std::array<std::string_view, 12> monthNames{"jan", "fév", "mar", "avr", "mai", "jui",
                                                      "jul", "aoû", "sep", "oct", "nov", "déc"};
// Day of the year on which each month begins in a 365-day year, counted from 1. Same order as
// monthNames, so a position here gives the month.
constexpr std::array<int, 12> monthStartDays{1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// Width of one histogram bar in the metric's own unit: metres climbed, seconds, or metres
// travelled. Changing a width also affects the bounds histogram() prints, which are whole hours
// for durations and whole kilometres for distances.
double bucketWidth(StatsMetric m)
{
    switch (m) {
    case StatsMetric::elevationGain: return 250;
    case StatsMetric::duration: return 3600;
    default: return 10000;
    }
}

} // namespace

// From 1000 m up the text is in kilometres with one decimal; below that, metres are cut and not
// rounded, so 999.6 gives "999 m" and never "1000 m". NaN fails the comparison and ends as "0 m".
std::string formatDistance(double metres)
{
    if (metres >= 1000)
        return Numbers::formatFixed(metres / 1000, 1) + " km";
    return std::to_string(whole(metres)) + " m";
}

// Seconds are dropped, not rounded: 59 gives "0m" and 3725 gives "1h 02m". Minutes are padded to
// two digits only when hours stand before them.
std::string formatDuration(double seconds)
{
    const std::int64_t t = whole(seconds);
    const std::int64_t minutes = (t % 3600) / 60;
    if (t < 3600)
        return std::to_string(minutes) + "m";
    const std::string mm = std::to_string(minutes);
    return std::to_string(t / 3600) + "h " + (mm.size() < 2 ? "0" + mm : mm) + "m";
}

std::string formatElevation(double metres) { return std::to_string(rounded(metres)) + " m"; }

// Expects a value that is already a percentage, unlike comparisonLabel, which takes a fraction.
std::string formatSlope(double percent) { return Numbers::formatFixed(percent, 0) + " %"; }

// One metre per second is 3.6 km/h, so 5 becomes 18 km/h.
std::string formatSpeed(double metresPerSecond) { return Numbers::formatFixed(metresPerSecond * 3.6, 1) + " km/h"; }

std::string formatDateRange(Date first, Date last, std::string_view zone)
{
    const std::string a = DateFormatting::formatPattern(first, "d MMM yyyy", "fr_FR", zone);
    const CalendarComponents f = utc.components(first), l = utc.components(last);
    // Compares UTC days, which spares formatting the second date when both ends share one. The
    // texts themselves are made in the given zone, hence the second check further down.
    if (f.year == l.year && f.month == l.month && f.day == l.day)
        return a;
    const std::string b = DateFormatting::formatPattern(last, "d MMM yyyy", "fr_FR", zone);
    // Two UTC days can be one local day: a range of one day reads as one date.
    if (a == b)
        return a;
    return a + " → " + b;
}

std::optional<std::string> monthShortName(int month)
{
    if (month < 1 || month > 12)
        return std::nullopt;
    return std::string(monthNames[static_cast<std::size_t>(month - 1)]);
}

// Gives a label only for a day that starts a month: 32 sits at position 1, so it yields month 2,
// "fév", while 33 yields nothing. An axis can therefore ask about any day and draw only what comes
// back.
std::optional<std::string> monthStartLabel(int dayOfYear)
{
    const auto it = std::find(monthStartDays.begin(), monthStartDays.end(), dayOfYear);
    if (it == monthStartDays.end())
        return std::nullopt;
    return monthShortName(static_cast<int>(it - monthStartDays.begin()) + 1);
}

// No value means no outing in that month, which differs from "0": a month with one flat ride has
// an elevation cell of "0". Distances are whole kilometres without a unit, because tableTitleWord
// puts the unit in the table's heading.
std::optional<std::string> monthCellText(const MonthBreakdown* month, StatsMetric metric)
{
    if (!month || month->activityCount < 1)
        return std::nullopt;
    switch (metric) {
    case StatsMetric::distance: return Numbers::formatFixed(month->totalDistance / 1000, 0);
    case StatsMetric::elevationGain: return std::to_string(rounded(month->totalElevationGain));
    case StatsMetric::duration: return formatDuration(month->totalDuration);
    case StatsMetric::count: return std::to_string(month->activityCount);
    }
    return std::nullopt;
}

// Must keep the same units and rounding as monthCellText, since both end up in the same row.
// Unlike a cell, a total is given even when it is zero.
std::string monthTotalText(const StatsResult& year, StatsMetric metric)
{
    switch (metric) {
    case StatsMetric::distance: return Numbers::formatFixed(year.totalDistance / 1000, 0);
    case StatsMetric::elevationGain: return std::to_string(rounded(year.totalElevationGain));
    case StatsMetric::duration: return formatDuration(year.totalDuration);
    case StatsMetric::count: return std::to_string(year.activityCount);
    }
    return {};
}

std::vector<BreakdownEntry> breakdownEntries(const SelectionStats& stats, StatsMetric metric)
{
    std::vector<BreakdownEntry> entries;
    entries.reserve(stats.byActivityType.size());
    for (const auto& [type, b] : stats.byActivityType) {
        // The raw value is kept beside its text because the sort below needs the number: as text,
        // "9.0 km" would rank above "10.0 km".
        BreakdownEntry e{type, 0, {}};
        switch (metric) {
        case StatsMetric::distance:
            e.value = b.totalDistance;
            e.formatted = formatDistance(b.totalDistance);
            break;
        case StatsMetric::elevationGain:
            e.value = b.totalElevationGain;
            e.formatted = formatElevation(b.totalElevationGain);
            break;
        case StatsMetric::duration:
            e.value = b.totalDuration;
            e.formatted = formatDuration(b.totalDuration);
            break;
        case StatsMetric::count:
            e.value = b.activityCount;
            e.formatted = std::to_string(b.activityCount);
            break;
        }
        entries.push_back(std::move(e));
    }
    // The map's order is arbitrary: equal values are put in name order, so the chart never shuffles.
    std::sort(entries.begin(), entries.end(), [](const BreakdownEntry& a, const BreakdownEntry& b) {
        if (a.value != b.value)
            return a.value > b.value;
        return displayName(a.type) < displayName(b.type);
    });
    return entries;
}

// A count has no spread across single outings, so the histogram shows distance in its place.
// SelectionFigures::compute builds the histogram's title through this same function, which keeps
// heading and bars in agreement.
StatsMetric distributionMetric(StatsMetric selected) noexcept
{
    return selected == StatsMetric::count ? StatsMetric::distance : selected;
}

std::vector<HistogramBucket> histogram(const std::vector<ActivitySummary>& activities, StatsMetric metric)
{
    const StatsMetric m = distributionMetric(metric);
    const double width = bucketWidth(m);
    // An ordered map, so the bars come out from lowest to highest without a sort. Ranges that hold
    // no activity get no entry.
    std::map<std::int64_t, int> counts;
    for (const ActivitySummary& a : activities) {
        const double v = value(m, a);
        // For values from zero up, a bar includes its lower bound and excludes its upper one. With
        // a width of 10000, 9999 m goes to index 0, while 10000 m and 12300 m go to index 1,
        // printed as "10–20".
        if (std::isfinite(v))
            ++counts[whole(v / width)];
    }
    std::vector<HistogramBucket> buckets;
    buckets.reserve(counts.size());
    for (const auto& [index, count] : counts) {
        const double lower = static_cast<double>(index) * width;
        const double upper = lower + width;
        std::string text;
        switch (m) {
        case StatsMetric::elevationGain:
            text = std::to_string(whole(lower)) + "–" + std::to_string(whole(upper));
            break;
        case StatsMetric::duration:
            text = std::to_string(whole(lower / 3600)) + "–" + std::to_string(whole(upper / 3600)) + "h";
            break;
        default: text = std::to_string(whole(lower / 1000)) + "–" + std::to_string(whole(upper / 1000)); break;
        }
        // The index travels with the bar so that a reader of the list can tell where empty ranges
        // were skipped: indexes 0 and 3 are not neighbours.
        buckets.push_back({std::move(text), count, index});
    }
    return buckets;
}

// Returns one record per rule, in the order of the rules, or none when no activity passes the
// speed check. One activity may hold several records.
std::vector<Record> records(const std::vector<ActivitySummary>& activities)
{
    if (activities.empty())
        return {};
    struct Rule {
        RecordKind kind;
        const char* symbol;
        const char* label;
        // A plain function pointer is enough because the lambdas below capture nothing; it picks
        // the number that the rule compares.
        double (*field)(const ActivitySummary&);
    };
    const Rule rules[] = {
        {RecordKind::longest, "arrow.left.and.right", "Plus longue", [](const ActivitySummary& a) { return a.distance; }},
        {RecordKind::mostClimbing, "arrow.up.forward", "Plus de dénivelé",
         [](const ActivitySummary& a) { return a.elevationGain; }},
        {RecordKind::steepest, "triangle", "Plus raide", [](const ActivitySummary& a) { return a.maxSlope; }},
        {RecordKind::fastest, "gauge.with.dots.needle.67percent", "Plus rapide (moy.)",
         [](const ActivitySummary& a) { return a.avgSpeed; }},
    };
    // An activity whose speeds its type cannot reach (figures of a recording
    // that went wrong, stored by an earlier build) holds no record.
    std::vector<const ActivitySummary*> sound;
    for (const ActivitySummary& a : activities)
        if (PlausibleSpeeds::isPlausible(a.avgSpeed, a.maxSpeed, a.activityType))
            sound.push_back(&a);
    if (sound.empty())
        return {};
    std::vector<Record> out;
    for (const Rule& r : rules) {
        const ActivitySummary* best = sound.front();
        // The strict comparison keeps the earlier activity of the list on a tie, so the result
        // depends on the input order when values are equal.
        for (const ActivitySummary* a : sound)
            if (r.field(*a) > r.field(*best))
                best = a;
        std::string text;
        switch (r.kind) {
        case RecordKind::longest: text = formatDistance(best->distance); break;
        case RecordKind::mostClimbing: text = formatElevation(best->elevationGain); break;
        case RecordKind::steepest: text = formatSlope(best->maxSlope); break;
        case RecordKind::fastest: text = formatSpeed(best->avgSpeed); break;
        }
        out.push_back({r.kind, r.symbol, r.label, best->id, best->title, std::move(text)});
    }
    return out;
}

// Gives one point per activity, carrying the total reached so far: outings of 5, 3 and 7 in date
// order give 5, 8 and 15. Input may come in any order.
std::vector<DatedValue> periodCumulativeSeries(const std::vector<ActivitySummary>& activities, StatsMetric metric)
{
    // Pointers are sorted in place of the summaries, which avoids copying them and leaves the
    // caller's list untouched. They are used only while that list is alive.
    std::vector<const ActivitySummary*> sorted;
    sorted.reserve(activities.size());
    for (const ActivitySummary& a : activities)
        sorted.push_back(&a);
    // Stable, so activities with the same start keep their input order and the series is the same
    // on each call.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ActivitySummary* a, const ActivitySummary* b) { return a->startDate < b->startDate; });
    std::vector<DatedValue> series;
    series.reserve(sorted.size());
    double total = 0;
    for (const ActivitySummary* a : sorted) {
        total += value(metric, *a);
        series.push_back({a->startDate, total});
    }
    return series;
}

std::string selectionCountLine(int count, bool selectionActive)
{
    // French takes the singular for 0 and 1.
    if (count <= 1)
        return std::to_string(count) + (selectionActive ? " sortie sélectionnée" : " sortie affichée");
    return std::to_string(count) + (selectionActive ? " sorties sélectionnées" : " sorties affichées");
}

SelectionFigures SelectionFigures::compute(const std::vector<ActivitySummary>& activities, bool selectionActive,
                                           StatsMetric metric, std::string_view zone)
{
    SelectionFigures f;
    f.metric = metric;
    // With no activities, only the metric and this flag are set; the texts and lists stay as they
    // were constructed.
    f.empty = activities.empty();
    if (f.empty)
        return f;
    const SelectionStats s = SelectionStats::of(activities);
    f.countLine = selectionCountLine(s.count, selectionActive);
    if (s.firstDate && s.lastDate)
        f.dateRange = formatDateRange(*s.firstDate, *s.lastDate, zone);
    // The time tile shows moving time, whereas the breakdown's duration uses totalDuration, so the
    // two need not add up to the same figure.
    f.tiles = {{"Distance", formatDistance(s.totalDistance)},
               {"Dénivelé +", formatElevation(s.totalElevationGain)},
               {"Temps mvt", formatDuration(s.totalMovingDuration)},
               {"Sorties", std::to_string(s.count)}};
    f.secondary = {{"Distance moy.", formatDistance(s.avgDistance)},
                   {"Plus longue", formatDistance(s.maxDistance)},
                   {"D+ max", formatElevation(s.maxElevationGain)},
                   {"Pente max", formatSlope(s.maxSlope)},
                   {"Vitesse max", formatSpeed(s.maxSpeed)}};
    f.breakdown = breakdownEntries(s, metric);
    f.distributionTitle = "Répartition — " + std::string(label(distributionMetric(metric)));
    // The qualification is needed: inside this member function the bare names histogram and
    // records mean the data members, which hide the namespace functions.
    f.histogram = StatisticsFigures::histogram(activities, metric);
    f.records = StatisticsFigures::records(activities);
    f.cumulative = periodCumulativeSeries(activities, metric);
    return f;
}

// Lists each UTC year that has at least one activity, once, newest first. Years without activities
// are left out, so neighbours in the result may be more than one year apart.
std::vector<int> years(const std::vector<ActivitySummary>& activities)
{
    std::vector<int> out;
    for (const ActivitySummary& a : activities) {
        const int y = utc.components(a.startDate).year;
        if (std::find(out.begin(), out.end(), y) == out.end())
            out.push_back(y);
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

// Takes a fraction and prints a signed percentage: 0.125 with current year 2024 gives "+13 % vs
// 2023". No label is made when there is no usable change.
std::optional<ComparisonLabel> comparisonLabel(std::optional<double> change, int currentYear)
{
    if (!change || !std::isfinite(*change))
        return std::nullopt;
    const std::int64_t p = rounded(*change * 100);
    // The sign is taken from the rounded figure, so text and flag agree: -0.004 rounds to 0 and
    // reads "+0 %" with the flag true.
    return ComparisonLabel{(p >= 0 ? "+" : "") + std::to_string(p) + " % vs " + std::to_string(currentYear - 1),
                           p >= 0};
}

std::vector<ComparisonCard> currentYearCards(const StatsResult& cur, const StatsResult& prev, int currentYear)
{
    // Relative change against the previous year, 120 after 100 giving 0.2. A previous total of
    // zero yields no value, since the change would be a division by zero.
    const auto change = [](double c, double p) -> std::optional<double> {
        if (p > 0)
            return (c - p) / p;
        return std::nullopt;
    };
    std::optional<double> count;
    // The cast makes the whole expression floating point; with integers, going from 2 outings to 3
    // would give 0 and not 0.5.
    if (prev.activityCount >= 1)
        count = (static_cast<double>(cur.activityCount) - prev.activityCount) / prev.activityCount;
    std::vector<ComparisonCard> cards{
        {"Distance", formatDistance(cur.totalDistance), change(cur.totalDistance, prev.totalDistance), {}},
        {"Dénivelé +", formatElevation(cur.totalElevationGain),
         change(cur.totalElevationGain, prev.totalElevationGain), {}},
        {"Temps", formatDuration(cur.totalDuration), change(cur.totalDuration, prev.totalDuration), {}},
        {"Sorties", std::to_string(cur.activityCount), count, {}},
    };
    // Runs after the cards are built because each label is derived from the change already stored
    // in its card.
    for (ComparisonCard& c : cards)
        c.comparison = comparisonLabel(c.change, currentYear);
    return cards;
}

std::vector<CumulativePoint> yearlyCumulativePoints(const std::vector<ActivitySummary>& activities, int year,
                                                    StatsMetric metric, Date now)
{
    std::vector<CumulativePoint> points = YearComparisonBuilder::build(activities, year, metric, utc);
    const CalendarComponents today = utc.components(now);
    // Ends the running year's curve at today. With today as day 60, the point for day 60 stays and
    // day 61 goes. Other years keep their full set of points.
    if (year == today.year)
        std::erase_if(points, [&](const CumulativePoint& p) { return p.dayOfYear > today.ordinalDay; });
    return points;
}

std::string cumulativeTitleWord(StatsMetric metric) { return std::string(label(metric)); }

// Distance and elevation cells are bare numbers, so their unit stands in the heading. Duration
// cells carry their own "h" and "m", and a count needs no unit.
std::string tableTitleWord(StatsMetric metric)
{
    switch (metric) {
    case StatsMetric::distance: return "Distance (km)";
    case StatsMetric::elevationGain: return "Dénivelé + (m)";
    default: return std::string(label(metric));
    }
}

AnnualFigures AnnualFigures::compute(const std::vector<ActivitySummary>& activities, StatsMetric metric, Date now)
{
    AnnualFigures f;
    f.metric = metric;
    f.empty = activities.empty();
    f.currentYear = utc.components(now).year;
    f.currentYearTitle = "Année en cours — " + std::to_string(f.currentYear);
    f.cumulativeTitle = "Cumul par année — " + cumulativeTitleWord(metric);
    f.tableTitle = "Tableau croisé — " + tableTitleWord(metric) + " par mois";
    // The titles and current year are filled in before this return, so a view without activities
    // still has its headings.
    if (f.empty)
        return f;

    // Each year reads the whole list: summaries carry their cover images, so none is copied.
    std::map<int, StatsResult> results;
    for (int year : years(activities))
        results.emplace(year,
                        StatsAggregator::aggregate(activities, StatsQuery{StatsPeriod::ofYear(year), std::nullopt}, utc));
    // A year absent from the map stands as an empty result. This happens for the current year
    // before its first outing, and for the year before when nothing was recorded in it; the cards
    // then show zero or no comparison.
    const auto result = [&](int year) {
        const auto it = results.find(year);
        return it == results.end() ? StatsResult::empty() : it->second;
    };

    f.cards = currentYearCards(result(f.currentYear), result(f.currentYear - 1), f.currentYear);
    // Covers the activities of every year together, unlike the cards above, which look at the
    // current year and the one before.
    f.breakdown = breakdownEntries(SelectionStats::of(activities), metric);
    for (const auto& entry : results)
        f.curves.push_back({entry.first, yearlyCumulativePoints(activities, entry.first, metric, now)});
    // The map is ordered by ascending year: curves are added oldest first, while this backward
    // walk puts the newest year at the top of the table.
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        YearRow row;
        row.year = it->first;
        const StatsResult& r = it->second;
        for (int m = 1; m <= 12; ++m) {
            // Stays null when the year has no monthly breakdown or no entry for this month;
            // monthCellText turns that into an empty cell, so each row keeps twelve columns.
            const MonthBreakdown* month = nullptr;
            if (r.byMonth) {
                const auto found = r.byMonth->find(m);
                if (found != r.byMonth->end())
                    month = &found->second;
            }
            row.cells[static_cast<std::size_t>(m - 1)] = monthCellText(month, metric);
        }
        row.total = monthTotalText(r, metric);
        f.rows.push_back(std::move(row));
    }
    return f;
}

// Places ticks on month starts between the two dates, both ends included, trying ever wider steps
// until at most maxCount fit. A range without a month start, such as 5 to 20 March, gives no
// ticks.
std::vector<DateTick> dateTicks(Date first, Date last, int maxCount)
{
    if (!(last > first) || maxCount < 1)
        return {};
    // The first month start inside.
    const CalendarComponents a = UtcCalendar::components(first);
    // Months are numbered in one continuous line, year * 12 + month - 1, so that stepping over a
    // year's end is plain addition. For 15 March 2024 this is 24290, and since 1 March lies before
    // the range, the start moves to 24291, April.
    std::int64_t start = static_cast<std::int64_t>(a.year) * 12 + (a.month - 1);
    if (UtcCalendar::date(a.year, a.month, 1) < first)
        ++start;
    const auto dateOf = [](std::int64_t index) {
        return UtcCalendar::date(static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, 1);
    };
    std::vector<DateTick> ticks;
    for (int step : {1, 2, 3, 6, 12, 24, 60, 120, 600}) {
        ticks.clear();
        // On multiples of the step counted from January, so years and quarters line up.
        for (std::int64_t index = (start + step - 1) / step * step; dateOf(index) <= last; index += step) {
            const int y = static_cast<int>(index / 12), m = static_cast<int>(index % 12) + 1;
            // From a step of twelve months on, each tick is a January, so the year alone is
            // enough. The dereference relies on m lying between 1 and 12, which the remainder plus
            // one ensures.
            ticks.push_back({dateOf(index), step >= 12 ? std::to_string(y) : *monthShortName(m) + " " + std::to_string(y)});
            // One tick too many is enough to know that this step is too fine, so a long range is
            // not walked to its end before the next step is tried.
            if (ticks.size() > static_cast<std::size_t>(maxCount))
                break;
        }
        if (ticks.size() <= static_cast<std::size_t>(maxCount))
            break;
    }
    return ticks;
}

} // namespace StatisticsFigures
} // namespace corvel
