/*
 * Library-wide jobs that complete as soon as they are called and change nothing.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<> AppServices::renameAllFromRoute() { co_return; }
QCoro::Task<> AppServices::recalculateSources() { co_return; }
QCoro::Task<> AppServices::reprocessAll() { co_return; }

} // namespace corvel
