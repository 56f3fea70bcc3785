/*
 * Stores, replaces, writes and deletes the track files of the synced folder, naming them by the
 * current pattern and numbering names that are taken. Public calls lock mutex_ and work through
 * Locked helpers that expect it held. New content goes into a hidden temporary file beside its
 * destination and gets its final name by a rename, so readers never meet a partial file. When an
 * owners record is set, it decides which files may be replaced or removed, and it is kept in step
 * with each change on disk.
 */
#include "CorvelCore/Store/FileStorageService.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Store/FolderFiles.h"

namespace corvel {

namespace fs = std::filesystem;

using FolderFiles::existsHere;
using FolderFiles::firstLinkBelow;
using FolderFiles::renameNoReplace;
using FolderFiles::temporaryStem;
using FolderFiles::throwErrno;

std::string_view errorKindName(FileStorageErrorKind kind) noexcept
{
    switch (kind) {
    case FileStorageErrorKind::sourceNotFound: return "sourceNotFound";
    case FileStorageErrorKind::fileNotFound: return "fileNotFound";
    case FileStorageErrorKind::collisionUnresolvable: return "collisionUnresolvable";
    case FileStorageErrorKind::diskFull: return "diskFull";
    case FileStorageErrorKind::notOwned: return "notOwned";
    case FileStorageErrorKind::throughLink: return "throughLink";
    case FileStorageErrorKind::notWritable: return "notWritable";
    }
    // Answers for a value that none of the cases names.
    return "unknown";
}

// Puts the number before the extension: "2024/x.gpx" with 2 gives "2024/x_2.gpx". A dot in a
// folder name is no extension, so "a.b/ride" gives "a.b/ride_2", and a final dot is not one
// either.
std::string numberedVariant(std::string_view path, int number)
{
    const auto slash = path.rfind('/');
    const auto lastStart = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && dot >= lastStart && dot + 1 < path.size())
        return fmt::format("{}_{}.{}", path.substr(0, dot), number, path.substr(dot + 1));
    return fmt::format("{}_{}", path, number);
}

// Takes off one all-digit ending: "ride_2" gives "ride" and "ride_2_3" gives "ride_2". "ride_",
// "_2" and "ride_2b" come back unchanged.
std::string unnumberedStem(const std::string& stem)
{
    const auto underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == stem.size())
        return stem;
    // The cast matters for bytes above 127, which may be negative as char and are not valid input
    // for isdigit.
    for (std::size_t i = underscore + 1; i < stem.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(stem[i])))
            return stem;
    return stem.substr(0, underscore);
}

namespace {

// A used-up quota is treated as a full disk.
bool isDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }
bool isRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A write into the synced folder that failed: a full disk and a folder that
// refuses writes are said as such, with the folder it could not write in.
[[noreturn]] void throwWriteFailure(const char* what, const fs::path& file)
{
    // Relies on errno, so it must be called straight after the call that failed.
    if (isDiskFull(errno))
        throw FileStorageError(FileStorageErrorKind::diskFull, file.parent_path().string());
    if (isRefused(errno))
        throw FileStorageError(FileStorageErrorKind::notWritable, file.parent_path().string());
    throwErrno(what, file);
}

// The folders a new file needs, those that refuse it said as such.
void createFolders(const fs::path& folder)
{
    std::error_code ec;
    // Folders that already exist leave the error code clear and are no failure.
    fs::create_directories(folder, ec);
    if (!ec)
        return;
    if (isRefused(ec.value()))
        throw FileStorageError(FileStorageErrorKind::notWritable, folder.string());
    if (isDiskFull(ec.value()))
        throw FileStorageError(FileStorageErrorKind::diskFull, folder.string());
    throw fs::filesystem_error("create_directories", folder, ec);
}

