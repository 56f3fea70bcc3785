#pragma once
// Copies the track files of a Strava bulk export (its zip file, or the folder
// it unpacks to) into a fresh working folder, decompressed. Reads nothing
// inside the track files: the caller imports the written files and removes
// the working folder afterwards; what a run killed meanwhile left goes at the
// next run's first use.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

struct StravaArchiveResult {
    /// Every file written, in the order of writing. A file keeps its track
    /// file's name; a name met again goes into a numbered subfolder ("2/a.gpx").
    std::vector<std::filesystem::path> extractedFiles;
    std::filesystem::path workingDirectory;
    /// The track files whose reading, decompression or writing failed, in
    /// order: the member's path in an archive, the file's name in a folder.
    std::vector<std::string> failedMembers;

    std::size_t failedCount() const noexcept { return failedMembers.size(); }

    friend bool operator==(const StravaArchiveResult&, const StravaArchiveResult&) = default;
};

/// What one export may write into the working folder. A real export of
/// thousands of activities stays far below them; a crafted archive whose
/// few kilobytes expand to gigabytes does not.
struct StravaExtractionLimits {
    /// Bytes written in all, over every track file.
    std::uint64_t maxTotalBytes = std::uint64_t(32) << 30;
    /// Bytes written per byte read from the export, over the whole export.
    std::uint64_t maxExpansionRatio = 100;
    /// What an export may write before the ratio applies (small files
    /// compress far better than large ones).
    std::uint64_t ratioAllowance = std::uint64_t(64) << 20;
    /// Free space left in the working folder's file system after each write.
    std::uint64_t freeSpaceMargin = std::uint64_t(256) << 20;
};

/// One call at a time; holds no state between calls.
class StravaArchiveImporter {
public:
    StravaArchiveImporter() = default;
    /// `workFolder`: where the working folders go (made 0700 when missing),
    /// the temporary directory when empty.
    explicit StravaArchiveImporter(StravaExtractionLimits limits, std::filesystem::path workFolder = {})
        : limits_(limits), workFolder_(std::move(workFolder))
    {
    }

    /// Reads the export's zip file by offset (never whole: an export is mostly
    /// photos and can be gigabytes). Throws the file's error, an ArchiveError
    /// of its central directory, or the error of making the working folder.
    /// An export that would pass the extraction limits, or fill the disk,
    /// stops with ArchiveError `expansionLimitExceeded` or `insufficientSpace`
    /// and leaves no working folder behind.
    StravaArchiveResult extractArchive(const std::filesystem::path& zipFile);
    /// Reads the direct children of the export's activities folder. Throws
    /// the error of making the working folder, and the limit errors above.
    StravaArchiveResult extractFolder(const std::filesystem::path& folder);

    /// The folder itself when named "activities", else its "activities"
    /// subfolder when there is one, else the folder itself.
    static std::filesystem::path activitiesFolder(const std::filesystem::path& folder);
    /// A new folder "strava-import-<UUID>" of mode 0700 in the work folder,
    /// made once the leftovers of a killed run are gone.
    std::filesystem::path makeWorkingDirectory();
    /// Removes the working folders left in the work folder by a run that was
    /// killed. Done once, before the first extraction, whoever calls first;
    /// never with a temporary directory shared with other programs.
    void removeLeftovers();

    /// The file name to write for a member or file name, when it is a track
    /// file (.gpx, .fit or .tcx, each maybe .gz): its last path component
    /// without ".gz", and whether it is compressed. Nothing for other files
    /// and for names that could not stay inside the working folder.
    struct TrackFileName {
        std::string fileName;
        bool compressed = false;
    };
    static std::optional<TrackFileName> trackFileName(std::string_view name);

    /// What one file may hold, read or decompressed.
    static constexpr std::size_t maxFileSize = std::size_t(512) << 20;

private:
    void removeLeftoversLocked();

    StravaExtractionLimits limits_;
    std::filesystem::path workFolder_;
    /// makeWorkingDirectory's folder, its caller holding `mutex_`.
    std::filesystem::path newWorkingDirectory() const;
    bool leftoversRemoved_ = false;
    std::mutex mutex_;
};

} // namespace corvel
