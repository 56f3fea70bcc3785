#include "Corvel/Services/ProposalDisplayTitle.h"

#include <chrono>

#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

std::string displayTitle(const ImportProposal& proposal, ActivityType type)
{
    // The title the proposal was made with when a caller gave it (a workout's
    // French title) or the file names its track: the service has put that name
    // in its French form where it has one, and within the title limit.
    if (!proposal.suggestedTitle.empty()
        && (proposal.suggestedTitleHinted || (proposal.parsed.name && !proposal.parsed.name->empty())))
        return proposal.suggestedTitle;
    if (proposal.parsed.name && !proposal.parsed.name->empty())
        return limitedTitle(*proposal.parsed.name);
    Date date = std::chrono::system_clock::now();
    if (proposal.parsed.startDate)
        date = *proposal.parsed.startDate;
    else if (proposal.parsed.summary && proposal.parsed.summary->startDate)
        date = *proposal.parsed.summary->startDate;
    return std::string(displayName(type)) + " — " + DateFormatting::format(date, DateStyle::longStyle, DateStyle::none);
}

} // namespace corvel
