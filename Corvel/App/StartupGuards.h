#pragma once
// What start-up checks before the hub exists: the home kept to its owner,
// and a store that cannot be opened explained in a French window rather than
// on standard error alone. The damaged file is never opened for writing,
// moved or made again: the person may still rescue it.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMessageBox;

namespace corvel {

class SecretStore;
class Settings;

/// New files and folders of the process are its owner's alone (0600, 0700),
/// and what an older run left in the data, config and cache folders is
/// tightened to the same.
void keepHomePrivate();

/// Moves a routing key still in the settings file from before the keyring
/// into the Secret Service; one that cannot be moved stays there, in use, and
/// the routing pane says so. Returns at once: the keyring is asked on the
/// windows' keyring thread (`secretsThread`), so a keyring that does not
/// answer never holds the first window back.
void moveRoutingKeysToKeyring(Settings& defaults, const SecretStore& secrets);

/// What the user reads about a settings file found damaged at start: that
/// it was damaged, how many settings were kept, that the others took their
/// defaults, and where the old file is kept. Null when it was not damaged.
QString damagedSettingsText(const Settings& settings, bool synced);

/// Whether the disk holding `folder` (or its nearest existing parent) has no
/// room left for this process.
bool noRoomLeft(const std::filesystem::path& folder);
/// Why a file could not be made in `folder`, for the console: "the disk is
/// full", "the folder is not writable", or "the system refused it".
std::string_view writeFailureReason(const std::filesystem::path& folder);

/// A window's title and its text.
using StoreFailurePresenter = std::function<void(const QString& title, const QString& text)>;

/// The French text of a store at `file` that `open` refused with `reason`
/// (SQLite's extended result code, its message): what happened, where the
/// file is, that it was left as it is and that Corvel closes. SQLite's
/// message, in English, is left to the log.
QString storeFailureText(const std::filesystem::path& file, int sqliteCode, const std::string& message);
/// The same for a store that a newer Corvel wrote.
QString newerStoreText(const std::filesystem::path& file);

/// The window of a store that cannot be opened, not shown yet.
std::unique_ptr<QMessageBox> makeStoreFailureWindow(const QString& title, const QString& text);

/// Tells once, in a window (or through `present`), of each of the two
/// settings files that start found damaged and kept aside.
void tellDamagedSettings(const Settings& defaults, const Settings& keyValue, const StoreFailurePresenter& present = {});

/// Runs `open` (the store's opening); when it throws, or when the store or
/// its folder is not writable (then without opening it), shows the failure
/// through `present` (by default a modal window) and gives false.
bool openStoreOrExplain(const std::filesystem::path& file, const std::function<void()>& open,
                        const StoreFailurePresenter& present = {});

} // namespace corvel
