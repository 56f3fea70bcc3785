#pragma once
// The title offered for a pending import: the title its caller gave (an Apple
// Health workout's), else the track's own name (in French where the service
// knows its form), else the type's French name, " — " and the start date in
// the long French style. Always within the title limit.

#include <string>

#include "CorvelCore/Import/ImportProposal.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

std::string displayTitle(const ImportProposal& proposal, ActivityType type);

} // namespace corvel
