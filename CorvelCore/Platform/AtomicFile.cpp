#include "CorvelCore/Platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelCore/Platform/PrivateFiles.h"

namespace corvel::AtomicFile {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void syncOpened(const fs::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throwErrno("open", path);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; what they keep is theirs.
    if (result != 0 && error != EINVAL && error != EROFS) {
        errno = error;
        throwErrno("fsync", path);
    }
}

FileStamp stampOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

/// The process's file-creation mask, read without changing it (umask(2)
/// would, for a moment, for every thread).
mode_t creationMask()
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

std::optional<FileStamp> stamp(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

void syncFile(const fs::path& file)
{
    syncOpened(file, O_RDONLY);
}

void syncFolder(const fs::path& folder)
{
    syncOpened(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY);
}

void write(const fs::path& target, std::string_view bytes)
{
    write(target, bytes, {});
}

void write(const fs::path& target, std::string_view bytes, const std::function<void(const FileStamp&)>& beforeRename)
{
    const fs::path folder = target.parent_path();
    std::string name = ((folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno("mkstemp", folder);
    const fs::path temporary = name;
    const auto fail = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        throwErrno(what, temporary);
    };
    // A replaced file keeps its mode; a new one gets what a plain creation
    // would (0644 under the usual mask, 0600 once the application keeps its
    // files to their owner) rather than mkstemp's fixed 0600.
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~creationMask());
    if (::fchmod(fd, mode) != 0)
        fail("fchmod");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("fsync");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throwErrno("close", temporary);
    }
    if (beforeRename) {
        // Taken once the content is final: the rename keeps size and times.
        struct stat written {};
        if (::stat(temporary.c_str(), &written) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            errno = error;
            throwErrno("stat", temporary);
        }
        beforeRename(stampOf(written));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throwErrno("rename", target);
    }
    syncFolder(folder);
}

bool writeExport(const fs::path& target, std::string_view bytes)
{
    // A replaced file keeps its mode; a new one takes the user's mask.
    std::error_code ec;
    const bool existed = fs::exists(target, ec);
    try {
        write(target, bytes);
    } catch (const fs::filesystem_error&) {
        return false;
    }
    if (!existed)
        PrivateFiles::followUserMask(target);
    return true;
}

} // namespace corvel::AtomicFile
