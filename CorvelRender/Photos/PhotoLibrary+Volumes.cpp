#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelRender/Photos/PhotoIndex.h"

// Where a folder's files are: the disk (its file system's UUID where the
// system names one) and the place in it that is mounted there, as the
// kernel's table of mounts says; and what tells one file's content from
// another's whatever its name.

namespace corvel {

namespace PhotoIndex {

namespace {

// Spaces, tabs and backslashes are written as octal escapes in the table.
std::string unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                                       text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                                                       [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool isAtOrBelow(std::string_view path, std::string_view point)
{
    if (point == "/")
        return true;
    return path.size() >= point.size() && path.compare(0, point.size(), point) == 0
           && (path.size() == point.size() || path[point.size()] == '/');
}

} // namespace

MountTable MountTable::read()
{
    MountTable table;
    if (FILE* file = std::fopen("/proc/self/mountinfo", "re")) {
        char* line = nullptr;
        std::size_t capacity = 0;
        while (::getline(&line, &capacity, file) > 0) {
            std::string_view text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.remove_suffix(1);
            const auto fields = fieldsOf(text);
            const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
            if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3)
                continue;
            unsigned major = 0;
            unsigned minor = 0;
            if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &major, &minor) != 2)
                continue;
            table.mounts.push_back({static_cast<std::int64_t>(::makedev(major, minor)), unescaped(fields[3]),
                                    unescaped(fields[4]), std::string(dash[1]), unescaped(dash[2])});
        }
        std::free(line);
        std::fclose(file);
    }
    // The file systems the system names by UUID, by their device.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/disk/by-uuid", error)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISBLK(info.st_mode))
            table.uuids.emplace(static_cast<std::int64_t>(info.st_rdev), entry.path().filename().string());
    }
    return table;
}

std::string MountTable::volumeOf(const std::string& realPath, std::int64_t device) const
{
    // The last mount of the longest point over the path is the one seen there;
    // of the device's mounts first (the path's own file system).
    const Mount* best = nullptr;
    for (const bool sameDevice : {true, false}) {
        for (const Mount& mount : mounts)
            if ((!sameDevice || mount.device == device) && isAtOrBelow(realPath, mount.point)
                && (best == nullptr || mount.point.size() >= best->point.size()))
                best = &mount;
        if (best != nullptr)
            break;
    }
    if (best == nullptr)
        return "device:" + std::to_string(device);
    const auto uuid = uuids.find(best->device);
    const std::string disk = uuid != uuids.end() ? "uuid:" + uuid->second
                                                 : best->type + ":" + best->source + ":"
                                                       + std::to_string(::major(static_cast<dev_t>(best->device))) + ":"
                                                       + std::to_string(::minor(static_cast<dev_t>(best->device)));
    return disk + "|" + best->root;
}

// The first 64 KiB and the size: a photo's header and its picture's start,
// which a rename, a copy or a move to another disk keep.
std::string contentKey(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::vector<std::uint8_t> bytes(64 * 1024);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!sized)
        return {};
    bytes.resize(done);
    return Digest::toHex(Digest::sha256(bytes)) + ":" + std::to_string(info.st_size);
}

} // namespace PhotoIndex

std::string PhotoLibrary::volumeOf(const fs::path& folder)
{
    struct stat info {};
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error || ::stat(real.c_str(), &info) != 0)
        return {};
    return PhotoIndex::MountTable::read().volumeOf(real.native(), static_cast<std::int64_t>(info.st_dev));
}

} // namespace corvel
