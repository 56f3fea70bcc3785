#include "Corvel/Services/ProposalDisplayTitle.h"

#include <chrono>

#include "CorvelCore/Platform/DateFormatting.h"

namespace corvel {

std::string displayTitle(const ImportProposal& proposal, ActivityType type)
{
    if (proposal.parsed.name && !proposal.parsed.name->empty())
        return *proposal.parsed.name;
    Date date = std::chrono::system_clock::now();
    if (proposal.parsed.startDate)
        date = *proposal.parsed.startDate;
    else if (proposal.parsed.summary && proposal.parsed.summary->startDate)
        date = *proposal.parsed.summary->startDate;
    return std::string(displayName(type)) + " — " + DateFormatting::format(date, DateStyle::longStyle, DateStyle::none);
}

} // namespace corvel
