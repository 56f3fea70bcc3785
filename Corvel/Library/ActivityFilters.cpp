/*
 * Tests one activity against each filter set, stopping at the first that rejects it; one match
 * within a set is enough.
 */
#include "Corvel/Library/ActivityFilters.h"

#include <algorithm>

namespace corvel {

bool ActivityFilters::matches(const ActivitySummary& summary, const ZonedCalendar& calendar) const
{
    if (!activityTypes.empty() && !activityTypes.contains(summary.activityType))
        return false;
    if (!years.empty() && !years.contains(calendarYear(summary, calendar)))
        return false;
    // An activity without tags fails here, since `none_of` is true for an empty range.
    if (!tags.empty() &&
        std::none_of(summary.tags.begin(), summary.tags.end(), [&](const std::string& t) { return tags.contains(t); }))
        return false;
    if (!sources.empty() && !sources.contains(summary.source()))
        return false;
    return true;
}

} // namespace corvel
