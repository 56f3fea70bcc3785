/*
 * Folds a list of activity summaries into totals, maxima, date span and per-type figures in one
 * pass, then derives the average distance from the finished total. An empty list gets the default
 * figures, without dates.
 */
#include "CorvelCore/Store/SelectionStats.h"

namespace corvel {

namespace {

void raise(double& maximum, double candidate) noexcept
{
    if (candidate >= maximum) // false for NaN
        maximum = candidate;
}

} // namespace

SelectionStats SelectionStats::of(const std::vector<ActivitySummary>& summaries)
{
    // Both front() and the division by the count below need at least one summary.
    if (summaries.empty())
        return empty();
    SelectionStats stats;
    stats.count = static_cast<int>(summaries.size());
    Date first = summaries.front().startDate;
    Date last = first;
    for (const auto& s : summaries) {
        stats.totalDistance += s.distance;
        stats.totalElevationGain += s.elevationGain;
        stats.totalDuration += s.duration;
        stats.totalMovingDuration += s.movingDuration;
        raise(stats.maxDistance, s.distance);
        raise(stats.maxElevationGain, s.elevationGain);
        raise(stats.maxSlope, s.maxSlope);
        raise(stats.maxSpeed, s.maxSpeed);
        if (s.startDate < first)
            first = s.startDate;
        if (s.startDate > last)
            last = s.startDate;
        StatsAggregator::addTo(stats.byActivityType, s);
    }
    // Distances 10 and 20 give 30 / 2 = 15.
    stats.avgDistance = stats.totalDistance / stats.count;
    stats.firstDate = first;
    stats.lastDate = last;
    return stats;
}

} // namespace corvel
