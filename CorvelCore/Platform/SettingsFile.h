#pragma once
// What the settings store's files share: how the settings file is read and
// how one value is written into it. Private to Settings*.cpp.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel::SettingsFile {

struct FileContent {
    std::map<std::string, SettingValue, std::less<>> values;
    std::map<std::string, std::string, std::less<>> foreign; // kinds this program cannot read, as JSON text
    std::optional<AtomicFile::FileStamp> stamp;
    bool readable = false; // a JSON object was read
    bool damaged = false;  // bytes were read that are no JSON object
    Json recovered;        // then: the members read whole before the damage
};

Json encodeValue(const SettingValue& v);

void decodeInto(const Json& object, FileContent& content);

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file);

FileContent readFile(const std::filesystem::path& file);

} // namespace corvel::SettingsFile
