#pragma once
// Typed key-value settings over one JSON file: the user defaults of the
// application (under the config folder) and, as a second instance over a file
// in the synced folder, the key-value mirror store. Every write is saved at
// once (atomically) and announced to the observers; `reload` picks up what
// another process or machine wrote to the file and announces the keys that
// changed. Thread-safe; observers run on the writer's thread, outside the lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

using SettingData = std::vector<std::uint8_t>;
/// One stored object: text, Boolean, 64-bit float, integer, date or bytes.
using SettingValue = std::variant<std::string, bool, double, std::int64_t, Date, SettingData>;

class Settings {
public:
    using Observer = std::function<void(const std::vector<std::string>& changedKeys)>;

    /// Reads `file` if it exists; a missing or unreadable file is an empty store.
    explicit Settings(std::filesystem::path file);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }

    std::optional<SettingValue> object(std::string_view key) const;
    bool contains(std::string_view key) const;
    /// Text, or nothing when absent or of another kind.
    std::optional<std::string> string(std::string_view key) const;
    /// Boolean reading: a Boolean, a non-zero number, or the text "true"/"YES"/"1"; else false.
    bool boolean(std::string_view key) const;
    /// Number reading: a number, a Boolean as 0/1, or a numeric text; else 0.
    double number(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<SettingData> data(std::string_view key) const;

    /// Stores the value (nothing removes the key), saves the file and notifies,
    /// even when the value did not change, as user defaults do.
    void set(std::string_view key, std::optional<SettingValue> value);
    void remove(std::string_view key) { set(key, std::nullopt); }

    /// Re-reads the file; notifies and returns the keys whose value differs.
    std::vector<std::string> reload();

    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    void notify(const std::vector<std::string>& keys);
    bool save() const; // under mutex_

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, SettingValue, std::less<>> values_;
    std::mutex observersMutex_;
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

} // namespace corvel
