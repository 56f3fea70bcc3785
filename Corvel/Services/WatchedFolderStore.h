#pragma once
// The watched folder and the date of its last scan, in the user defaults.

#include <filesystem>
#include <optional>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel::WatchedFolderStore {

/// The folder of the stored bookmark (`PreferenceKeys::watchedImportFolderBookmark`), renewing a stale one; nothing when none is
/// stored or it cannot be resolved (after one console line).
std::optional<std::filesystem::path> resolveWatchedFolder(Settings& defaults);
/// Stores a bookmark of `folder`; false (nothing stored) when it cannot be made.
bool setWatchedFolder(Settings& defaults, const std::filesystem::path& folder);
/// The stored date, or nothing when absent or not a date.
std::optional<Date> watchedFolderLastScanDate(const Settings& defaults);
/// Stores the date; nothing removes the key.
void setWatchedFolderLastScanDate(Settings& defaults, std::optional<Date> date);

} // namespace corvel::WatchedFolderStore
