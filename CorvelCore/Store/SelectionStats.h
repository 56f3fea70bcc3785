#pragma once
// Figures and records of any selection of activities.

#include <optional>
#include <unordered_map>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Store/StatsAggregator.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

struct SelectionStats {
    int count = 0;
    double totalDistance = 0;
    double totalElevationGain = 0;
    double totalDuration = 0;
    double totalMovingDuration = 0;
    double avgDistance = 0;
    /// Maxima start at 0, so they are never negative; NaN values are passed over.
    double maxDistance = 0;
    double maxElevationGain = 0;
    double maxSlope = 0;
    double maxSpeed = 0;
    std::optional<Date> firstDate;   ///< earliest start
    std::optional<Date> lastDate;    ///< latest start
    std::unordered_map<ActivityType, TypeBreakdown> byActivityType;

    static SelectionStats empty() { return {}; }
    /// The figures of every given summary.
    static SelectionStats of(const std::vector<ActivitySummary>& summaries);

    friend bool operator==(const SelectionStats&, const SelectionStats&) = default;
};

} // namespace corvel
