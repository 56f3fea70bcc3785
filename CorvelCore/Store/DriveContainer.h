#pragma once
// The handle on the folder that receives the library's track files: the
// "Documents" folder of the Drive container, a plain folder that the user may
// keep in sync with any file-sync tool. It resolves that folder, creates it when
// missing and turns relative paths into locations strictly inside it.
//
// A folder known to have held the library's files that is now missing or
// empty is away (a share not mounted yet, a disk unplugged, leaving its bare
// mount point): it is never created again there, and every call that would
// reach it fails with DriveError away until it is back.
//
// A serialised worker: one call at a time, except that a wait for the container
// lets other calls run during its pauses.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string_view>

#include <sys/types.h>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class DriveErrorKind {
    notSignedIn,   ///< kept for the callers' messages; never raised here
    notAvailable,  ///< no location for the Drive container
    timeout,       ///< the container did not become available in time
    invalidPath,   ///< a relative path that names no file inside the folder
    away,          ///< the folder held the library's files and is missing or empty (detail: the folder)
};

std::string_view errorKindName(DriveErrorKind kind) noexcept;

using DriveError = ComponentError<DriveErrorKind>;

/// Thrown when a wait is cancelled through its stop token.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

class DriveContainer {
public:
    /// Gives the location of the Drive container, or nothing when there is none.
    using Locator = std::function<std::optional<std::filesystem::path>()>;

    /// `$XDG_DATA_HOME/Corvel/Drive` (by default `~/.local/share/Corvel/Drive`);
    /// nothing when neither an absolute XDG_DATA_HOME nor HOME is set.
    static std::optional<std::filesystem::path> defaultLocation();

    /// With `overrideRoot`, that folder stands for the container and is always
    /// available; otherwise `locator` is asked at every call.
    explicit DriveContainer(std::optional<std::filesystem::path> overrideRoot = std::nullopt,
                            Locator locator = &DriveContainer::defaultLocation);

    /// Whether the folder is known to have held the library's files (the
    /// store names files there); asked only when the folder is missing or
    /// empty. Without one, the folder is always created.
    using PresenceRecord = std::function<bool()>;
    void setPresenceRecord(PresenceRecord heldFiles);

    /// The "Documents" folder, created with its missing parents at every call
    /// unless it is away. Throws DriveError notAvailable or away, or
    /// std::filesystem::filesystem_error.
    std::filesystem::path documentsURL();

    /// The "Documents" folder while it is away; nothing otherwise. Creates nothing.
    /// A folder missing or empty on a full disk is not away: it could not be made.
    std::optional<std::filesystem::path> awayFolder();
    /// The container's folder while its disk has no room left (nothing can
    /// be written there: neither the activities' files nor the shared
    /// settings); nothing otherwise.
    std::optional<std::filesystem::path> fullFolder();

    /// Asks for the container up to `attempts` times, one second apart; throws
    /// DriveError timeout after the last pause (at once for 0 or fewer attempts),
    /// CancellationError when `stop` is requested during a pause.
    void waitUntilAvailable(int attempts, std::stop_token stop = {});

    /// The location of a relative path ("2024/07/x.gpx") inside the "Documents"
    /// folder. "/" at both ends is ignored; an empty path, an empty, "." or ".."
    /// folder level, or a NUL character is refused with DriveError invalidPath,
    /// so no stored path can reach outside the folder.
    std::filesystem::path fileURL(std::string_view relativePath);

    /// The components of a relative path as `fileURL` accepts them; throws
    /// DriveError invalidPath otherwise.
    static std::filesystem::path validatedRelativePath(std::string_view relativePath);

    /// Where the container is: the given root, else the locator's answer;
    /// none while it is unavailable.
    std::optional<std::filesystem::path> locate() const;

private:
    bool isAwayLocked(const std::filesystem::path& documents);

    const std::optional<std::filesystem::path> overrideRoot_;
    const Locator locator_;
    std::mutex mutex_;
    PresenceRecord heldFiles_; // under mutex_
    std::optional<dev_t> fullDevice_; // the disk the folder was last found full on; under mutex_
};

} // namespace corvel
