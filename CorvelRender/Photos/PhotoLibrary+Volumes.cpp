#include "CorvelRender/Photos/PhotoLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelRender/Photos/PhotoIndex.h"

// Where a folder's files are: the disk (its file system's own identity) and
// the place in it that is mounted there, as the kernel's table of mounts
// says; and what tells one file's content from another's whatever its name.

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

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
           | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool holds(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text)
{
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::string uuidText(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 16,
                    [](std::uint8_t b) { return b == 0; }))
        return {};
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[at + i]);
    }
    return text;
}

std::string serialText(std::uint32_t serial)
{
    return serial == 0 ? std::string() : fmt::format("{:04X}-{:04X}", serial >> 16, serial & 0xFFFF);
}

// The identity a file system writes in its first sectors, spelt as udev
// names it under /dev/disk/by-uuid (so that a disk keeps its name whether
// udev runs or not): ext2/3/4 and XFS UUIDs, FAT and exFAT serial numbers,
// NTFS's; an ext file system whose UUID is zeros, which udev does not name,
// by the seed of its folders' hashes. Empty for another kind.
std::string identityIn(std::span<const std::uint8_t> head)
{
    if (head[1080] == 0x53 && head[1081] == 0xEF) {
        if (std::string uuid = uuidText(head, 1024 + 104); !uuid.empty())
            return uuid;
        // A UUID of zeros names no disk (udev gives it no name): the seed of
        // its folders' hashes, drawn when it was made, tells it from another.
        const std::string seed = uuidText(head, 1024 + 236);
        return seed.empty() ? std::string() : "seed-" + seed;
    }
    if (holds(head, 0, "XFSB"))
        return uuidText(head, 32);
    if (holds(head, 3, "EXFAT   "))
        return serialText(le32(head, 100));
    if (holds(head, 3, "NTFS    ")) {
        const std::uint64_t serial = le32(head, 72) | static_cast<std::uint64_t>(le32(head, 76)) << 32;
        return serial == 0 ? std::string() : fmt::format("{:016X}", serial);
    }
    if (head[510] == 0x55 && head[511] == 0xAA) {
        if (holds(head, 82, "FAT32   "))
            return serialText(le32(head, 67));
        if (holds(head, 54, "FAT"))
            return serialText(le32(head, 39));
    }
    return {};
}

// The first sectors of a device or an image, read whole.
std::string identityIn(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::array<std::uint8_t, 2048> head{};
    std::size_t done = 0;
    while (done < head.size()) {
        const auto n = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == head.size() ? identityIn(head) : std::string();
}

// Read from the block device the mount names, when it is that device and
// this user may read it.
std::string identityOnDevice(const std::string& source, std::int64_t device)
{
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISBLK(info.st_mode) || static_cast<std::int64_t>(info.st_rdev) != device)
        return {};
    return identityIn(source.c_str());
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
    return diskOf(*best, realPath) + "|" + best->root;
}

std::string MountTable::diskOf(const Mount& mount, const std::string& realPath) const
{
    if (const auto uuid = uuids.find(mount.device); uuid != uuids.end())
        return "uuid:" + uuid->second;
    auto known = identities.find(mount.device);
    if (known == identities.end()) {
        // Without udev's names (a container, a minimal system): the file
        // system's own identity, read from its device, else the one the
        // kernel gives it (the UUID's digest for ext4, btrfs or tmpfs; the
        // device number for some others, which is no better than below).
        std::string identity = identityOnDevice(mount.source, mount.device);
        if (!identity.empty()) {
            identity = "uuid:" + identity;
        } else {
            struct stat info {};
            struct statfs fsInfo {};
            if (::stat(realPath.c_str(), &info) == 0 && static_cast<std::int64_t>(info.st_dev) == mount.device
                && ::statfs(realPath.c_str(), &fsInfo) == 0) {
                std::uint64_t id = 0;
                static_assert(sizeof(fsInfo.f_fsid) == sizeof(id));
                std::memcpy(&id, &fsInfo.f_fsid, sizeof(id));
                if (id != 0)
                    identity = fmt::format("fsid:{:016x}", id);
            }
        }
        if (identity.empty())
            identity = mount.type + ":" + mount.source + ":" + std::to_string(::major(static_cast<dev_t>(mount.device)))
                       + ":" + std::to_string(::minor(static_cast<dev_t>(mount.device)));
        known = identities.emplace(mount.device, std::move(identity)).first;
    }
    return known->second;
}

// The first and the last 64 KiB and the size: a photo's header, and where
// its picture ends, which no two shots share however alike their headers
// (a burst's maker data and previews fill the first 64 KiB alike). A
// rename, a copy or a move to another disk keeps all three; an edit of its
// tags by another program keeps the end.
std::string contentKey(const fs::path& path)
{
    constexpr auto part = static_cast<std::size_t>(keyPart);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return {};
    }
    const auto readAt = [fd](std::vector<std::uint8_t>& bytes, off_t from) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::pread(fd, bytes.data() + done, bytes.size() - done, from + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    };
    std::vector<std::uint8_t> head(part);
    readAt(head, 0);
    std::string key = Digest::toHex(Digest::sha256(head)) + ":" + std::to_string(info.st_size) + ":";
    if (static_cast<std::size_t>(info.st_size) > part) {
        std::vector<std::uint8_t> tail(part);
        readAt(tail, static_cast<off_t>(static_cast<std::size_t>(info.st_size) - part));
        key += Digest::toHex(Digest::sha256(tail));
    }
    ::close(fd);
    return key;
}

