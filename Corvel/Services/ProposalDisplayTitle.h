#pragma once
// The title offered for a pending import: the track's own name, else the
// type's French name, " — " and the start date in the long French style.

#include <string>

#include "CorvelCore/Import/ImportProposal.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

std::string displayTitle(const ImportProposal& proposal, ActivityType type);

} // namespace corvel
