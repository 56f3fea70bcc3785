#include "strava/StravaAPI.h"

namespace corvel {

std::vector<StravaActivitySummary> StravaAPI::listActivities(const std::string&, std::optional<Date>, int, int) const
{
    throw StravaNotConfiguredError();
}

std::vector<StravaStreamPoint> StravaAPI::streams(const std::string&, std::int64_t) const
{
    throw StravaNotConfiguredError();
}

Json StravaAPI::getJSON(const std::string&, const std::string&) const { throw StravaNotConfiguredError(); }

} // namespace corvel
