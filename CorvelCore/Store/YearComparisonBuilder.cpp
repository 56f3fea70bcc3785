/*
 * Turns a year's activities into a running total with one point per day. Activities are filtered
 * by the calendar's year, sorted by start, added into daily bins, then summed in day order. A year
 * without activities still gives a full line of zeros.
 */
#include "CorvelCore/Store/YearComparisonBuilder.h"

#include <algorithm>

namespace corvel::YearComparisonBuilder {

bool isInYear(const ActivitySummary& summary, int year, const ZonedCalendar& calendar)
{
    return calendar.components(summary.startDate).year == year;
}

std::vector<CumulativePoint> build(const std::vector<ActivitySummary>& summaries, int year, StatsMetric metric,
                                   const ZonedCalendar& calendar)
{
    std::vector<const ActivitySummary*> kept;
    for (const auto& s : summaries) {
        if (isInYear(s, year, calendar))
            kept.push_back(&s);
    }
    // Earliest first, so each day's bin adds in the order the activities happened.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ActivitySummary* a, const ActivitySummary* b) { return a->startDate < b->startDate; });

    // Gregorian rule: 2024 and 2000 have 366 days, 1900 has 365.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = leap ? 366 : 365;
    std::vector<double> bins(static_cast<std::size_t>(days), 0.0);
    for (const auto* s : kept) {
        // The clamp keeps the index inside the bins; day 32 goes to bin 31.
        const int day = std::clamp(calendar.components(s->startDate).ordinalDay, 1, days);
        bins[static_cast<std::size_t>(day - 1)] += value(metric, *s);
    }

    std::vector<CumulativePoint> points;
    points.reserve(bins.size());
    double running = 0;
    // With 10 on day 1 and 5 on day 3, the points run 10, 10, 15 and stay at 15.
    for (int d = 1; d <= days; ++d) {
        running += bins[static_cast<std::size_t>(d - 1)];
        points.push_back({d, running});
    }
    return points;
}

} // namespace corvel::YearComparisonBuilder
