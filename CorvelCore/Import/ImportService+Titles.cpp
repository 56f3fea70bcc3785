// The title a track file gives its activity, and the record of one it does
// not give: a rebuild after a lost store reads the stored file only, whose
// name is the organisation pattern's, not the name of the file imported.
#include "CorvelCore/Import/ImportService.h"

#include "CorvelCore/Import/AppleHealthImporter.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

std::string ImportService::titleFromFile(const ParsedTrack& parsed, const std::filesystem::path& file)
{
    std::string title;
    if (parsed.name && !parsed.name->empty())
        title = AppleHealthImporter::frenchRouteTitle(*parsed.name).value_or(*parsed.name);
    else // a name's bytes need not be UTF-8: read as the archives' names are
        title = Text::sanitizedUtf8(file.stem().string());
    // A file's name as long as a book is cut where every surface still shows it whole.
    return limitedTitle(title);
}

void ImportService::keepTitleBeyondFile(const ImportProposal& proposal, const ActivityCreationPayload& payload,
                                        ActivityType type, const std::string& title)
{
    try {
        const std::string kept = limitedTitle(title);
        const bool titleRead = kept == titleFromFile(proposal.parsed, storage_.fileURL(payload.sourceFileName));
        const bool typeRead =
            type == suggestedType(proposal.parsed, proposal.fileFormat).value_or(ActivityType::other);
        if (!titleRead || !typeRead)
            storage_.keepUserTitle(payload.fileSHA256, {kept, type});
    } catch (const std::exception& error) {
        // The store has it: only a rebuild after its loss would not.
        Logger("Import").error(std::string("the title and type chosen are kept in the library only: ") + error.what());
    }
}

} // namespace corvel
