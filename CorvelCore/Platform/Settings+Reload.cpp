#include "CorvelCore/Platform/Settings.h"

#include <iterator>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/SettingsFile.h"

// Reading the file again after another process replaced it.

namespace corvel {

using namespace SettingsFile;

namespace {

bool sameValue(const SettingValue& a, const SettingValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* da = std::get_if<double>(&a))
        return *da == std::get<double>(b); // NaN differs from itself, as numbers do
    return a == b;
}

} // namespace

std::vector<std::string> Settings::reload()
{
    const auto onDisk = AtomicFile::stamp(file_);
    {
        std::lock_guard lock(mutex_);
        if (onDisk == knownStamp_)
            return {};
    }
    auto fresh = readFile(file_);
    // A file caught half-written (a sync tool copying it in place) is read
    // again at the next change; what is held here stays meanwhile.
    if (fresh.damaged)
        return {};
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        const auto pending = [&](const std::string& key) { return dirty_.contains(key) || saving_.contains(key); };
        for (const auto& [key, value] : fresh.values) {
            if (pending(key))
                continue;
            const auto it = values_.find(key);
            if (it == values_.end() || !sameValue(it->second, value))
                changed.push_back(key);
        }
        for (auto& [key, value] : values_) {
            if (pending(key))
                fresh.values.insert_or_assign(key, std::move(value));
            else if (!fresh.values.contains(key))
                changed.push_back(key);
        }
        // Keys written here and removed since: still absent.
        for (auto it = fresh.values.begin(); it != fresh.values.end();)
            it = pending(it->first) && !values_.contains(it->first) ? fresh.values.erase(it) : std::next(it);
        values_ = std::move(fresh.values);
        for (auto it = fresh.foreign.begin(); it != fresh.foreign.end();)
            it = pending(it->first) ? fresh.foreign.erase(it) : std::next(it);
        foreign_ = std::move(fresh.foreign);
        knownStamp_ = fresh.stamp;
    }
    if (!changed.empty())
        notify(changed);
    return changed;
}

} // namespace corvel
