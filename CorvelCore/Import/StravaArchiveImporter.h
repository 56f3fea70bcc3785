#pragma once
// Copies the track files of a Strava bulk export (its zip file, or the folder
// it unpacks to) into a fresh working folder, decompressed. Reads nothing
// inside the track files: the caller imports the written files and removes
// the working folder afterwards.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

struct StravaArchiveResult {
    /// Every file written, in the order of writing; a name written twice is listed twice.
    std::vector<std::filesystem::path> extractedFiles;
    std::filesystem::path workingDirectory;
    /// Track files whose reading, decompression or writing failed.
    std::size_t failedCount = 0;

    friend bool operator==(const StravaArchiveResult&, const StravaArchiveResult&) = default;
};

/// One call at a time; holds no state between calls.
class StravaArchiveImporter {
public:
    /// Reads the export's zip file by offset (never whole: an export is mostly
    /// photos and can be gigabytes). Throws the file's error, an ArchiveError
    /// of its central directory, or the error of making the working folder.
    StravaArchiveResult extractArchive(const std::filesystem::path& zipFile);
    /// Reads the direct children of the export's activities folder. Throws
    /// only the error of making the working folder.
    StravaArchiveResult extractFolder(const std::filesystem::path& folder);

    /// The folder itself when named "activities", else its "activities"
    /// subfolder when there is one, else the folder itself.
    static std::filesystem::path activitiesFolder(const std::filesystem::path& folder);
    /// A new folder "strava-import-<UUID>" in the temporary directory.
    static std::filesystem::path makeWorkingDirectory();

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
    std::mutex mutex_;
};

} // namespace corvel
