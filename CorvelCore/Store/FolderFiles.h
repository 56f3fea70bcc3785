#pragma once
// The synced folder's file operations that the storage service's files share.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvel::FolderFiles {

namespace fs = std::filesystem;

[[noreturn]] inline void throwErrno(const char* what, const fs::path& a, const fs::path& b = {})
{
    const std::error_code code(errno, std::generic_category());
    if (b.empty())
        throw fs::filesystem_error(what, a, code);
    throw fs::filesystem_error(what, a, b, code);
}

inline bool existsHere(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Renames without ever replacing what is at `to`: false when something is there.
inline bool renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        throwErrno("rename", from, to);
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        throwErrno("link", from, to);
    }
    if (::unlink(from.c_str()) != 0)
        throwErrno("unlink", from);
    return true;
}

inline bool isHidden(const fs::path& p) { return p.filename().string().starts_with('.'); }

// Every service's temporary files begin so; a store's own add its key.
inline constexpr std::string_view temporaryStem = ".corvel-";

} // namespace corvel::FolderFiles