// A hidden temporary file in `folder` whose name begins with `prefix`, removed
// unless released.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& folder, const std::string& prefix)
    {
        // mkstemp writes over the six X characters in place, hence a modifiable string. The file
        // lies in the destination's folder so that the later rename stays on one file system.
        std::string name = (folder / (prefix + "XXXXXX")).string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            throwWriteFailure("mkstemp", name);
        fd_ = fd;
        path_ = name;
    }
    ~TemporaryFile()
    {
        closeFile();
        // The path is empty once released; after a rename the old name must no longer be unlinked
        // by this object.
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    // A copy would close the same descriptor and unlink the same file a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::span<const std::uint8_t> bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // The system may accept fewer bytes than asked: of 100 it may take 60, and the next
            // round then offers the remaining 40.
            const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                // Interrupted before anything was written: the same bytes are offered again.
                if (errno == EINTR)
                    continue;
                throwWriteFailure("write", path_);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    void copyFrom(const fs::path& source)
    {
        // The copy below opens the file by its path, so the descriptor is not needed. From here on
        // sync() has nothing to do, and the content is synced by path at the end.
        closeFile();
        try {
            // Overwriting must be allowed, as mkstemp has already created the file.
            fs::copy_file(source, path_, fs::copy_options::overwrite_existing);
        } catch (const fs::filesystem_error& e) {
            // The library's copy may tell a disk that filled midway as an
            // input/output error: the room left says which it was.
            std::error_code unknown;
            const std::uintmax_t room = fs::space(path_.parent_path(), unknown).available;
            // With 10 MB left and a source of 50 MB the disk counts as full. The last test of the
            // error code is needed because a failed file_size gives the largest value, which would
            // exceed any room; without both figures the copy's own error decides.
            const bool full = isDiskFull(e.code().value())
                || (!unknown && room < fs::file_size(source, unknown) && !unknown);
            if (full)
                throw FileStorageError(FileStorageErrorKind::diskFull, path_.parent_path().string());
            if (isRefused(e.code().value()))
                throw FileStorageError(FileStorageErrorKind::notWritable, path_.parent_path().string());
            throw;
        }
        // The copy takes the source's mode: the library's files are their
        // owner's alone before they get their names, whatever the source's.
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        AtomicFile::syncFile(path_);
    }
    // The content reaches the disk before the file takes its final name, so
    // that a power loss never leaves an empty file under that name.
    void sync()
    {
        if (fd_ >= 0 && ::fsync(fd_) != 0)
            throwWriteFailure("fsync", path_);
    }
    void closeFile()
    {
        if (fd_ >= 0) {
            // The field is cleared before closing, so a failed close is not tried again by the
            // destructor on a number that may by then belong to another file.
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) != 0)
                throwWriteFailure("close", path_);
        }
    }
    const fs::path& path() const noexcept { return path_; }
    // To be called once the file has its final name; until then the destructor removes it.
    void release() noexcept { path_.clear(); }

private:
    // Negative while no descriptor is open.
    int fd_ = -1;
    fs::path path_;
};

// Copies `source` to `destination`, which must not exist; a partial copy never
// appears under the final name.
void copyNew(const fs::path& source, const fs::path& destination, const std::string& prefix)
{
    TemporaryFile temp(destination.parent_path(), prefix);
    temp.copyFrom(source);
    if (!renameNoReplace(temp.path(), destination)) {
        // A refused rename comes back as false, so the reason is set by hand for throwErrno. The
        // exception then removes the temporary copy.
        errno = EEXIST;
        throwErrno("copy", source, destination);
    }
    temp.release();
    // The new name is an entry of the folder, so the folder is synced as well as the file.
    AtomicFile::syncFolder(destination.parent_path());
}

// Replaces `destination` with a copy of `source` in one step.
void copyReplacing(const fs::path& source, const fs::path& destination, const std::string& prefix)
{
    TemporaryFile temp(destination.parent_path(), prefix);
    temp.copyFrom(source);
    // A plain rename replaces an existing destination atomically: whoever opens it gets the old
    // file or the new one, whole.
    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        throwErrno("rename", temp.path(), destination);
    temp.release();
    AtomicFile::syncFolder(destination.parent_path());
}

/// Byte for byte, read in blocks; sizes are compared first.
bool sameContent(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    // Here `b` must be a regular file itself, not a link to one, while `a` may be reached through
    // a link.
    if (ec || !fs::is_regular_file(fs::symlink_status(b, ec)) || fs::file_size(b, ec) != size || ec)
        return false;
    std::FILE* first = std::fopen(a.c_str(), "rbe");
    std::FILE* second = first ? std::fopen(b.c_str(), "rbe") : nullptr;
    bool same = first && second;
    std::vector<char> x(1 << 16), y(1 << 16);
    while (same) {
        const std::size_t n = std::fread(x.data(), 1, x.size(), first);
        const std::size_t m = std::fread(y.data(), 1, y.size(), second);
        // Blocks are 65536 bytes. A file of 100000 bytes takes two rounds, the second with 34464;
        // one of exactly 65536 takes a second, empty round that compares as equal.
        same = n == m && std::memcmp(x.data(), y.data(), n) == 0;
        // A short block is the last one, and it has already been compared.
        if (n < x.size())
            break;
    }
    if (first)
        std::fclose(first);
    if (second)
        std::fclose(second);
    return same;
}

