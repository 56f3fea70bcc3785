#pragma once
// The filter set of the activity list's filter menu: types, calendar years,
// tags and sources to keep. An empty set does not restrict; every non-empty
// set must pass. Pure values, usable on any thread.

#include <set>
#include <string>
#include <unordered_set>

#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct ActivityFilters {
    std::set<ActivityType> activityTypes = {};
    std::set<int> years = {};                        ///< of the start date, in the calendar of the test
    std::set<std::string> tags = {};                 ///< exact, case-sensitive text
    std::unordered_set<ActivitySource> sources = {}; ///< as detected from `sourceApp`

    bool isEmpty() const noexcept { return activityTypes.empty() && years.empty() && tags.empty() && sources.empty(); }
    /// Years in the user's current time zone.
    bool matches(const ActivitySummary& summary) const { return matches(summary, ZonedCalendar::current()); }
    bool matches(const ActivitySummary& summary, const ZonedCalendar& calendar) const;

    friend bool operator==(const ActivityFilters&, const ActivityFilters&) = default;
};

/// The calendar year of the activity's start in `calendar`.
inline int calendarYear(const ActivitySummary& summary, const ZonedCalendar& calendar)
{
    return calendar.components(summary.startDate).year;
}

} // namespace corvel
