#pragma once
// The cumulative curve of one year, day by day, so that years can be compared.

#include <vector>

#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/StatsQuery.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

struct CumulativePoint {
    int dayOfYear = 1;            ///< 1 for 1 January
    double cumulativeValue = 0;   ///< the metric over the year's activities up to that day

    friend bool operator==(const CumulativePoint&, const CumulativePoint&) = default;
};

namespace YearComparisonBuilder {

bool isInYear(const ActivitySummary& summary, int year, const ZonedCalendar& calendar);

/// One point per day of `year` (365, or 366 in a leap year), in order.
std::vector<CumulativePoint> build(const std::vector<ActivitySummary>& summaries, int year, StatsMetric metric,
                                   const ZonedCalendar& calendar);

} // namespace YearComparisonBuilder
} // namespace corvel
