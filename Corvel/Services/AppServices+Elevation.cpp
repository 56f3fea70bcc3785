/*
 * Enrichment finishes at once with noElevation for any identifier, and scheduling a refresh does
 * nothing.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<ElevationEnrichmentResult> AppServices::enrichElevation(Uuid) { co_return ElevationEnrichmentResult::noElevation(); }
void AppServices::scheduleElevationRefresh(Uuid, Track, std::optional<std::vector<std::uint8_t>>) {}

} // namespace corvel
