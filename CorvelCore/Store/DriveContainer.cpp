#include "CorvelCore/Store/DriveContainer.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace corvel {

std::string_view errorKindName(DriveErrorKind kind) noexcept
{
    switch (kind) {
    case DriveErrorKind::notSignedIn: return "notSignedIn";
    case DriveErrorKind::notAvailable: return "notAvailable";
    case DriveErrorKind::timeout: return "timeout";
    case DriveErrorKind::invalidPath: return "invalidPath";
    case DriveErrorKind::away: return "away";
    }
    return "unknown";
}

std::optional<std::filesystem::path> DriveContainer::defaultLocation()
{
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return std::filesystem::path(dataHome) / "Corvel" / "Drive";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / "Corvel" / "Drive";
    return std::nullopt;
}

DriveContainer::DriveContainer(std::optional<std::filesystem::path> overrideRoot, Locator locator)
    : overrideRoot_(std::move(overrideRoot)), locator_(std::move(locator))
{
}

std::optional<std::filesystem::path> DriveContainer::locate() const
{
    if (overrideRoot_)
        return overrideRoot_;
    return locator_ ? locator_() : std::nullopt;
}

void DriveContainer::setPresenceRecord(PresenceRecord heldFiles)
{
    std::lock_guard lock(mutex_);
    heldFiles_ = std::move(heldFiles);
}

namespace {

/// The disk of `folder`, or of its nearest existing parent, and whether it
/// has no room left for a file (no block, or no file entry, free).
struct DiskRoom {
    std::optional<dev_t> device;
    bool full = false;
};

DiskRoom roomOf(std::filesystem::path folder)
{
    std::error_code ec;
    while (!folder.empty() && !std::filesystem::exists(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    struct stat place {};
    struct statvfs info {};
    if (folder.empty() || ::stat(folder.c_str(), &place) != 0 || ::statvfs(folder.c_str(), &info) != 0)
        return {};
    return {place.st_dev, static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < 4096
                              || (info.f_files > 0 && info.f_favail == 0)};
}

} // namespace

bool DriveContainer::isAwayLocked(const std::filesystem::path& documents)
{
    // A folder the library uses always holds something (its ".initialized"
    // at least); the store is asked only when it looks gone.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(documents, ec);
    const bool gone = !std::filesystem::exists(status)
        || (std::filesystem::is_directory(std::filesystem::status(documents, ec))
            && std::filesystem::is_empty(documents, ec) && !ec);
    if (!gone || !heldFiles_)
        return false;
    // A folder that could not be made, or its files not written, for want of
    // room is no share away (a bare mount point lies on a disk with room),
    // nor once room is made on that disk, before the folder is.
    const DiskRoom room = roomOf(documents);
    if (room.full)
        fullDevice_ = room.device;
    if (room.device && room.device == fullDevice_)
        return false;
    try {
        return heldFiles_();
    } catch (...) {
        return true; // unknown: nothing is written into what may be a bare mount point
    }
}

std::filesystem::path DriveContainer::documentsURL()
{
    std::lock_guard lock(mutex_);
    const auto base = locate();
    if (!base)
        throw DriveError(DriveErrorKind::notAvailable);
    auto documents = *base / "Documents";
    if (isAwayLocked(documents))
        throw DriveError(DriveErrorKind::away, documents.string());
    std::filesystem::create_directories(documents); // an existing folder is no failure
    return documents;
}

std::optional<std::filesystem::path> DriveContainer::awayFolder()
{
    std::lock_guard lock(mutex_);
    const auto base = locate();
    if (!base)
        return std::nullopt;
    auto documents = *base / "Documents";
    if (!isAwayLocked(documents))
        return std::nullopt;
    return documents;
}

std::optional<std::filesystem::path> DriveContainer::fullFolder()
{
    std::lock_guard lock(mutex_);
    const auto base = locate();
    if (!base || !roomOf(*base / "Documents").full)
        return std::nullopt;
    return *base;
}

void DriveContainer::waitUntilAvailable(int attempts, std::stop_token stop)
{
    if (overrideRoot_)
        return;
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        {
            std::lock_guard lock(mutex_);
            if (locate())
                return;
        }
        // The container's own lock is not held here, so other calls run meanwhile.
        std::unique_lock pauseLock(pauseMutex);
        pause.wait_for(pauseLock, stop, std::chrono::seconds(1), [] { return false; });
        if (stop.stop_requested())
            throw CancellationError();
    }
    throw DriveError(DriveErrorKind::timeout);
}

std::filesystem::path DriveContainer::validatedRelativePath(std::string_view relativePath)
{
    while (!relativePath.empty() && relativePath.front() == '/')
        relativePath.remove_prefix(1);
    while (!relativePath.empty() && relativePath.back() == '/')
        relativePath.remove_suffix(1);
    if (relativePath.empty())
        throw DriveError(DriveErrorKind::invalidPath);

    std::filesystem::path result;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const auto slash = relativePath.find('/', start);
        const auto end = slash == std::string_view::npos ? relativePath.size() : slash;
        const auto component = relativePath.substr(start, end - start);
        if (component.empty() || component == "." || component == ".."
            || component.find('\0') != std::string_view::npos)
            throw DriveError(DriveErrorKind::invalidPath, std::string(relativePath));
        result /= std::string(component);
        start = end + 1;
    }
    return result;
}

std::filesystem::path DriveContainer::fileURL(std::string_view relativePath)
{
    auto relative = validatedRelativePath(relativePath);
    return documentsURL() / relative;
}

} // namespace corvel
