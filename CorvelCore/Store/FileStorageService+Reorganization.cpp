/*
 * Moves stored files to the paths an organisation pattern gives them and tidies the folders they
 * leave. planReorganization works out every target under one lock and, unless it is a dry run,
 * hands each move to moveLocked; applyReorganization feeds moveLocked a plan made earlier.
 * moveLocked checks ownership and symbolic links first, then renames an owned file or copies an
 * inherited one. Each public call takes mutex_ once, and the Locked and Unlocked helpers expect it
 * to be held already.
 */
#include "CorvelCore/Store/FileStorageService.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Store/FolderFiles.h"

namespace corvel {

namespace fs = std::filesystem;

using FolderFiles::existsHere;
using FolderFiles::isHidden;
using FolderFiles::renameNoReplace;
using FolderFiles::temporaryStem;
using FolderFiles::throwErrno;

namespace {

// Any exception counts as a no, so a folder that is away or unavailable answers the same as an
// invalid path.
bool isInFolder(DriveContainer& container, const std::string& relativePath)
{
    try {
        (void)container.fileURL(relativePath);
        return true;
    } catch (...) {
        return false;
    }
}

void logSkippedMove(const ReorganizationMove& move)
{
    Logger("FileStorage").info("reorganisation: destination exists, move skipped: " + move.from + " -> " + move.to);
}

} // namespace

std::vector<ReorganizationMove> FileStorageService::planReorganization(
    const std::vector<ReorganizationEntry>& entries, const OrganizationPattern& pattern, bool dryRun)
{
    std::lock_guard lock(mutex_);
    const auto calendar = ZonedCalendar::utc();
    // Holds the paths of the given entries only. A file on disk that no entry names is not seen
    // here; moveLocked meets it and skips the move.
    std::set<std::string, std::less<>> taken;
    for (const auto& entry : entries)
        taken.insert(entry.currentRelativePath);

    std::vector<ReorganizationMove> moves;
    for (const auto& entry : entries) {
        // Another store's file stays where that store put it (its path stays
        // taken). A path the folder refuses is planned: its move fails as any.
        if (owners_ && isInFolder(*container_, entry.currentRelativePath)
            && !owners_->ownsFile(entry.currentRelativePath) && !owners_->inheritsFile(entry.currentRelativePath))
            continue;
        const std::string target = pattern.render(entry.descriptor, calendar);
        // The entry's own path is freed before the search, so a file already at its rendered path
        // keeps it. A later entry may also get a path freed here, which is why the moves must run
        // in list order.
        taken.erase(entry.currentRelativePath);
        std::string candidate = target;
        // Numbers are put on the target, not on the last candidate: with "a/x.gpx" and "a/x_2.gpx"
        // taken, the result is "a/x_3.gpx".
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = numberedVariant(target, n);
        taken.insert(candidate);
        if (candidate != entry.currentRelativePath)
            moves.push_back({entry.descriptor.id, entry.currentRelativePath, candidate});
    }
    if (dryRun)
        return moves;

    std::vector<ReorganizationMove> done;
    for (const auto& move : moves) {
        // Without a dry run the answer lists only the moves that were made; skipped ones are left
        // out.
        if (moveLocked(move) == MoveOutcome::moved)
            done.push_back(move);
    }
    return done;
}

std::vector<ReorganizationMove> FileStorageService::applyReorganization(const std::vector<ReorganizationMove>& moves)
{
    std::lock_guard lock(mutex_);
    std::vector<ReorganizationMove> done;
    for (const auto& move : moves) {
        const fs::path from = container_->fileURL(move.from);
        (void)container_->fileURL(move.to); // both paths must be valid before anything moves
        if (!existsHere(from))
            continue;
        if (moveLocked(move) == MoveOutcome::moved)
            done.push_back(move);
    }
    return done;
}

// Without an owners record every file counts as owned, so the copying branch is never taken then.
FileStorageService::MoveOutcome FileStorageService::moveLocked(const ReorganizationMove& move)
{
    const fs::path from = container_->fileURL(move.from);
    const fs::path to = container_->fileURL(move.to);
    const bool inherited = !ownsLocked(move.from) && inheritsLocked(move.from);
    if (!ownsLocked(move.from) && !inherited) {
        Logger("FileStorage").info("reorganisation: another store's file is not moved: " + move.from);
        return MoveOutcome::notOwned;
    }
    // A move through a link would take the file out of the user's folder.
    if (linkOnTheWayLocked(from) || !FolderFiles::staysInside(container_->documentsURL(), to.parent_path())) {
        Logger("FileStorage").info("reorganisation: a move through a symbolic link is not made: " + move.from + " -> "
                                   + move.to);
        return MoveOutcome::throughLink;
    }
    // Folders are made only after the ownership and link checks, so a move refused by them leaves
    // no new folder behind.
    fs::create_directories(to.parent_path());
    if (inherited) {
        // Another machine may name it where it is: this store moves to a copy of its own.
        if (existsHere(to)) {
            logSkippedMove(move);
            return MoveOutcome::destinationExists;
        }
        // The old name is released only once the copy stands: if copying throws, the record of the
        // inherited file is still there.
        copyNewClaimed(from, move.to);
        owners_->releaseFile(move.from);
        return MoveOutcome::moved;
    }
    // The first test catches the common case; the rename has its own answer for a file that
    // appears at the destination after it.
    if (existsHere(to) || !renameNoReplace(from, to)) {
        logSkippedMove(move);
        return MoveOutcome::destinationExists;
    }
    if (owners_)
        owners_->fileMoved(move.from, move.to);
    pruneLocked(from);
    return MoveOutcome::moved;
}

std::string FileStorageService::uniquePath(std::string_view path, const std::optional<std::string>& current)
{
    std::lock_guard lock(mutex_);
    return uniquePathLocked(path, current);
}

// The current path counts as free, so a file stored again keeps its number: with "a/x.gpx" used by
// another file and current "a/x_2.gpx", the answer is "a/x_2.gpx".
std::string FileStorageService::uniquePathLocked(std::string_view path, const std::optional<std::string>& current)
{
    if (current && *current == path)
        return std::string(path);
    std::string candidate(path);
    for (int n = 2;; ++n) {
        if (!existsHere(container_->fileURL(candidate)))
            return candidate;
        if (current && *current == candidate)
            return candidate;
        // The pass with n at 1000 has just tested the variant numbered 999, so 999 names are tried
        // in all.
        if (n == 1000)
            throw FileStorageError(FileStorageErrorKind::collisionUnresolvable, std::string(path));
        candidate = numberedVariant(path, n);
    }
}

// Unlike pruneLocked, this passes failures on to the caller.
void FileStorageService::pruneEmptyFolders(const fs::path& removedFile)
{
    std::lock_guard lock(mutex_);
    pruneUnlocked(removedFile);
}

void FileStorageService::pruneUnlocked(const fs::path& removedFile)
{
    // Both paths are normalised because the comparison below is purely lexical.
    const fs::path documents = container_->documentsURL().lexically_normal();
    fs::path folder = removedFile.lexically_normal().parent_path();
    // A folder reached through a link is never listed nor emptied: what it
    // holds belongs to wherever the link leads.
    if (FolderFiles::firstLinkBelow(documents, folder))
        return;
    auto strictlyInside = [&](const fs::path& p) {
        // For documents "/d", the folder "/d/2024" gives "2024" and passes; "/d" gives "." and
        // "/e" gives "../e", so the climb stops before the documents folder itself.
        const fs::path relative = p.lexically_relative(documents);
        return !relative.empty() && relative != "." && *relative.begin() != "..";
    };
    const std::string ownPrefix = temporaryPrefixLocked();
    while (strictlyInside(folder)) {
        std::vector<fs::path> hidden;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!isHidden(entry.path()))
                return; // in use
            // Another store's file on its way in: the folder is in use.
            const std::string name = entry.path().filename().string();
            if (name.starts_with(temporaryStem) && !name.starts_with(ownPrefix))
                return;
            // Only gathered for now: a visible entry later in the same listing must leave them all
            // in place.
            hidden.push_back(entry.path());
        }
        for (const auto& entry : hidden)
            fs::remove_all(entry);
        // rmdir: a file that arrived meanwhile keeps the folder.
        if (::rmdir(folder.c_str()) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                return;
            throwErrno("rmdir", folder);
        }
        // Removing a folder may have emptied its parent: after "2024/07" goes, "2024" is looked
        // at.
        folder = folder.parent_path();
    }
}

void FileStorageService::pruneLocked(const fs::path& removedFile) noexcept
{
    // Pruning is tidying: its failures never fail the call that removed the file.
    try {
        pruneUnlocked(removedFile);
    } catch (...) {
    }
}

} // namespace corvel
