#pragma once
// Keeps the library's source track files in the "Documents" folder of the Drive
// container, each under the relative path the organisation pattern gives for
// its activity: stores imported files (numbering a taken name), resolves,
// writes, deletes and lists them, and plans and carries out a reorganisation.
//
// The files are the user's originals: nothing here overwrites a file under
// another name, and moves never replace what is already at their destination.
//
// The folder may be shared by several machines, each with its own store. Given
// the store's record of the files it made (`setOwners`), a file is moved,
// rewritten or deleted only when this store made it, and the temporary files
// carry the store's key, so that nothing of another machine's is touched.
//
// Nothing written or deleted here leaves the folder's real tree: a write whose
// folder, its symbolic links resolved, lies outside is refused (throughLink),
// and nothing is ever deleted or moved through a link (a link itself at most).
//
// A serialised worker: every call runs under the service's lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
#include "CorvelCore/Store/StoredFileOwners.h"
#include "CorvelCore/Store/UserTitles.h"
#include "CorvelCore/Track/ActivityDescriptor.h"

namespace corvel {

enum class FileStorageErrorKind {
    sourceNotFound,
    fileNotFound,
    collisionUnresolvable, ///< the path and its variants _2 to _999 are all taken
    diskFull,              ///< the disk of the synced folder is full (detail: the folder)
    notOwned,              ///< another store made the file: it is not changed here
    throughLink,           ///< a symbolic link leads the write out of the folder (detail: the link)
    notWritable,           ///< a folder of the synced folder refuses writes (detail: the folder)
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

/// What emptying the synced folder did, and what it left there.
struct FolderEmptying {
    /// Files removed (with a record of owners: this store's own).
    int removed = 0;
    /// This store's files that could not be removed.
    std::vector<std::string> notRemoved;
    /// Track files still in the folder afterwards that no activity of this
    /// store named: another store's, let go by a deletion made final earlier,
    /// or put there by hand. Relative to the folder.
    std::vector<std::string> left;
    /// Track files this store inherited (named before the folder's files had
    /// owners, which another machine may name too): kept, their records let go.
    std::vector<std::string> inherited;
    /// The symbolic links met, relative to the folder: what is behind them stays.
    std::vector<std::string> links;
};

/// What a start found that a killed run left in the synced folder.
struct LeftoverReport {
    int temporaryFilesRemoved = 0;
    /// Copies this store made that no activity names, made since the start:
    /// kept, for the import under way names them.
    std::vector<std::string> unnamedCopies;
    /// Copies this store made before the start that no activity names (an
    /// import killed between the copy and its record), removed: the source
    /// they copy is still where the import took it, or gone with its export.
    std::vector<std::string> unnamedCopiesRemoved;
    /// Records of files that never took their names, forgotten (inherited
    /// files no activity names any more among them).
    int recordsForgotten = 0;
};

/// The variant of a relative path for a collision number: "a/b.gpx" → "a/b_2.gpx",
/// "a/b" → "a/b_2".
std::string numberedVariant(std::string_view path, int number);
/// A file name's stem before numbering, as `numberedVariant` gave it ("ride_2" → "ride"); any other unchanged.
std::string unnumberedStem(const std::string& stem);

class FileStorageService {
public:
    FileStorageService(std::shared_ptr<DriveContainer> container, OrganizationPattern pattern);

    /// The store's record of the files it made; without one (tests of the
    /// folder alone) every file counts as this service's. Must outlive it.
    void setOwners(StoredFileOwners* owners);
    /// Whether this store made the file (always, without a record). A file
    /// it only inherited (named before the folder's files had owners) is not
    /// its own: a move copies it, a deletion lets it go and leaves it there.
    bool ownsFile(std::string_view relativePath);

    /// The pattern of later stores.
    void updatePattern(OrganizationPattern pattern);
    OrganizationPattern pattern() const;