// True for two names of one file, such as a hard link or a symbolic link to it; an error counts as
// different.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

} // namespace

FileStorageService::FileStorageService(std::shared_ptr<DriveContainer> container, OrganizationPattern pattern)
    : container_(std::move(container)), pattern_(std::move(pattern))
{
}

void FileStorageService::setOwners(StoredFileOwners* owners)
{
    std::lock_guard lock(mutex_);
    // Kept as a plain pointer: the caller must keep the object alive while this service may use
    // it. Null means that every file counts as this store's own.
    owners_ = owners;
    // The kept prefix was built from the previous owner's key; emptying it makes the next use
    // build a new one.
    temporaryPrefix_.clear();
}

bool FileStorageService::ownsFile(std::string_view relativePath)
{
    std::lock_guard lock(mutex_);
    return ownsLocked(std::string(relativePath));
}

bool FileStorageService::ownsLocked(const std::string& relativePath)
{
    return owners_ == nullptr || owners_->ownsFile(relativePath);
}

// Without an owners record nothing is inherited, as ownsLocked then claims every path.
bool FileStorageService::inheritsLocked(const std::string& relativePath)
{
    return owners_ != nullptr && owners_->inheritsFile(relativePath);
}

std::string FileStorageService::temporaryPrefixLocked()
{
    if (temporaryPrefix_.empty()) {
        const std::string key = owners_ ? owners_->ownerKey() : std::string();
        // The closing "-" keeps keys apart where one begins like another: the prefix for key "ab"
        // does not match a temporary file made for "abc".
        temporaryPrefix_ = key.empty() ? std::string(temporaryStem) : std::string(temporaryStem) + key + "-";
    }
    return temporaryPrefix_;
}

// Looks at the folder that would hold the file, not at the file's own name. The error names the
// link relative to the synced folder, or that folder's path when no link is found.
void FileStorageService::refuseWriteOutsideLocked(const fs::path& location)
{
    const fs::path documents = container_->documentsURL();
    if (FolderFiles::staysInside(documents, location.parent_path()))
        return;
    const auto link = firstLinkBelow(documents, location.parent_path());
    Logger("FileStorage").info("a write through a symbolic link out of the synced folder is refused: "
                               + location.string());
    throw FileStorageError(FileStorageErrorKind::throughLink,
                           link ? relativeToFolderLocked(*link) : location.parent_path().string());
}

// Examines the folders above the file, not its last component. Callers about to move or remove a
// file use the answer to leave alone what lies behind a link.
std::optional<fs::path> FileStorageService::linkOnTheWayLocked(const fs::path& location)
{
    return firstLinkBelow(container_->documentsURL(), location.parent_path());
}

std::string FileStorageService::relativeToFolderLocked(const fs::path& location)
{
    // Compares the paths as text and resolves nothing, so a link is reported under its own name
    // and not its target's.
    return location.lexically_relative(container_->documentsURL()).generic_string();
}

// The record comes before the file, so that a copy a kill leaves behind is
// known as this store's.
std::string FileStorageService::copyNewClaimed(const fs::path& source, const std::string& finalPath)
{
    if (owners_)
        owners_->claimFile(finalPath);
    try {
        const fs::path location = container_->fileURL(finalPath);
        refuseWriteOutsideLocked(location);
        copyNew(source, location, temporaryPrefixLocked());
    } catch (...) {
        if (owners_) {
            // A failure to release is swallowed so that the caller gets the error that stopped the
            // copy.
            try {
                owners_->releaseFile(finalPath);
            } catch (...) {
            }
        }
        throw;
    }
    // Marks the path as written in this run: storeNewFile will not take it for an earlier import's
    // copy, and cleanUpLeftovers will not remove it.
    storedHere_.insert(finalPath);
    return finalPath;
}

