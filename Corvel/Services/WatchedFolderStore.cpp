/*
 * Stores the watched folder as a bookmark rather than a plain path, and the last scan date under a
 * separate key, so choosing another folder leaves the date as it was.
 */
#include "Corvel/Services/WatchedFolderStore.h"

#include "Corvel/Services/FolderBookmark.h"
#include "CorvelCore/Platform/Log.h"

namespace corvel::WatchedFolderStore {

std::optional<std::filesystem::path> resolveWatchedFolder(Settings& defaults)
{
    const auto data = defaults.value(PreferenceKeys::watchedImportFolderBookmark);
    if (!data)
        return std::nullopt;
    ResolvedBookmark resolved;
    // Only a FolderBookmarkError becomes an empty result; any other exception reaches the caller.
    try {
        resolved = FolderBookmark::resolve(*data);
    } catch (const FolderBookmarkError& e) {
        consoleLine(std::string("Corvel: failed to resolve watched folder bookmark: ") + e.what());
        return std::nullopt;
    }
    // A stale bookmark has still yielded a folder, which is returned whether or not the renewal
    // succeeds.
    if (resolved.isStale) {
        // A failure to renew keeps the old bookmark, silently.
        if (auto fresh = FolderBookmark::make(resolved.folder))
            defaults.set(PreferenceKeys::watchedImportFolderBookmark, std::move(*fresh));
    }
    return resolved.folder;
}

bool setWatchedFolder(Settings& defaults, const std::filesystem::path& folder)
{
    // Made before the setting is touched, so a failure leaves the previously stored folder in
    // place.
    auto data = FolderBookmark::make(folder);
    if (!data)
        return false;
    defaults.set(PreferenceKeys::watchedImportFolderBookmark, std::move(*data));
    return true;
}

std::optional<Date> watchedFolderLastScanDate(const Settings& defaults)
{
    return defaults.value(PreferenceKeys::watchedImportFolderLastScanDate);
}

void setWatchedFolderLastScanDate(Settings& defaults, std::optional<Date> date)
{
    if (date)
        defaults.set(PreferenceKeys::watchedImportFolderLastScanDate, *date);
    else
        defaults.remove(PreferenceKeys::watchedImportFolderLastScanDate);
}

} // namespace corvel::WatchedFolderStore
