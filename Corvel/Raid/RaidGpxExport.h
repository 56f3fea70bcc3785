#pragma once
// The GPX files of a raid's stages, one per stage, written into a new folder
// named after the raid inside a folder the user chose. Names come from user
// text, so they are cleaned into one path component each (safeFileName), and
// every file is created exclusively: a name already taken, by an earlier
// export or anything planted there, is never replaced nor followed; the next
// free " (k)" name is taken instead. Each file is written whole under a
// temporary name and then linked to its final name, which fails rather than
// replaces. Blocking: run it on a worker.

#include <QString>

#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

class SqliteActivityRepository;

struct RaidGpxExportResult {
    std::filesystem::path folder;
    /// The folder could not be made (nothing was written); its reason.
    std::optional<std::string> folderFailure;
    std::vector<std::filesystem::path> written;
    /// Stages without a readable track: skipped, as a stage without GPS data is.
    int skipped = 0;
    /// Stages whose file could not be written.
    int failed = 0;
};

/// `progress(done, total)` after each stage, on the calling thread.
RaidGpxExportResult writeRaidGPXFiles(SqliteActivityRepository& repository, const std::filesystem::path& chosen,
                                      const std::string& raidName, const std::vector<ActivitySummary>& stages,
                                      const std::function<void(int, int)>& progress = {});

/// Creates `folder/base.gpx`, else `base (2).gpx`, `base (3).gpx`… with
/// `bytes`, never replacing a file; the path written, or empty with `errno` set.
std::filesystem::path writeExclusiveFile(const std::filesystem::path& folder, const std::string& base,
                                         const std::string& extension, const std::vector<std::uint8_t>& bytes);

/// The sentence of the "Export du raid" alert for a run that did not go
/// through; empty when every stage with a track was written.
QString raidGpxExportFailureText(const RaidGpxExportResult& result);

} // namespace corvel