// Moves nothing by itself: files already stored keep their paths, and the new pattern serves the
// next ones.
void FileStorageService::updatePattern(OrganizationPattern pattern)
{
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
}

// Returned by value, since a reference would be read after the lock is gone.
OrganizationPattern FileStorageService::pattern() const
{
    std::lock_guard lock(mutex_);
    return pattern_;
}

std::string FileStorageService::storeFile(const fs::path& source, const ActivityDescriptor& descriptor,
                                          const std::optional<std::string>& current)
{
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        throw FileStorageError(FileStorageErrorKind::sourceNotFound, source.string());

    // Another store's file is neither replaced nor moved: this one gets a copy of its own.
    const std::optional<std::string> ours = current && ownsLocked(*current) ? current : std::nullopt;
    if (current && !ours) {
        // The copy comes first, so if it fails the inherited file keeps its record.
        std::string stored = storeFileLocked(source, descriptor, std::nullopt);
        // An inherited file stays for whoever else names it; this store names it no more.
        if (inheritsLocked(*current))
            owners_->releaseFile(*current);
        return stored;
    }
    return storeFileLocked(source, descriptor, ours);
}

// Here `current` is empty or names a file of this store. The file is copied as new, replaced in
// place when its path stays the same, renamed when the source is the stored file itself, or else
// copied to the new path before the old file goes.
std::string FileStorageService::storeFileLocked(const fs::path& source, const ActivityDescriptor& descriptor,
                                                const std::optional<std::string>& current)
{
    const std::string rendered = pattern_.render(descriptor, ZonedCalendar::utc());
    // A file that already has a numbered name may keep it: rendered "a/x.gpx" with current
    // "a/x_2.gpx" stays at the latter while the former is in use, and is then replaced in place.
    const std::string finalPath = uniquePathLocked(rendered, current);
    const fs::path finalLocation = container_->fileURL(finalPath);
    refuseWriteOutsideLocked(finalLocation);
    createFolders(finalLocation.parent_path());

    if (!current)
        return copyNewClaimed(source, finalPath);
    if (*current == finalPath) {
        // The source may already be the stored file: copying it onto itself would empty it.
        if (!(existsHere(finalLocation) && sameFile(source, finalLocation)))
            copyReplacing(source, finalLocation, temporaryPrefixLocked());
        return finalPath;
    }
    const fs::path currentLocation = container_->fileURL(*current);
    const bool currentThroughLink = linkOnTheWayLocked(currentLocation).has_value();
    // Renaming a file behind a link would take it away from where the link leads, so that case
    // goes on to the copy below.
    if (existsHere(currentLocation) && sameFile(source, currentLocation) && !currentThroughLink) {
        if (!renameNoReplace(currentLocation, finalLocation)) {
            errno = EEXIST;
            throwErrno("rename", currentLocation, finalLocation);
        }
        if (owners_)
            owners_->fileMoved(*current, finalPath);
        return finalPath;
    }
    // The new copy is complete under its name before the previous one goes.
    copyNewClaimed(source, finalPath);
    if (existsHere(currentLocation)) {
        // A previous file reached through a link is left where it is.
        if (!currentThroughLink)
            fs::remove(currentLocation);
        if (owners_)
            owners_->releaseFile(*current);
    }
    return finalPath;
}

// Takes up a copy that an earlier run left unnamed, instead of storing the same content twice. It
// must have the same bytes, be this store's, be named by no activity according to `isOrphan`, and
// not have been stored in this run.
std::string FileStorageService::storeNewFile(const fs::path& source, const ActivityDescriptor& descriptor,
                                             const OrphanTest& isOrphan)
{
    {
        std::lock_guard lock(mutex_);
        std::error_code ec;
        if (!fs::is_regular_file(source, ec))
            throw FileStorageError(FileStorageErrorKind::sourceNotFound, source.string());
        const std::string rendered = pattern_.render(descriptor, ZonedCalendar::utc());
        std::string candidate = rendered;
        // Walks the same names as uniquePathLocked: the rendered path, then the variants 2 to 999.
        // If none is free, the storeFile call below searches again and raises the collision error.
        for (int n = 2; n <= 1000; ++n) {
            const fs::path location = container_->fileURL(candidate);
            if (!existsHere(location))
                break; // the first free name: storeFile takes it
            // Only this store's own copy: another machine's file at the same
            // path, however alike, is theirs to move or delete.
            if (!storedHere_.contains(candidate) && sameContent(source, location) && ownsLocked(candidate)
                && isOrphan(candidate)) {
                // Once taken, the copy is no longer up for reuse: a second import of the same
                // content in this run gets its own file.
                storedHere_.insert(candidate);
                return candidate;
            }
            candidate = numberedVariant(rendered, n);
        }
    }
    // storeFile locks mutex_ itself, so the block above must have let it go. Another call may run
    // in between, which is harmless to the choice of name because storeFile looks for a free one
    // afresh.
    return storeFile(source, descriptor, std::nullopt);
}

