#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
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
// (a rescan is mostly these looks). The entries are read straight into a
// buffer of its own: a directory stream over the descriptor would look at
// it again and set its flags, three calls more a folder.
class OpenFolder {
public:
    /// `follow`: a symbolic link to a folder is opened as that folder.
    OpenFolder(const fs::path& path, bool follow)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        if (::fstat(fd_, &info_) != 0) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenFolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    /// Why it could not be opened (an errno).
    int error() const { return error_; }
    const struct stat& info() const { return info_; }

    struct Entry {
        const char* name; ///< valid until the next call of `next`
        fs::file_type type;
        std::optional<struct stat> info; ///< when its type had to be looked up
    };
    /// The next entry, "." and ".." left out; nothing at the end or on an
    /// error (`failed` then). An entry whose type cannot be known (gone
    /// meanwhile) comes as `none`.
    std::optional<Entry> next()
    {
        for (;;) {
            if (at_ == filled_) {
                if (ended_)
                    return std::nullopt;
                const ssize_t read = ::getdents64(fd_, buffer_.data(), buffer_.size());
                if (read <= 0) {
                    failed_ = read < 0;
                    ended_ = true;
                    return std::nullopt;
                }
                filled_ = static_cast<std::size_t>(read);
                at_ = 0;
            }
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at_);
            at_ += entry->d_reclen;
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
        return ::fstatat(fd_, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    int fd_ = -1;
    struct stat info_ {};
    int error_ = 0;
    bool failed_ = false;
    bool ended_ = false;
    alignas(struct dirent64) std::array<char, 16384> buffer_;
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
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

} // namespace PhotoIndex

namespace {

// One folder as one core listed it, whole: its own files and the folders in
// it, each listed in turn (by whichever core is free). A folder seen again
// where the walk already was (a bind mount inside a chosen folder, its own
// ancestor mounted in it) is not gone into again.
struct FolderListing {
    fs::path path;
    std::string realPath; ///< with the links to the chosen folder resolved
    const FolderListing* parent = nullptr;
    enum class Kind { skipped, unopened, listed } kind = Kind::skipped;
    bool unreadable = false; ///< there, and refused
    bool incomplete = false; ///< its listing failed or stopped short
    WalkedFolder folder;
    std::vector<FoundFile> files;
    std::vector<FolderListing*> children; ///< in the order its listing gave them
};

// Each folder is listed once, whatever the path it was reached by: the
// folders and paths of the chosen folders walked before.
struct WalkedBefore {
    std::unordered_set<std::string> paths;
    std::set<std::pair<std::int64_t, std::int64_t>> folders;
};

void listFolder(FolderListing& node, bool isChosen, const WalkedBefore& before, const IndexedRows& known)
{
    if (before.paths.contains(node.path.native()))
        return;
    // The chosen folder is reached through a link to it; the device
    // tells a disk from the empty mount point it leaves behind.
    OpenFolder opened(node.path, isChosen);
    if (!opened.isOpen()) {
        node.kind = FolderListing::Kind::unopened;
        // Gone, or not a folder: only not listed. There and refused: unreadable.
        struct stat info {};
        const bool there = (isChosen ? ::stat(node.path.c_str(), &info) : ::lstat(node.path.c_str(), &info)) == 0
                           && S_ISDIR(info.st_mode);
        node.unreadable = there && opened.error() != ENOENT;
        return;
    }
    const struct stat& info = opened.info();
    const std::pair<std::int64_t, std::int64_t> identity{static_cast<std::int64_t>(info.st_dev),
                                                        static_cast<std::int64_t>(info.st_ino)};
    if (before.folders.contains(identity))
        return;
    for (const FolderListing* above = node.parent; above != nullptr; above = above->parent)
        if (above->folder.device == identity.first && above->folder.inode == identity.second)
            return;
    node.kind = FolderListing::Kind::listed;
    const std::int64_t mtime = nanosecondsOf(info.st_mtim);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    node.folder = {node.path, identity.first, identity.second, isChosen, now - mtime < 1'000'000'000, mtime, true, {},
                   node.realPath};
    WalkedFolder& walkedFolder = node.folder;
    bool complete = true;
    std::string path = node.path.native();
    if (path.empty() || path.back() != '/')
        path += '/';
    const std::size_t prefix = path.size();
    const std::string realPrefix = (node.realPath == "/" ? std::string() : node.realPath) + "/";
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
            auto child = std::make_unique<FolderListing>();
            child->path = path;
            child->realPath = realPrefix + entry->name;
            child->parent = &node;
            node.children.push_back(child.release());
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
        const auto row = known.find(path);
        node.files.push_back({path, FileFacts{static_cast<std::int64_t>(file.st_size), nanosecondsOf(file.st_mtim)},
                              kind, static_cast<std::int64_t>(file.st_ino), static_cast<std::int64_t>(file.st_dev),
                              row == known.end() ? nullptr : &*row});
    }
    std::sort(walkedFolder.subfolders.begin(), walkedFolder.subfolders.end());
    node.incomplete = opened.failed() || !complete;
}

// The folders of one chosen folder, each listed whole by one of the cores.
// False: cancelled.
bool listTree(FolderListing& root, const WalkedBefore& before, const std::atomic<bool>* cancel,
              const IndexedRows& known)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FolderListing*> waiting{&root};
    unsigned busy = 0;
    bool stopped = false;
    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopped || !waiting.empty() || busy == 0; });
            if (stopped || waiting.empty())
                return;
            FolderListing* node = waiting.back();
            waiting.pop_back();
            ++busy;
            lock.unlock();
            const bool cancelled = cancel != nullptr && cancel->load();
            if (!cancelled)
                listFolder(*node, node == &root, before, known);
            lock.lock();
            --busy;
            stopped = stopped || cancelled;
            // The last folder listed first, as a walk on one core goes.
            waiting.insert(waiting.end(), node->children.begin(), node->children.end());
            changed.notify_all();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < usableCores(); ++t)
            helpers.emplace_back(work);
        work();
    }
    return !stopped;
}

