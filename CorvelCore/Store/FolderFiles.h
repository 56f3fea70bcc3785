#pragma once
// The synced folder's file operations that the storage service's files share.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// The first symbolic link on the way from `root` (itself not counted) down to
// `location` (counted), if any: what a write or a deletion there would go through.
inline std::optional<fs::path> firstLinkBelow(const fs::path& root, const fs::path& location)
{
    const fs::path relative = location.lexically_normal().lexically_relative(root.lexically_normal());
    fs::path walked = root;
    for (const auto& part : relative) {
        if (part == "." || part.empty())
            continue;
        walked /= part;
        std::error_code ec;
        const auto status = fs::symlink_status(walked, ec);
        if (fs::is_symlink(status))
            return walked;
        if (ec || !fs::exists(status))
            return std::nullopt; // nothing further is there to lead anywhere
    }
    return std::nullopt;
}

// Whether `folder`, its links resolved, is `root`'s real folder or below it.
inline bool staysInside(const fs::path& root, const fs::path& folder)
{
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec)
        return false;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path relative = real.lexically_relative(realRoot);
    return !relative.empty() && *relative.begin() != "..";
}

inline bool isHidden(const fs::path& p) { return p.filename().string().starts_with('.'); }

// Every service's temporary files begin so; a store's own add its key.
inline constexpr std::string_view temporaryStem = ".corvel-";

} // namespace corvel::FolderFiles