fs::path FileStorageService::fileURL(std::string_view relativePath)
{
    std::lock_guard lock(mutex_);
    return container_->fileURL(relativePath);
}

// Replaces the content at a path this store owns, or creates it there. The parent folder must
// exist, as it is not made here.
void FileStorageService::writeFile(std::string_view relativePath, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    const fs::path location = container_->fileURL(relativePath);
    if (!ownsLocked(std::string(relativePath)))
        throw FileStorageError(FileStorageErrorKind::notOwned, std::string(relativePath));
    refuseWriteOutsideLocked(location);
    TemporaryFile temp(location.parent_path(), temporaryPrefixLocked());
    temp.write(bytes);
    temp.sync();
    // Closed before the rename, so that an error reported only on closing leaves the previous
    // content in place.
    temp.closeFile();
    if (::rename(temp.path().c_str(), location.c_str()) != 0)
        throwErrno("rename", temp.path(), location);
    temp.release();
    AtomicFile::syncFolder(location.parent_path());
}

std::string FileStorageService::writeNewFile(std::string_view relativePath, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(mutex_);
    const fs::path first = container_->fileURL(relativePath);
    refuseWriteOutsideLocked(first);
    // One temporary file serves every candidate: numbering changes only the last component, so all
    // variants share this folder.
    TemporaryFile temp(first.parent_path(), temporaryPrefixLocked());
    temp.write(bytes);
    temp.sync();
    temp.closeFile();
    // The name is taken by the rename itself: a file that another store put
    // there meanwhile is never replaced, the next variant is tried instead.
    std::string candidate(relativePath);
    for (int n = 2;; ++n) {
        const fs::path location = container_->fileURL(candidate);
        // True only for a record made by this call. A name that was already this store's keeps its
        // record when the rename finds the place taken.
        const bool claimed = owners_ && !owners_->ownsFile(candidate);
        if (claimed)
            owners_->claimFile(candidate);
        if (renameNoReplace(temp.path(), location)) {
            temp.release();
            AtomicFile::syncFolder(location.parent_path());
            return candidate;
        }
        if (claimed)
            owners_->releaseFile(candidate);
        // The variant numbered 999 has just been refused; the temporary file is removed as the
        // exception leaves.
        if (n == 1000)
            throw FileStorageError(FileStorageErrorKind::collisionUnresolvable, std::string(relativePath));
        candidate = numberedVariant(relativePath, n);
    }
}

void FileStorageService::deleteFile(std::string_view relativePath)
{
    std::lock_guard lock(mutex_);
    const fs::path location = container_->fileURL(relativePath);
    // A missing file is an error whoever owned it, and its record is left as it was.
    if (!existsHere(location))
        throw FileStorageError(FileStorageErrorKind::fileNotFound, std::string(relativePath));
    const std::string path(relativePath);
    // Not being the owner is no error for the caller: the file stays, and only an inherited one
    // loses its record here.
    if (!ownsLocked(path)) {
        if (inheritsLocked(path)) {
            owners_->releaseFile(path);
            Logger("FileStorage").info("an inherited file is kept for another store that may name it: " + path);
        } else {
            Logger("FileStorage").info("another store's file is kept: " + path);
        }
        return;
    }
    if (const auto link = linkOnTheWayLocked(location)) {
        Logger("FileStorage").info("a file reached through a symbolic link is kept: " + path);
        if (owners_)
            owners_->releaseFile(path);
        return;
    }
    // Removal comes before the release: if it throws, the file is still recorded as this store's.
    // Pruning is last, since the folder can be empty only once the file has gone.
    fs::remove(location);
    if (owners_)
        owners_->releaseFile(path);
    pruneLocked(location);
}

} // namespace corvel
