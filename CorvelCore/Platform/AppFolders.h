#pragma once
// Where Corvel keeps its files, after the XDG base directories. CORVEL_HOME,
// when set, holds all three (data/, config/, cache/) so that tests never touch
// the user's real folders.

#include <filesystem>

namespace corvel::AppFolders {

/// $XDG_DATA_HOME/Corvel (~/.local/share/Corvel): the store and the synced folder.
std::filesystem::path dataFolder();
/// $XDG_CONFIG_HOME/Corvel (~/.config/Corvel): the settings file.
std::filesystem::path configFolder();
/// $XDG_CACHE_HOME/Corvel (~/.cache/Corvel): tiles and other caches.
std::filesystem::path cacheFolder();
/// dataFolder()/Drive: the folder a user may sync between machines.
std::filesystem::path driveFolder();

} // namespace corvel::AppFolders
