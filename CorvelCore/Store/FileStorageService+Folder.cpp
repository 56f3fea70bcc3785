// The walks over the whole synced folder: its track files listed, emptied,
// the leftovers of earlier runs cleaned up at start, a file found by content.
#include "CorvelCore/Store/FileStorageService.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Store/FolderFiles.h"

namespace corvel {

namespace fs = std::filesystem;

using FolderFiles::existsHere;
using FolderFiles::isHidden;

namespace {

bool hasTrackExtension(const fs::path& p)
{
    const std::string ext = p.extension().string();
    if (ext.empty())
        return false;
    const std::string lower = Text::lowercased(std::string_view(ext).substr(1));
    return lower == "gpx" || lower == "fit" || lower == "tcx";
}

} // namespace

std::vector<StoredFile> FileStorageService::listFiles()
{
    std::lock_guard lock(mutex_);
    return listFilesLocked();
}

std::vector<StoredFile> FileStorageService::listFilesLocked()
{
    const fs::path root = container_->documentsURL();
    std::string prefix = root.generic_string();
    if (!prefix.ends_with('/'))
        prefix += '/';

    std::vector<StoredFile> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return {};
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path& item = it->path();
        if (isHidden(item)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!hasTrackExtension(item))
            continue;
        const std::string full = item.generic_string();
        files.push_back({item, full.starts_with(prefix) ? full.substr(prefix.size()) : item.filename().string()});
    }
    return files;
}

FolderEmptying FileStorageService::deleteAllFiles()
{
    std::lock_guard lock(mutex_);
    const fs::path root = container_->documentsURL();
    FolderEmptying outcome;
    if (owners_) {
        // Only what this store made: another machine's files stay theirs.
        const std::string prefix = temporaryPrefixLocked();
        std::vector<fs::path> temporaries;
        std::error_code walkError;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, walkError), end;
             !walkError && it != end; it.increment(walkError))
            if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(walkError))
                temporaries.push_back(it->path());
        for (const auto& temporary : temporaries) {
            std::error_code removeError;
            fs::remove(temporary, removeError);
        }
        std::set<std::string> links;
        for (const std::string& path : owners_->ownedFiles()) {
            const fs::path location = container_->fileURL(path);
            if (const auto link = linkOnTheWayLocked(location)) {
                // Whatever is behind the link is the user's: it stays, unfollowed.
                links.insert(relativeToFolderLocked(*link));
                owners_->releaseFile(path);
                continue;
            }
            std::error_code removeError;
            const bool removed = fs::remove(location, removeError);
            if (!removeError) {
                owners_->releaseFile(path);
                pruneLocked(location);
                if (removed)
                    ++outcome.removed;
            } else {
                outcome.notRemoved.push_back(path);
            }
        }
        storedHere_.clear();
        outcome.links.assign(links.begin(), links.end());
        // What is left is said, not taken for gone: the track files that
        // were never this store's to remove (and those that would not go),
        // the inherited ones told apart, for they were the library's.
        const std::set<std::string> kept(outcome.notRemoved.begin(), outcome.notRemoved.end());
        const std::vector<std::string> inheritedPaths = owners_->inheritedFiles();
        const std::set<std::string> inherited(inheritedPaths.begin(), inheritedPaths.end());
        for (const StoredFile& file : listFilesLocked()) {
            if (kept.contains(file.relativePath) || linkOnTheWayLocked(file.location))
                continue;
            if (inherited.contains(file.relativePath))
                outcome.inherited.push_back(file.relativePath);
            else
                outcome.left.push_back(file.relativePath);
        }
        // No activity names them any more.
        for (const std::string& path : inheritedPaths)
            owners_->releaseFile(path);
        std::sort(outcome.left.begin(), outcome.left.end());
        std::sort(outcome.inherited.begin(), outcome.inherited.end());
        return outcome;
    }
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    for (const auto& entry : entries) {
        std::error_code removeError;
        // A link goes itself, never what it leads to.
        if (fs::is_symlink(fs::symlink_status(entry, removeError)))
            outcome.links.push_back(entry.filename().string());
        const auto removed = fs::remove_all(entry, removeError);
        if (removed != static_cast<std::uintmax_t>(-1))
            outcome.removed += static_cast<int>(removed);
    }
    for (const StoredFile& file : listFilesLocked())
        outcome.left.push_back(file.relativePath);
    return outcome;
}

LeftoverReport FileStorageService::cleanUpLeftovers(fs::file_time_type processStart,
                                                   const std::function<bool(const std::string&)>& isOrphan)
{
    std::lock_guard lock(mutex_);
    LeftoverReport report;
    const fs::path root = container_->documentsURL();
    const std::string prefix = temporaryPrefixLocked();
    std::vector<fs::path> temporaries;
    std::error_code walkError;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, walkError), end;
         !walkError && it != end; it.increment(walkError)) {
        std::error_code ec;
        // A copy under way in this process is newer than its start.
        if (it->path().filename().string().starts_with(prefix) && it->is_regular_file(ec)
            && it->last_write_time(ec) < processStart && !ec)
            temporaries.push_back(it->path());
    }
    for (const auto& temporary : temporaries) {
        std::error_code ec;
        if (fs::remove(temporary, ec))
            ++report.temporaryFilesRemoved;
    }
    if (!owners_)
        return report;
    for (const std::string& path : owners_->inheritedFiles()) {
        if (isOrphan(path)) {
            owners_->releaseFile(path);
            ++report.recordsForgotten;
        }
    }
    for (const std::string& path : owners_->ownedFiles()) {
        // Asked again after `isOrphan`: a deletion made final meanwhile
        // (at this same start) takes its activity's name and lets its file
        // go in one write, so a file seen unnamed but no longer this store's
        // is that deletion's, kept where it lies.
        if (!isOrphan(path) || !owners_->ownsFile(path))
            continue;
        const fs::path location = container_->fileURL(path);
        if (existsHere(location)) {
            // A copy made before this start by an import killed before its
            // record goes, as the import's temporary files do; one made since
            // (or taken again by an import under way) is that import's.
            std::error_code ec;
            const auto changed = fs::last_write_time(location, ec);
            if (!ec && changed < processStart && !storedHere_.contains(path) && !linkOnTheWayLocked(location)) {
                if (fs::remove(location, ec)) {
                    owners_->releaseFile(path);
                    pruneLocked(location);
                    report.unnamedCopiesRemoved.push_back(path);
                    continue;
                }
            }
            report.unnamedCopies.push_back(path);
        } else {
            owners_->releaseFile(path);
            ++report.recordsForgotten;
        }
    }
    return report;
}

std::optional<std::string> FileStorageService::findByDigest(std::string_view digest)
{
    if (digest.empty())
        return std::nullopt;
    for (const StoredFile& file : listFiles()) {
        const auto found = Digest::sha256OfFile(file.location);
        if (found && Digest::toHex(*found) == digest)
            return file.relativePath;
    }
    return std::nullopt;
}

} // namespace corvel
