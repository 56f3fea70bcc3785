#include "CorvelCore/Platform/Settings.h"

#include <algorithm>
#include <iterator>
#include <set>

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

void Settings::scheduleSave()
{
    const bool wasSaved = generation_ == savedGeneration_;
    ++generation_;
    lastPending_ = Clock::now();
    if (wasSaved)
        firstPending_ = lastPending_;
    if (!writer_.joinable())
        writer_ = std::thread([this] { writeLoop(); });
    wake_.notify_all();
}

std::vector<std::string> Settings::reload()
{
    const auto onDisk = AtomicFile::stamp(file_);
    {
        std::lock_guard lock(mutex_);
        if (onDisk == knownStamp_) {
            // What a save guard held back is written now.
            if (!dirty_.empty() && generation_ == savedGeneration_)
                scheduleSave();
            return {};
        }
    }
    auto fresh = readFile(file_);
    // A file caught half-written (a sync tool copying it in place) is read
    // again at the next change; what is held here stays meanwhile.
    if (fresh.damaged)
        return {};
    std::vector<std::string> changed;
    bool writeBack = false;
    {
        std::lock_guard lock(mutex_);
        const auto pending = [&](const std::string& key) { return dirty_.contains(key) || saving_.contains(key); };
        const auto stampOf = [](const auto& stamps, const std::string& key) {
            const auto it = stamps.find(key);
            return it == stamps.end() ? std::optional<std::int64_t>() : std::optional(it->second);
        };
        // The later change of a key wins: a value written here and not saved
        // yet stands unless the file holds a later one; a value saved here
        // that the file holds an earlier value of (a writer that had not read
        // ours) stands too, and is written again.
        // A value without its time (an old copy put back, a writer on an
        // earlier version) is older than any with one; so is a key missing
        // from a file that holds no times at all.
        std::set<std::string, std::less<>> ours;
        for (const auto& [key, stamp] : stamps_) {
            const auto theirs = stampOf(fresh.stamps, key);
            const bool theirsOlder = theirs ? *theirs < stamp : unstampedIn(fresh, key);
            if (pending(key) ? !(theirs && *theirs > stamp) : theirsOlder) {
                ours.insert(key);
                if (!pending(key)) {
                    dirty_.insert(key);
                    writeBack = true;
                }
            }
        }
        for (const auto* keys : {&dirty_, &saving_})
            for (const std::string& key : *keys)
                if (!stamps_.contains(key))
                    ours.insert(key);
        for (const auto& [key, value] : fresh.values) {
            if (ours.contains(key))
                continue;
            const auto it = values_.find(key);
            if (it == values_.end() || !sameValue(it->second, value))
                changed.push_back(key);
        }
        for (auto& [key, value] : values_) {
            if (ours.contains(key))
                fresh.values.insert_or_assign(key, std::move(value));
            else if (!fresh.values.contains(key))
                changed.push_back(key);
        }
        // Keys removed here and not saved yet, or since: still absent.
        for (auto it = fresh.values.begin(); it != fresh.values.end();)
            it = ours.contains(it->first) && !values_.contains(it->first) ? fresh.values.erase(it) : std::next(it);
        values_ = std::move(fresh.values);
        for (auto it = fresh.foreign.begin(); it != fresh.foreign.end();)
            it = pending(it->first) || ours.contains(it->first) ? fresh.foreign.erase(it) : std::next(it);
        foreign_ = std::move(fresh.foreign);
        for (auto& [key, stamp] : fresh.stamps)
            if (!ours.contains(key))
                stamps_.insert_or_assign(key, stamp);
        knownStamp_ = fresh.stamp;
        // Ours to write again, or held back by a save guard (a share away): written now.
        if (writeBack || (!dirty_.empty() && generation_ == savedGeneration_))
            scheduleSave();
    }
    if (!changed.empty())
        notify(changed);
    return changed;
}

} // namespace corvel