// The files listed under the folder, its own and its subfolders'.
std::size_t filesUnder(const FolderListing& node)
{
    std::size_t count = node.files.size();
    for (const FolderListing* child : node.children)
        count += filesUnder(*child);
    return count;
}

void deleteTree(FolderListing* node)
{
    for (FolderListing* child : node->children)
        deleteTree(child);
    delete node;
}

} // namespace

namespace PhotoIndex {

// Every photo and video under the folders, hidden entries and symbolic links
// inside them left out, each folder's listing told complete or not. A chosen
// folder is opened through a link to it. The folders are listed on the
// cores, each whole by one; the listing is put together in the order of a
// walk on one core (the last folder found listed first), which also says
// which of two paths to one folder is listed.
Listing listFiles(const std::vector<fs::path>& folders, const std::atomic<bool>* cancel, const IndexedRows& known)
{
    Listing listing;
    // Each folder is listed once, whatever the path it was reached by: a
    // folder chosen twice (itself and through a link to it, or inside another
    // chosen one) lists its files once.
    WalkedBefore walked;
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
        const std::unique_ptr<FolderListing, void (*)(FolderListing*)> tree(new FolderListing, deleteTree);
        tree->path = folder;
        tree->realPath = realFolder;
        if (!listTree(*tree, walked, cancel, known)) {
            listing.cancelled = true;
            return listing;
        }
        listing.files.reserve(listing.files.size() + filesUnder(*tree));
        std::vector<FolderListing*> pending{tree.get()};
        while (!pending.empty()) {
            FolderListing& node = *pending.back();
            pending.pop_back();
            if (!walked.paths.insert(node.path.native()).second)
                continue;
            const bool isChosen = &node == tree.get();
            if (node.kind == FolderListing::Kind::unopened) {
                listing.incomplete.push_back(node.path);
                if (node.unreadable)
                    listing.unreadable.insert(node.path.native());
                // A folder gone between its parent's listing and its own
                // opening is no sign it was deleted: renamed meanwhile, it
                // may be under a name the parent's listing did not hold.
                // That listing is incomplete.
                else if (!isChosen)
                    listing.incomplete.push_back(node.path.parent_path());
                continue;
            }
            if (node.kind == FolderListing::Kind::skipped
                || !walked.folders.emplace(node.folder.device, node.folder.inode).second)
                continue;
            listing.listed.push_back(node.path);
            listing.walked.push_back(std::move(node.folder));
            std::move(node.files.begin(), node.files.end(), std::back_inserter(listing.files));
            if (node.incomplete)
                listing.incomplete.push_back(node.path);
            pending.insert(pending.end(), node.children.begin(), node.children.end());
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
    const auto isDisturbed = [](const WalkedFolder& folder) {
        struct stat info {};
        if ((folder.chosen ? ::stat(folder.path.c_str(), &info) : ::lstat(folder.path.c_str(), &info)) != 0
            || static_cast<std::int64_t>(info.st_dev) != folder.device
            || static_cast<std::int64_t>(info.st_ino) != folder.inode)
            return true;
        const std::int64_t mtime = nanosecondsOf(info.st_mtim);
        return (folder.recent || mtime != folder.mtime) && subfoldersOf(folder.path) != folder.subfolders;
    };
    // The folders shared out among the cores, as the walk was: this look
    // comes between the walk and all that follows it.
    const std::vector<WalkedFolder>& walked = listing.walked;
    std::vector<char> moved(walked.size(), 0);
    onTheCores(walked.size(), 256, [&](std::size_t i) { moved[i] = isDisturbed(walked[i]) ? 1 : 0; });
    std::vector<fs::path> disturbed;
    for (std::size_t i = 0; i < walked.size(); ++i)
        if (moved[i] != 0)
            disturbed.push_back(walked[i].path);
    return disturbed;
}


} // namespace PhotoIndex

} // namespace corvel
