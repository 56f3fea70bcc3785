#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <set>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelRender/Photos/PhotoIndex.h"

namespace corvel {

using namespace PhotoIndex;

namespace {


std::int64_t nanosecondsOf(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}


// A folder open for reading its entries, each looked at by its name in it:
// the kernel resolves one name rather than the whole path again, and the
// entry's type comes with its name, so only the media files are looked at
// (a rescan is mostly these looks).
class OpenFolder {
public:
    /// `follow`: a symbolic link to a folder is opened as that folder.
    OpenFolder(const fs::path& path, bool follow)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            error_ = errno;
            return;
        }
        if (::fstat(fd, &info_) != 0 || (dir_ = ::fdopendir(fd)) == nullptr) {
            error_ = errno;
            ::close(fd);
        }
    }
    ~OpenFolder()
    {
        if (dir_ != nullptr)
            ::closedir(dir_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    /// Why it could not be opened (an errno).
    int error() const { return error_; }
    const struct stat& info() const { return info_; }

    struct Entry {
        const char* name;
        fs::file_type type;
        std::optional<struct stat> info; ///< when its type had to be looked up
    };
    /// The next entry, "." and ".." left out; nothing at the end or on an
    /// error (`failed` then). An entry whose type cannot be known (gone
    /// meanwhile) comes as `none`.
    std::optional<Entry> next()
    {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (entry == nullptr) {
                failed_ = errno != 0;
                return std::nullopt;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            switch (entry->d_type) {
            case DT_DIR: return Entry{name, fs::file_type::directory, std::nullopt};
            case DT_REG: return Entry{name, fs::file_type::regular, std::nullopt};
            case DT_UNKNOWN: break;
            default: return Entry{name, fs::file_type::unknown, std::nullopt};
            }
            // Some file systems do not say the type while listing.
            struct stat info {};
            if (!look(name, info))
                return Entry{name, fs::file_type::none, std::nullopt};
            const fs::file_type type = S_ISDIR(info.st_mode)   ? fs::file_type::directory
                                       : S_ISREG(info.st_mode) ? fs::file_type::regular
                                                               : fs::file_type::unknown;
            return Entry{name, type, info};
        }
    }
    bool failed() const { return failed_; }
    /// lstat of an entry: a symbolic link is not the file it names.
    bool look(const char* name, struct stat& info) const
    {
        return ::fstatat(::dirfd(dir_), name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    DIR* dir_ = nullptr;
    struct stat info_ {};
    int error_ = 0;
    bool failed_ = false;
};


// The non-hidden folders in a folder, by name, sorted.
std::vector<std::string> subfoldersOf(const fs::path& folder)
{
    std::vector<std::string> names;
    OpenFolder opened(folder, true);
    if (!opened.isOpen())
        return names;
    while (const auto entry = opened.next())
        if (entry->name[0] != '.' && entry->type == fs::file_type::directory)
            names.emplace_back(entry->name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

namespace PhotoIndex {

// lstat: a symbolic link is not the file it names, and is never listed.
// Nothing for a file that is gone or is not a regular file.
std::optional<FileFacts> regularFileFacts(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileFacts{static_cast<std::int64_t>(info.st_size), nanosecondsOf(info.st_mtim)};
}

// Every photo and video under the folders, hidden entries and symbolic links
// inside them left out, each folder's listing told complete or not. A chosen
// folder is opened through a link to it.
Listing listFiles(const std::vector<fs::path>& folders, const std::atomic<bool>* cancel)
{
    Listing listing;
    std::unordered_set<std::string> walked;
    // Each folder is listed once, whatever the path it was reached by: a
    // folder chosen twice (itself and through a link to it, or inside another
    // chosen one) lists its files once.
    std::set<std::pair<std::int64_t, std::int64_t>> walkedFolders;
    for (const fs::path& chosen : folders) {
        const fs::path folder = chosen.lexically_normal();
        std::string realFolder;
        {
            std::error_code error;
            realFolder = fs::canonical(folder, error).native();
            if (error)
                realFolder = folder.native();
        }
        {
            std::error_code error;
            const auto status = fs::status(folder, error);
            if (status.type() == fs::file_type::not_found) {
                listing.missing.push_back(folder);
                listing.incomplete.push_back(folder);
                continue;
            }
        }
        // Each folder with its path, links to the chosen folder resolved.
        std::vector<std::pair<fs::path, std::string>> pending{{folder, realFolder}};
        while (!pending.empty()) {
            if (cancel != nullptr && cancel->load()) {
                listing.cancelled = true;
                return listing;
            }
            const fs::path directory = std::move(pending.back().first);
            const std::string realDirectory = std::move(pending.back().second);
            pending.pop_back();
            // Each folder is listed once, so no file is found twice.
            if (!walked.insert(directory.native()).second)
                continue;
            // The chosen folder is reached through a link to it; the device
            // tells a disk from the empty mount point it leaves behind.
            const bool isChosen = directory == folder;
            OpenFolder opened(directory, isChosen);
            if (!opened.isOpen()) {
                listing.incomplete.push_back(directory);
                // Gone, or not a folder: only not listed. There and refused: unreadable.
                struct stat info {};
                const bool there = (isChosen ? ::stat(directory.c_str(), &info) : ::lstat(directory.c_str(), &info)) == 0
                                   && S_ISDIR(info.st_mode);
                if (there && opened.error() != ENOENT)
                    listing.unreadable.insert(directory.native());
                // A folder gone between its parent's listing and its own
                // opening is no sign it was deleted: renamed meanwhile, it
                // may be under a name the parent's listing did not hold.
                // That listing is incomplete.
                else if (!isChosen)
                    listing.incomplete.push_back(directory.parent_path());
                continue;
            }
            const struct stat& info = opened.info();
            if (!walkedFolders.emplace(static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino))
                     .second)
                continue;
            listing.listed.push_back(directory);
            const std::int64_t mtime = nanosecondsOf(info.st_mtim);
            const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            listing.walked.push_back({directory, static_cast<std::int64_t>(info.st_dev),
                                      static_cast<std::int64_t>(info.st_ino), isChosen,
                                      now - mtime < 1'000'000'000, mtime, true, {}, realDirectory});
            WalkedFolder& walkedFolder = listing.walked.back();
            bool complete = true;
            std::string path = directory.native();
            if (path.empty() || path.back() != '/')
                path += '/';
            const std::size_t prefix = path.size();
            while (const auto entry = opened.next()) {
                if (entry->name[0] == '.')
                    continue;
                walkedFolder.empty = false;
                // An entry that vanished between the listing and its look is
                // no sign it was deleted: a folder renamed meanwhile loses all
                // of its entries so. Such a listing is incomplete.
                if (entry->type == fs::file_type::none) {
                    complete = false;
                    continue;
                }
                path.resize(prefix);
                path += entry->name;
                if (entry->type == fs::file_type::directory) {
                    pending.emplace_back(path, (realDirectory == "/" ? std::string() : realDirectory) + "/" + entry->name);
                    walkedFolder.subfolders.emplace_back(entry->name);
                    continue;
                }
                if (entry->type != fs::file_type::regular)
                    continue;
                const PhotoMediaType kind = MediaMetadataReader::mediaTypeOfName(entry->name);
                if (kind == PhotoMediaType::unknown)
                    continue;
                struct stat file {};
                if (entry->info)
                    file = *entry->info;
                else if (!opened.look(entry->name, file) || !S_ISREG(file.st_mode)) {
                    complete = false;
                    continue;
                }
                listing.files.push_back({path,
                                         FileFacts{static_cast<std::int64_t>(file.st_size), nanosecondsOf(file.st_mtim)},
                                         kind, static_cast<std::int64_t>(file.st_ino),
                                         static_cast<std::int64_t>(file.st_dev)});
            }
            std::sort(walkedFolder.subfolders.begin(), walkedFolder.subfolders.end());
            if (opened.failed() || !complete)
                listing.incomplete.push_back(directory);
        }
    }
    return listing;
}


// Folders listed that are no longer where the walk found them, or whose
// subfolders are not those it went into (one renamed meanwhile may have been
// listed under both names or neither): their files may show twice or not at
// all. A folder whose time has not moved since a while before its listing
// holds what was listed: it is not listed again.
std::vector<fs::path> disturbedFolders(const Listing& listing)
{
    std::vector<fs::path> disturbed;
    for (const WalkedFolder& folder : listing.walked) {
        struct stat info {};
        if ((folder.chosen ? ::stat(folder.path.c_str(), &info) : ::lstat(folder.path.c_str(), &info)) != 0
            || static_cast<std::int64_t>(info.st_dev) != folder.device
            || static_cast<std::int64_t>(info.st_ino) != folder.inode) {
            disturbed.push_back(folder.path);
            continue;
        }
        const std::int64_t mtime = nanosecondsOf(info.st_mtim);
        if ((folder.recent || mtime != folder.mtime) && subfoldersOf(folder.path) != folder.subfolders)
            disturbed.push_back(folder.path);
    }
    return disturbed;
}


} // namespace PhotoIndex

} // namespace corvel
