/*
 * Route commands that finish at once: no new identifier is given, and copying or reversing reports
 * false.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<std::optional<Uuid>> AppServices::newRoute() { co_return std::nullopt; }
QCoro::Task<bool> AppServices::duplicateRoute(ActivitySummary) { co_return false; }
QCoro::Task<bool> AppServices::reverseRoute(Uuid) { co_return false; }

} // namespace corvel
