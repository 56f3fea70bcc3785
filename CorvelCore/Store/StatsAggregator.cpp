/*
 * Sums a list of summaries into one result in a single pass. Each summary first meets the period
 * and type filter; those that pass feed their type's entry, the overall totals and, for a year
 * period, their month's entry.
 */
#include "CorvelCore/Store/StatsAggregator.h"

namespace corvel::StatsAggregator {

bool includes(const ActivitySummary& summary, const StatsQuery& query, const ZonedCalendar& calendar)
{
    if (!query.period.contains(summary.startDate, calendar))
        return false;
    return !query.activityTypes || query.activityTypes->empty() || query.activityTypes->contains(summary.activityType);
}

void addTo(std::unordered_map<ActivityType, TypeBreakdown>& byType, const ActivitySummary& s)
{
    auto& entry = byType[s.activityType];
    entry.totalDistance += s.distance;
    entry.totalElevationGain += s.elevationGain;
    entry.totalDuration += s.duration;
    ++entry.activityCount;
}

StatsResult aggregate(const std::vector<ActivitySummary>& summaries, const StatsQuery& query,
                      const ZonedCalendar& calendar)
{
    StatsResult result;
    const bool byMonth = query.period.kind() == StatsPeriod::Kind::year;
    // Set before any match, so a year without activities gives an empty map, while other period
    // kinds give none.
    if (byMonth)
        result.byMonth.emplace();
    for (const auto& s : summaries) {
        if (!includes(s, query, calendar))
            continue;
        addTo(result.byActivityType, s);
        result.totalDistance += s.distance;
        result.totalElevationGain += s.elevationGain;
        result.totalDuration += s.duration;
        ++result.activityCount;
        if (byMonth) {
            const int month = calendar.components(s.startDate).month;
            // A new entry starts with month 1, so the key is copied in. Two activities of 5000 m
            // and 3000 m in March leave entry 3 with 8000 m and a count of 2.
            auto [it, created] = result.byMonth->try_emplace(month);
            auto& entry = it->second;
            if (created)
                entry.month = month;
            entry.totalDistance += s.distance;
            entry.totalElevationGain += s.elevationGain;
            entry.totalDuration += s.duration;
            ++entry.activityCount;
            entry.byActivityType[s.activityType] += s.distance;
        }
    }
    return result;
}

} // namespace corvel::StatsAggregator
