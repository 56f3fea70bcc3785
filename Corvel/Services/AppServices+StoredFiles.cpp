/*
 * Both coroutines complete at once and leave the stored files untouched.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<> AppServices::rewriteStoredGPX(SourceRecomputeEntry, Track) { co_return; }
QCoro::Task<> AppServices::keepStoredFileInStep(Uuid, Track) { co_return; }

} // namespace corvel
