#pragma once
// «Reconstruire depuis les fichiers»: the track files of the synced folder
// made activities again, each as the library held it. An original comes back
// as its import gives it (two files of one outing the user kept both come
// back both), but the FIT or TCX original beside a GPX rendition of its
// edited track (one this program wrote, of its name, places and times),
// which comes back through its rendition, with the original's count. A copy comes
// back with the device's count it had: its file names its source by digest
// and the edit made (`CopySource`), the edit is made again on the source's
// own points as the rebuild reads them, and only when that gives the copy's
// points does the copy take what the edit keeps of the source's count; a
// claim those points do not bear out gives the copy's own points' figures. A
// copy of a recording without positions takes its source's figures. The
// title and type the user gave a file's activity come back from their record
// (`UserTitles`, by the file's digest) over those the file suggests.
//
// Blocking and not thread-safe: one call at a time, from any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/FileStorageService.h"

namespace corvel {

class LibraryRebuild {
public:
    /// Reads every file of `files` once for its digest, by which copies name
    /// their sources, and finds the originals that renditions stand for.
    /// `userTitles`: the records of the synced folder (`FileStorageService::userTitles`).
    LibraryRebuild(ImportService& importer, SqliteActivityRepository& repository, std::vector<StoredFile> files,
                   std::map<std::string, UserTitle> userTitles = {});

    enum class Outcome { created, duplicate };
    /// The activity of `file`, unless the library has it already (named by an
    /// activity, these very bytes, or an original through its rendition).
    /// Throws what reading the file throws.
    Outcome rebuild(const StoredFile& file);

private:
    /// What a later copy takes from a file the rebuild read.
    struct Known {
        DeviceTotals totals;
        ActivityType type = ActivityType::other;
        std::optional<ParsedTrack::Summary> figures; ///< a recording without positions
    };
    std::optional<Known> known(const std::filesystem::path& file, int depth);
    ImportService::RebuiltCount countOf(const ParsedTrack& parsed, int depth);
    Known knownOf(const ImportProposal& proposal) const;
    /// The type the activity of `proposal` comes back with: the user's, else the file's.
    ActivityType typeOf(const ImportProposal& proposal) const;

    ImportService& importer_;
    SqliteActivityRepository& repository_;
    std::map<std::string, std::filesystem::path> byDigest_;
    std::set<std::filesystem::path> rendered_;
    std::map<std::filesystem::path, std::optional<Known>> known_;
    std::set<std::filesystem::path> reading_; ///< a chain of sources being read: no loop
    std::map<std::string, UserTitle> userTitles_; ///< by file digest
};

} // namespace corvel
