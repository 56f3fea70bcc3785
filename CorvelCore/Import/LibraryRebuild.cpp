#include "CorvelCore/Import/LibraryRebuild.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace {

// No chain of copies of copies is this long: a longer one is a loop of forged words.
constexpr int kDeepestSource = 64;

bool isTrackRecord(const std::filesystem::path& file)
{
    try {
        const SourceFileFormat format = ImportService::detectFormat(file);
        return format == SourceFileFormat::fit || format == SourceFileFormat::tcx;
    } catch (...) {
        return false;
    }
}

// A GPX file this program wrote (a rendition of an edited track among them),
// told by how its writer begins every document: a GPX file of the same outing
// that the user imported beside a recording is not its rendition.
bool writtenHere(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return GPXWriter::beginsAsWrittenHere(head);
}

std::string folderAndStem(const std::filesystem::path& file)
{
    std::filesystem::path plain = file;
    if (Text::lowercased(plain.extension().string()) == ".gz")
        plain = plain.parent_path() / plain.stem();
    return (plain.parent_path() / unnumberedStem(plain.stem().string())).string();
}

} // namespace

LibraryRebuild::LibraryRebuild(ImportService& importer, SqliteActivityRepository& repository,
                               std::vector<StoredFile> files, std::map<std::string, UserTitle> userTitles)
    : importer_(importer), repository_(repository), userTitles_(std::move(userTitles))
{
    std::set<std::string> records; // folder and stem of each FIT or TCX file
    for (const StoredFile& file : files)
        if (isTrackRecord(file.location))
            records.insert(folderAndStem(file.location));
    for (const StoredFile& file : files) {
        if (const std::optional<std::string> digest = sourceDigest(file.location))
            byDigest_.emplace(*digest, file.location);
        bool gpx = false;
        try {
            gpx = ImportService::detectFormat(file.location) == SourceFileFormat::gpx;
        } catch (...) {
        }
        // Only a GPX file of this program's named after a recording beside it may render one.
        if (gpx && records.contains(folderAndStem(file.location)) && writtenHere(file.location))
            if (std::optional<std::filesystem::path> original = ImportService::originalBeside(file.location))
                rendered_.insert(*original);
    }
}

ActivityType LibraryRebuild::typeOf(const ImportProposal& proposal) const
{
    if (const auto record = userTitles_.find(proposal.fileSHA256); record != userTitles_.end() && record->second.type)
        return *record->second.type;
    return proposal.suggestedActivityType.value_or(ActivityType::other);
}

LibraryRebuild::Known LibraryRebuild::knownOf(const ImportProposal& proposal) const
{
    Known k;
    // A copy made of it was made of the activity as the user had typed it.
    k.type = typeOf(proposal);
    if (proposal.parsed.points.empty()) {
        k.figures = proposal.parsed.summary;
        // Its day, wherever the file gave it.
        if (k.figures && !k.figures->startDate)
            k.figures->startDate = proposal.parsed.startDate;
    } else
        k.totals = ImportService::deviceTotals(proposal.parsed);
    return k;
}

std::optional<LibraryRebuild::Known> LibraryRebuild::known(const std::filesystem::path& file, int depth)
{
    if (const auto found = known_.find(file); found != known_.end())
        return found->second;
    if (depth > kDeepestSource || reading_.contains(file))
        return std::nullopt;
    reading_.insert(file);
    std::optional<Known> k;
    try {
        k = knownOf(importer_.proposeRebuilt(file, [&](const ParsedTrack& parsed) { return countOf(parsed, depth); }));
    } catch (...) {
        // A source that does not read bears out no word.
    }
    reading_.erase(file);
    known_[file] = k;
    return k;
}

ImportService::RebuiltCount LibraryRebuild::countOf(const ParsedTrack& parsed, int depth)
{
    if (parsed.madeFrom.empty())
        return {};
    std::vector<ReadSource> sources;
    for (const CopySource& claim : parsed.madeFrom) {
        const auto found = byDigest_.find(claim.digest);
        if (found == byDigest_.end())
            return {};
        const std::optional<Known> source = known(found->second, depth + 1);
        if (!source)
            return {};
        if (parsed.points.empty()) {
            // A copy of a recording without positions is that recording's figures.
            if (parsed.madeFrom.size() == 1 && claim.edit == CopyEdit::copy && source->figures)
                return {std::nullopt, source->figures};
            return {};
        }
        if (source->figures)
            return {};
        try {
            const ParsedTrack read = ImportService::readTrack(found->second);
            // The points as the store kept them when the copy was made.
            TrackPointCodec::PartedTrack track =
                TrackPointCodec::decodeParted(TrackPointCodec::encodePoints(read.points, read.partStarts));
            sources.push_back({{std::move(track), source->totals}, source->type});
        } catch (...) {
            return {};
        }
    }
    return {checkedCount(parsed.madeFrom, sources, {parsed.points, parsed.partStarts}), std::nullopt};
}

LibraryRebuild::Outcome LibraryRebuild::rebuild(const StoredFile& file)
{
    // Named by an activity, or by one in the trash that may come back:
    // already in the library, whatever its content says.
    if (repository_.isSourceFileNamed(file.relativePath) || rendered_.contains(file.location))
        return Outcome::duplicate;
    reading_.insert(file.location);
    ImportProposal proposal;
    try {
        proposal = importer_.proposeRebuilt(file.location, [&](const ParsedTrack& parsed) { return countOf(parsed, 0); });
    } catch (...) {
        reading_.erase(file.location);
        throw;
    }
    reading_.erase(file.location);
    known_[file.location] = knownOf(proposal);
    if (proposal.duplicateOfActivityId)
        return Outcome::duplicate;
    const auto record = userTitles_.find(proposal.fileSHA256);
    const bool titled = record != userTitles_.end() && !record->second.title.empty();
    importer_.createActivityWithoutCopy(proposal, file.relativePath, typeOf(proposal),
                                        titled ? record->second.title : proposal.suggestedTitle);
    // The file is now this activity's, this store's as an imported one's is:
    // « Tout supprimer » takes it with the activity. Recorded after the
    // activity, so that a run killed between leaves no record that a start
    // would take for a killed import's copy to remove.
    if (!repository_.inheritsFile(file.relativePath))
        repository_.claimFile(file.relativePath);
    return Outcome::created;
}

} // namespace corvel
