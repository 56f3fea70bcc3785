#include "CorvelCore/Platform/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace corvel::PrivateFiles {

namespace fs = std::filesystem;

namespace {

/// The mask before restrictNewFiles; -1 until it runs.
std::atomic<int> maskAtStart{-1};

void tightenOne(const fs::path& path, const fs::file_status& status)
{
    const auto mode = static_cast<mode_t>(status.permissions()) & 07777;
    // Only taken away: a folder the user made read-only is not made writable.
    const mode_t tightened = mode & 0700;
    if (mode != tightened)
        ::chmod(path.c_str(), tightened);
}

void openOne(const fs::path& path, const fs::file_status& status, mode_t mask)
{
    const auto mode = static_cast<mode_t>(status.permissions()) & 07777;
    const mode_t opened = (fs::is_directory(status) ? mode_t{0777} : mode_t{0666}) & ~mask;
    if (mode != opened)
        ::chmod(path.c_str(), opened);
}

/// `visit(path, status)` for `root` and, when it is a folder, every folder and
/// plain file below it; links are left alone.
template <typename Visit>
void walk(const fs::path& root, Visit visit)
{
    std::error_code ec;
    const auto rootStatus = fs::symlink_status(root, ec);
    if (ec || !fs::exists(rootStatus) || fs::is_symlink(rootStatus))
        return;
    visit(root, rootStatus);
    if (!fs::is_directory(rootStatus))
        return;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status) || fs::is_regular_file(status))
            visit(it->path(), status);
    }
}

/// The process's creation mask, read without changing it (umask(2) would, for
/// a moment, for every thread).
mode_t currentMask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    return 022;
}

} // namespace

void restrictNewFiles()
{
    const mode_t before = ::umask(077) & 0777;
    // A second call finds the mask the first one set: that is not the user's.
    if (before != 077 || maskAtStart.load() < 0)
        maskAtStart.store(static_cast<int>(before));
}

unsigned userMask()
{
    const int atStart = maskAtStart.load();
    return atStart >= 0 ? static_cast<unsigned>(atStart) : currentMask();
}

void tighten(const fs::path& root)
{
    std::error_code ec;
    const auto rootStatus = fs::status(root, ec);
    if (ec || !fs::exists(rootStatus))
        return;
    tightenOne(root, rootStatus);
    if (!fs::is_directory(rootStatus))
        return;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status) || fs::is_regular_file(status))
            tightenOne(it->path(), status);
    }
}

void followUserMask(const fs::path& root)
{
    const auto mask = static_cast<mode_t>(userMask());
    walk(root, [mask](const fs::path& path, const fs::file_status& status) { openOne(path, status, mask); });
}

bool mayWrite(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return (info.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

} // namespace corvel::PrivateFiles
