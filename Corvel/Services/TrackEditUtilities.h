#pragma once
// Small helpers of the hub's track operations: the name of a GPX document, the
// copy of a stage for another route, a copy's word on its sources, and the
// removal of temporary files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

/// The text of the document's first "<name>" element (whatever holds it),
/// trimmed, with the five predefined XML references decoded in one pass;
/// nothing when there is none or it is blank.
std::optional<std::string> extractGPXName(std::string_view document);

/// A copy of `stage` for the route `routeId`: a new identifier, every other
/// field kept, created and modified at `now`.
Stage copyStage(const Stage& stage, const Uuid& routeId, Date now = corvel::now());

/// What a copy's file says it was made from: `claims[i]` with the digest of
/// the stored file of `sources[i]`; none when a source has no file that reads.
std::vector<CopySource> copySources(SqliteActivityRepository& repository, FileStorageService& storage,
                                    std::vector<CopySource> claims, const std::vector<Uuid>& sources);

/// Deletes the file; any failure (already gone, no permission) is ignored.
void removeTemporaryFile(const std::filesystem::path& file) noexcept;

/// A new folder of the temporary directory that only the user may enter
/// (mode 0700), removed with what it holds when the value goes. Throws the
/// file system's error when it cannot be made.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace corvel
