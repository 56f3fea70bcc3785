/*
 * Track edits that finish at once without using their arguments or the store: those with a Boolean
 * result report false, and createRouteFromActivity gives no identifier, so a caller sees no edit
 * as done and has no new route to open.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<bool> AppServices::repairSource(Uuid) { co_return false; }
QCoro::Task<bool> AppServices::reverseActivity(ActivitySummary) { co_return false; }
QCoro::Task<bool> AppServices::duplicateActivity(ActivitySummary) { co_return false; }
QCoro::Task<bool> AppServices::splitActivity(ActivitySummary, std::int64_t) { co_return false; }
QCoro::Task<bool> AppServices::simplifyActivity(ActivitySummary, double) { co_return false; }
QCoro::Task<bool> AppServices::mergeActivities(Track, std::vector<ActivitySummary>) { co_return false; }
QCoro::Task<bool> AppServices::cleanActivity(ActivitySummary, double) { co_return false; }
QCoro::Task<std::optional<Uuid>> AppServices::createRouteFromActivity(Uuid) { co_return std::nullopt; }

} // namespace corvel
