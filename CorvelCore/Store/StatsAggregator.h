#pragma once
// Totals of the library for a period, broken down by activity type and, for a
// year, by month. Pure functions over the summaries they are given; figures
// stay in the summaries' base units (metres, seconds).

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/StatsQuery.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

struct TypeBreakdown {
    double totalDistance = 0;
    double totalElevationGain = 0;
    double totalDuration = 0;
    int activityCount = 0;

    friend bool operator==(const TypeBreakdown&, const TypeBreakdown&) = default;
};

struct MonthBreakdown {
    int month = 1;   ///< 1 to 12, its key in `StatsResult::byMonth`
    double totalDistance = 0;
    double totalElevationGain = 0;
    double totalDuration = 0;
    int activityCount = 0;
    /// Distance in metres of each type within the month.
    std::unordered_map<ActivityType, double> byActivityType;

    friend bool operator==(const MonthBreakdown&, const MonthBreakdown&) = default;
};

struct StatsResult {
    double totalDistance = 0;
    double totalElevationGain = 0;
    double totalDuration = 0;
    int activityCount = 0;
    /// One entry per type with at least one counted activity.
    std::unordered_map<ActivityType, TypeBreakdown> byActivityType;
    /// For a year period only: one entry per month with activities.
    std::optional<std::map<int, MonthBreakdown>> byMonth;

    static StatsResult empty() { return {}; }

    friend bool operator==(const StatsResult&, const StatsResult&) = default;
};

namespace StatsAggregator {

/// In the query's period (in `calendar`) and of one of its types.
bool includes(const ActivitySummary& summary, const StatsQuery& query, const ZonedCalendar& calendar);

StatsResult aggregate(const std::vector<ActivitySummary>& summaries, const StatsQuery& query,
                      const ZonedCalendar& calendar);

/// Adds one summary to a per-type breakdown (shared with the selection figures).
void addTo(std::unordered_map<ActivityType, TypeBreakdown>& byType, const ActivitySummary& summary);

} // namespace StatsAggregator
} // namespace corvel
