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
    kept.deviceTotals = DeviceTotalsCodec::encode(recording.totals);
    kept.exact = true;
    return GPXWriter::write(title, type, recording.track.points, {}, kept, recording.track.partStarts);
}

Uuid importAsCopy(ImportService& importer, const std::string& title, ActivityType type,
                  const RecordingCopies::Recording& recording, bool isCourse, const std::filesystem::path& folder)
{
    const std::string identifier = Uuid::random().toString();
    const auto document = copyDocument(title, type, recording, identifier);
    const TemporaryFile file(folder / (identifier + ".gpx"));
    AtomicFile::write(file.path(), {reinterpret_cast<const char*>(document.data()), document.size()});
    const ImportProposal proposal =
        importer.proposeImportWithHints(file.path(), type, title, ActivityOrigin::manualImport, std::nullopt);
    // The proposal's duplicate hint does not matter: the copy is wanted.
    return importer.commitImport(proposal, type, title, isCourse);
}

} // namespace corvel
