#include "CorvelCore/Import/RecordingCopy.h"

#include <system_error>
#include <utility>

#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AtomicFile.h"

namespace corvel {

namespace {

/// Removes the temporary file on every way out of the road.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path file) : file_(std::move(file)) {}
    ~TemporaryFile()
    {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const noexcept { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace

std::vector<std::uint8_t> copyDocument(std::string_view title, ActivityType type,
                                       const RecordingCopies::Recording& recording, std::optional<std::string> identifier)
{
    GPXWriter::KeptContent kept;
    kept.copyIdentifier = std::move(identifier);
    kept.exact = true;
    return GPXWriter::write(title, type, recording.track.points, {}, kept, recording.track.partStarts);
}

std::optional<ParsedTrack::Summary> storedFigures(const ActivitySummary& stored)
{
    if (!(stored.duration > 0) && !(stored.distance > 0))
        return std::nullopt;
    ParsedTrack::Summary summary;
    summary.startDate = stored.startDate;
    summary.duration = stored.duration;
    summary.timerTime = stored.movingDuration;
    summary.distance = stored.distance;
    summary.avgSpeed = stored.avgSpeed;
    summary.maxSpeed = stored.maxSpeed;
    summary.elevationGain = stored.elevationGain;
    summary.elevationLoss = stored.elevationLoss;
    summary.avgHeartRate = stored.avgHeartRate;
    summary.maxHeartRate = stored.maxHeartRate;
    return summary;
}

Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse, const std::filesystem::path& folder,
                  const std::optional<ParsedTrack::Summary>& summary)
{
    if (recording.track.points.empty() && summary) {
        // No point to write in a track file: the copy is its figures, as a
        // recording without positions is, and has no file of its own.
        ImportProposal proposal;
        proposal.parsed.summary = summary;
        proposal.figureRule = {importer.pauseRule(), type};
        ImportService::Figures figured = ImportService::figures(proposal.parsed, proposal.figureRule);
        proposal.stats = figured.stats;
        proposal.figureStamp = std::move(figured.stamp);
        proposal.suggestedActivityType = type;
        proposal.suggestedTitle = title;
        return importer.createActivityWithoutCopy(proposal, std::string(), type, title);
    }
    const std::string identifier = Uuid::random().toString();
    const auto document = copyDocument(title, type, recording, identifier);
    const TemporaryFile file(folder / (identifier + ".gpx"));
    AtomicFile::write(file.path(), {reinterpret_cast<const char*>(document.data()), document.size()});
    const ImportProposal proposal = importer.proposeCopy(file.path(), type, title, recording.totals);
    // The proposal's duplicate hint does not matter: the copy is wanted.
    return importer.commitImport(proposal, type, title, isCourse);
}

} // namespace corvel
