#pragma once
// Keeps the library's source track files in the "Documents" folder of the Drive
// container, each under the relative path the organisation pattern gives for
// its activity: stores imported files (numbering a taken name), resolves,
// writes, deletes and lists them, and plans and carries out a reorganisation.
//
// The files are the user's originals: nothing here overwrites a file under
// another name, and moves never replace what is already at their destination.
//
// A serialised worker: every call runs under the service's lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Track/ActivityDescriptor.h"

namespace corvel {

enum class FileStorageErrorKind {
    sourceNotFound,
    fileNotFound,
    collisionUnresolvable, ///< the path and its variants _2 to _999 are all taken
};

std::string_view errorKindName(FileStorageErrorKind kind) noexcept;

using FileStorageError = ComponentError<FileStorageErrorKind>;

/// One stored file to consider in a reorganisation.
struct ReorganizationEntry {
    ActivityDescriptor descriptor;
    std::string currentRelativePath;

    friend bool operator==(const ReorganizationEntry&, const ReorganizationEntry&) = default;
};

/// One file to move.
struct ReorganizationMove {
    Uuid activityId;
    std::string from;
    std::string to;

    friend bool operator==(const ReorganizationMove&, const ReorganizationMove&) = default;
};

/// A listed track file.
struct StoredFile {
    std::filesystem::path location;
    std::string relativePath;

    friend bool operator==(const StoredFile&, const StoredFile&) = default;
};

/// The variant of a relative path for a collision number: "a/b.gpx" → "a/b_2.gpx",
/// "a/b" → "a/b_2".
std::string numberedVariant(std::string_view path, int number);

class FileStorageService {
public:
    FileStorageService(std::shared_ptr<DriveContainer> container, OrganizationPattern pattern);

    /// The pattern of later stores.
    void updatePattern(OrganizationPattern pattern);
    OrganizationPattern pattern() const;

    /// Every visible file ending in .gpx, .fit or .tcx (any case) below the
    /// folder, with its relative path; empty when the folder cannot be read.
    std::vector<StoredFile> listFiles();

    /// Removes everything inside the folder, the folder itself staying; failures
    /// to remove an entry are ignored.
    void deleteAllFiles();

    /// Copies `source` to the rendered path of `descriptor` (or its first free
    /// variant) and returns that relative path. `current`, when given, is where
    /// the activity's file is now; it may keep its name and is replaced there.
    std::string storeFile(const std::filesystem::path& source, const ActivityDescriptor& descriptor,
                          const std::optional<std::string>& current = std::nullopt);
    /// Whether no activity names a stored file (its relative path).
    using OrphanTest = std::function<bool(const std::string& relativePath)>;
    /// A new file's `storeFile`: a file already at the rendered path (or a
    /// variant) with the same bytes that `isOrphan` says no activity names,
    /// and that no call of this service stored, is one an import killed before
    /// its commit left behind: its path is given again and nothing is copied,
    /// so that a file is never stored twice side by side.
    std::string storeNewFile(const std::filesystem::path& source, const ActivityDescriptor& descriptor,
                             const OrphanTest& isOrphan);

    std::filesystem::path fileURL(std::string_view relativePath);

    /// Replaces the file atomically and durably; missing folders are not created.
    void writeFile(std::string_view relativePath, std::span<const std::uint8_t> bytes);

    /// Writes a new file at `relativePath`, or at its first variant _2 … _999
    /// that names nothing at the moment of writing, and returns the path
    /// written; never replaces an existing file. Missing folders are not created.
    std::string writeNewFile(std::string_view relativePath, std::span<const std::uint8_t> bytes);

    /// Removes the file and the folders that it leaves empty.
    void deleteFile(std::string_view relativePath);

    /// The moves that bring every entry to `pattern`'s layout, numbering the
    /// targets that another entry's file holds. Unless `dryRun`, the moves are
    /// carried out at once; a move whose destination exists is then skipped,
    /// logged and left out of the result.
    std::vector<ReorganizationMove> planReorganization(const std::vector<ReorganizationEntry>& entries,
                                                       const OrganizationPattern& pattern, bool dryRun);

    /// Carries out the moves in order; a move whose source is gone or whose
    /// destination exists is skipped (and logged). Returns the moves carried out.
    std::vector<ReorganizationMove> applyReorganization(const std::vector<ReorganizationMove>& moves);

    /// `path`, or its first variant _2 … _999 that names nothing on disk; a
    /// path equal to `current` counts as free.
    std::string uniquePath(std::string_view path, const std::optional<std::string>& current = std::nullopt);

    /// Removes the folders above a removed file, nearest first, while they hold
    /// only hidden entries; never the "Documents" folder or anything outside it.
    void pruneEmptyFolders(const std::filesystem::path& removedFile);

private:
    std::string uniquePathLocked(std::string_view path, const std::optional<std::string>& current);
    void pruneUnlocked(const std::filesystem::path& removedFile);
    void pruneLocked(const std::filesystem::path& removedFile) noexcept;
    enum class MoveOutcome { moved, destinationExists };
    MoveOutcome moveLocked(const ReorganizationMove& move);

    const std::shared_ptr<DriveContainer> container_;
    OrganizationPattern pattern_;
    mutable std::mutex mutex_;
    /// Under mutex_: what this service stored, never taken for a killed import's orphan.
    std::set<std::string> storedHere_;
};

} // namespace corvel