bool namesItsDisk(std::string_view volume, std::int64_t device)
{
    if (volume.starts_with("uuid:"))
        return true;
    if (volume.starts_with("fsid:")) {
        // FAT's and exFAT's drivers give the device's number (the kernel's
        // encoding of it): the reader's, whatever card is in it.
        const auto number = static_cast<dev_t>(device);
        const std::uint64_t major = ::major(number);
        const std::uint64_t minor = ::minor(number);
        const std::uint64_t encoded = (minor & 0xFF) | (major << 8) | ((minor & ~std::uint64_t{0xFF}) << 12);
        return volume.substr(5, 16) != fmt::format("{:016x}", encoded);
    }
    // The kind, source and device of a mount of a block device (`diskOf`'s last resort).
    const auto colon = volume.find(':');
    return colon == std::string_view::npos || !volume.substr(colon + 1).starts_with("/dev/");
}

bool sameKindOfReader(std::string_view now, std::string_view before, std::int64_t device)
{
    const auto barNow = now.find('|'), barBefore = before.find('|');
    if (barNow == std::string_view::npos || barBefore == std::string_view::npos
        || now.substr(barNow) != before.substr(barBefore) || now == before)
        return false;
    const std::string_view diskNow = now.substr(0, barNow), diskBefore = before.substr(0, barBefore);
    if (diskNow.starts_with("fsid:") && diskBefore.starts_with("fsid:")) {
        // The FAT driver's id is the kernel's encoding of the node's number.
        std::uint64_t encoded = 0;
        const auto hex = diskBefore.substr(5);
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), encoded, 16);
        return error == std::errc() && end == hex.data() + hex.size() && hex.size() == 16
               && ((encoded >> 8) & 0xFFF) == ::major(static_cast<dev_t>(device));
    }
    // "kind:/dev/node:major:minor"
    const auto kindNow = diskNow.find(':'), kindBefore = diskBefore.find(':');
    return kindNow != std::string_view::npos && kindBefore != std::string_view::npos
           && diskNow.substr(0, kindNow) == diskBefore.substr(0, kindBefore)
           && diskNow.substr(kindNow + 1).starts_with("/dev/") && diskBefore.substr(kindBefore + 1).starts_with("/dev/");
}

namespace {
constexpr std::string_view cardMark = "|card-";
}

std::string cardVolume(std::string_view volume, int cardNumber)
{
    const std::string reader(readerAndCard(volume).first);
    return cardNumber <= 1 ? reader : reader + std::string(cardMark) + std::to_string(cardNumber);
}

std::pair<std::string_view, int> readerAndCard(std::string_view volume)
{
    const auto mark = volume.rfind(cardMark);
    int number = 0;
    if (mark == std::string_view::npos)
        return {volume, 1};
    const std::string_view digits = volume.substr(mark + cardMark.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < 2)
        return {volume, 1};
    return {volume.substr(0, mark), number};
}

std::string_view keyTail(std::string_view key)
{
    key = keyBase(key);
    const auto first = key.find(':');
    const auto second = first == std::string_view::npos ? first : key.find(':', first + 1);
    return second == std::string_view::npos ? std::string_view() : key.substr(second + 1);
}

std::string_view keyBase(std::string_view key)
{
    return key.substr(0, key.find('#'));
}

std::string_view keyWhole(std::string_view key)
{
    const auto mark = key.find('#');
    return mark == std::string_view::npos ? std::string_view() : key.substr(mark + 1);
}

std::int64_t keySize(std::string_view key)
{
    const std::string_view headAndSize = keyHeadAndSize(key);
    const auto colon = headAndSize.find(':');
    std::int64_t size = -1;
    if (colon == std::string_view::npos
        || std::from_chars(headAndSize.data() + colon + 1, headAndSize.data() + headAndSize.size(), size).ec != std::errc())
        return -1;
    return size;
}

std::string wholeDigest(const fs::path& path)
{
    const auto digest = Digest::sha256OfFile(path);
    return digest ? Digest::toHex(*digest) : std::string();
}

bool isWholeKey(std::string_view key)
{
    const auto first = key.find(':');
    const auto second = first == std::string_view::npos ? first : key.find(':', first + 1);
    return second != std::string_view::npos && key.find(':', second + 1) == std::string_view::npos;
}

std::string_view keyHeadAndSize(std::string_view key)
{
    const auto first = key.find(':');
    const auto second = first == std::string_view::npos ? first : key.find(':', first + 1);
    return key.substr(0, second);
}

} // namespace PhotoIndex

std::string PhotoLibrary::fileSystemIdentity(const fs::path& deviceOrImage)
{
    return PhotoIndex::identityIn(deviceOrImage.c_str());
}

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
