#pragma once
// What the settings store's files share: how the settings file is read and
// how one value is written into it. Private to Settings*.cpp.

#include <filesystem>
#include <map>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel::SettingsFile {

struct FileContent {
    std::map<std::string, SettingValue, std::less<>> values;
    std::map<std::string, std::string, std::less<>> foreign; // kinds this program cannot read, as JSON text
    std::map<std::string, std::int64_t, std::less<>> stamps;  // when each value was changed, where the file says
    std::optional<AtomicFile::FileStamp> stamp;
    bool readable = false; // a JSON object was read
    bool damaged = false;  // bytes were read that are no JSON object
    Json recovered;        // then: the members read whole before the damage
};

/// `changedAt`: the time the value was changed, kept beside its kind and value.
Json encodeValue(const SettingValue& v, std::optional<std::int64_t> changedAt = std::nullopt);

/// Holds an advisory lock on the settings file's folder for its life: the
/// processes saving one file take turns. The file itself cannot carry the
/// lock (each save is a new file), and a lock file would be one more file in
/// the synced folder for every machine. A lock that cannot be taken (a file
/// system without locks) is passed over.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

void decodeInto(const Json& object, FileContent& content);

/// Whether the file says nothing of when `key` changed: it holds its value
/// without a time, or holds values and no times at all (an earlier version's
/// file, which may lack keys added since). Such a value is older than any
/// value with a time.
bool unstampedIn(const FileContent& content, std::string_view key);

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file);

FileContent readFile(const std::filesystem::path& file);

} // namespace corvel::SettingsFile
