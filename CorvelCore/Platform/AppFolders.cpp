/*
 * Works out each folder path afresh from the environment, without creating the folder: base tries
 * CORVEL_HOME, then the XDG variable it is given, then a fallback under home().
 */
#include "CorvelCore/Platform/AppFolders.h"

#include <cstdlib>

namespace corvel::AppFolders {

namespace {

std::filesystem::path home()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    // Reached when HOME is unset or empty.
    return std::filesystem::temp_directory_path();
}

std::filesystem::path base(const char* xdgVar, const char* fallback, const char* corvelSub)
{
    // Taken as given, even when relative, and with no "Corvel" level added: CORVEL_HOME=/tmp/t
    // gives /tmp/t/data.
    if (const char* c = std::getenv("CORVEL_HOME"); c && *c)
        return std::filesystem::path(c) / corvelSub;
    // XDG requires absolute paths; a relative one is ignored.
    if (const char* x = std::getenv(xdgVar); x && *x == '/')
        return std::filesystem::path(x) / "Corvel";
    return home() / fallback / "Corvel";
}

} // namespace

std::filesystem::path dataFolder() { return base("XDG_DATA_HOME", ".local/share", "data"); }
std::filesystem::path configFolder() { return base("XDG_CONFIG_HOME", ".config", "config"); }
std::filesystem::path cacheFolder() { return base("XDG_CACHE_HOME", ".cache", "cache"); }
std::filesystem::path driveFolder() { return dataFolder() / "Drive"; }

} // namespace corvel::AppFolders
