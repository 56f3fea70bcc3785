#include "CorvelCore/Import/RecordingCopy.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "CorvelCore/Import/GPXWriter.h"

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

void writeWhole(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out)
        out.close();
    if (!out) {
        const int error = errno != 0 ? errno : EIO;
        throw std::filesystem::filesystem_error("cannot write the temporary track file", file,
                                                std::error_code(error, std::generic_category()));
    }
}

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
    writeWhole(file.path(), document);
    const ImportProposal proposal =
        importer.proposeImportWithHints(file.path(), type, title, ActivityOrigin::manualImport, std::nullopt);
    // The proposal's duplicate hint does not matter: the copy is wanted.
    return importer.commitImport(proposal, type, title, isCourse);
}

} // namespace corvel