    /// Every visible file ending in .gpx, .fit or .tcx (any case) below the
    /// folder, with its relative path; empty when the folder cannot be read.
    std::vector<StoredFile> listFiles();

    /// Removes everything inside the folder, the folder itself staying; failures
    /// to remove an entry are ignored. With a record of owners, only the files
    /// this store made (and its temporary files) go; the rest is another's.
    /// A file reached through a symbolic link stays (and its record goes).
    /// Says what it removed and what it left.
    FolderEmptying deleteAllFiles();

    /// What a run killed midway left: this store's temporary files last
    /// changed before `processStart` are removed; its copies that `isOrphan`
    /// says no activity names are reported, and its records of files that are
    /// not there forgotten. Nothing another store or the user made is touched.
    /// Its copies no activity names are removed when made before `processStart`.
    LeftoverReport cleanUpLeftovers(std::filesystem::file_time_type processStart,
                                    const std::function<bool(const std::string&)>& isOrphan);

    /// The relative path of a visible track file below the folder whose
    /// SHA-256 (hexadecimal) is `digest`; each file is read whole.
    std::optional<std::string> findByDigest(std::string_view digest);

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

    /// Removes the file and the folders that it leaves empty. A file another
    /// store made, or one reached through a symbolic link, is left where it is.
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

    // ---- The title and type the user gave an activity (`UserTitles`), by its file's digest

    /// Keeps `record` for the track file whose digest is `digest`, replacing
    /// the one kept before, whole or not at all. Throws as a write does.
    void keepUserTitle(std::string_view digest, const UserTitle& record);
    /// The record of `from` becomes that of `to` (the file rewritten in place
    /// since); nothing when there is none. Failures are ignored.
    void moveUserTitle(std::string_view from, std::string_view to);
    /// The records of these digests go; failures are ignored.
    void forgetUserTitles(const std::vector<std::string>& digests);
    /// Every record the folder holds, by digest; one that does not read as a
    /// record (`UserTitles::decode`), or is no plain file, is left out; none
    /// when the folder cannot be read.
    std::map<std::string, UserTitle> userTitles();

    /// Removes the folders above a removed file, nearest first, while they hold
    /// only hidden entries; never the "Documents" folder or anything outside it.
    void pruneEmptyFolders(const std::filesystem::path& removedFile);

private:
    std::string uniquePathLocked(std::string_view path, const std::optional<std::string>& current);
    std::vector<StoredFile> listFilesLocked();
    bool ownsLocked(const std::string& relativePath);
    bool inheritsLocked(const std::string& relativePath);
    std::string storeFileLocked(const std::filesystem::path& source, const ActivityDescriptor& descriptor,
                                const std::optional<std::string>& current);
    std::string temporaryPrefixLocked();
    std::string copyNewClaimed(const std::filesystem::path& source, const std::string& finalPath);
    void pruneUnlocked(const std::filesystem::path& removedFile);
    void pruneLocked(const std::filesystem::path& removedFile) noexcept;
    /// Throws throughLink unless `location`'s folder, links resolved, is inside.
    void refuseWriteOutsideLocked(const std::filesystem::path& location);
    /// The symbolic link a deletion or a move at `location` would go through.
    std::optional<std::filesystem::path> linkOnTheWayLocked(const std::filesystem::path& location);
    std::string relativeToFolderLocked(const std::filesystem::path& location);
    std::filesystem::path userTitleLocationLocked(std::string_view digest);
    enum class MoveOutcome { moved, destinationExists, notOwned, throughLink };
    MoveOutcome moveLocked(const ReorganizationMove& move);

    const std::shared_ptr<DriveContainer> container_;
    OrganizationPattern pattern_;
    mutable std::mutex mutex_;
    StoredFileOwners* owners_ = nullptr;
    std::string temporaryPrefix_; // under mutex_: ".corvel-" and the owner's key
    /// Under mutex_: what this service stored, never taken for a killed import's orphan.
    std::set<std::string> storedHere_;
};

} // namespace corvel
