/*
 * Holds the settings in memory and serves typed reads and writes, while a background thread
 * carries changes to the file. A write goes through `store`, which updates the value and its
 * change time, marks the key dirty, advances the generation and wakes the writer if needed, then
 * tells the observers. The generation differs from the saved one as long as a save is due.
 * `mutex_` guards the store's state and `observersMutex_` the observer lists; observers are called
 * with neither held.
 */
#include "CorvelCore/Platform/Settings.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/SettingsFile.h"

namespace corvel {

using namespace SettingsFile;

// No conversion: a stored number or flag read as a string gives nothing.
template <>
std::optional<std::string> Settings::reading<std::string>(const std::optional<SettingValue>& stored)
{
    if (stored)
        if (const auto* s = std::get_if<std::string>(&*stored))
            return *s;
    return std::nullopt;
}

// Converts where it can: a number is true unless zero, so 0.5 is true, and a text is true only in
// the three spellings below, case included. Nothing is returned only when no value is stored.
template <>
std::optional<bool> Settings::reading<bool>(const std::optional<SettingValue>& stored)
{
    if (!stored)
        return std::nullopt;
    const SettingValue& v = *stored;
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* d = std::get_if<double>(&v))
        return *d != 0;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i != 0;
    if (const auto* s = std::get_if<std::string>(&v))
        return *s == "true" || *s == "YES" || *s == "1";
    // Dates and bytes end here and read as false.
    return false;
}

template <>
std::optional<double> Settings::reading<double>(const std::optional<SettingValue>& stored)
{
    if (!stored)
        return std::nullopt;
    const SettingValue& v = *stored;
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    // A text that is no number ("cinq") is no reading: the key's default
    // applies, never 0.
    if (const auto* s = std::get_if<std::string>(&v))
        return Numbers::parseDouble(*s);
    return std::nullopt;
}

// Drops the fraction of a double toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and the
// infinities have no integer and give nothing, as do flags and texts.
template <>
std::optional<std::int64_t> Settings::reading<std::int64_t>(const std::optional<SettingValue>& stored)
{
    if (stored) {
        if (const auto* i = std::get_if<std::int64_t>(&*stored))
            return *i;
        if (const auto* d = std::get_if<double>(&*stored))
            if (std::isfinite(*d))
                return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

template <>
std::optional<Date> Settings::reading<Date>(const std::optional<SettingValue>& stored)
{
    if (stored)
        if (const auto* d = std::get_if<Date>(&*stored))
            return *d;
    return std::nullopt;
}

template <>
std::optional<SettingData> Settings::reading<SettingData>(const std::optional<SettingValue>& stored)
{
    if (stored)
        if (const auto* d = std::get_if<SettingData>(&*stored))
            return *d;
    return std::nullopt;
}

// Loads the file without starting the writer; the thread is created by the first change, or right
// here when a damaged file was set aside and its contents must be written anew.
Settings::Settings(std::filesystem::path file) : file_(std::move(file))
{
    auto content = readFile(file_);
    if (content.damaged) {
        // Kept as it is for the person to look at; what could be read of it
        // goes into a new file at once.
        if (const auto kept = keepAside(file_)) {
            decodeInto(content.recovered, content);
            DamagedFile damaged{*kept, {}};
            for (const auto& [key, value] : content.values)
                damaged.recoveredKeys.push_back(key);
            for (const auto& [key, value] : content.foreign)
                damaged.recoveredKeys.push_back(key);
            consoleLine("Corvel: the damaged settings file " + file_.string() + " is kept as " + kept->string() + "; "
                        + std::to_string(damaged.recoveredKeys.size()) + " setting(s) were read from it");
            damaged_ = std::move(damaged);
            values_ = std::move(content.values);
            foreign_ = std::move(content.foreign);
            stamps_ = std::move(content.stamps);
            // Marked as changed here, so that a merge with a file appearing meanwhile does not
            // drop them as already saved.
            for (const auto& [key, value] : values_)
                dirty_.emplace(key);
            std::lock_guard lock(mutex_);
            ++generation_;
            firstPending_ = lastPending_ = Clock::now();
            // Skips the settling delay, so the recovered settings reach the disk without waiting
            // for a burst to end.
            flushAsked_ = true;
            writer_ = std::thread([this] { writeLoop(); });
            return;
        }
    }
    values_ = std::move(content.values);
    foreign_ = std::move(content.foreign);
    stamps_ = std::move(content.stamps);
    knownStamp_ = content.stamp;
}

Settings::~Settings()
{
    {
        // Set under the mutex so that the writer cannot check the flag, miss the change and then
        // sleep through the wake-up.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join(); // it saves what is pending first
}

// Returns a copy, which stays valid after the lock is released and another thread changes the key.
std::optional<SettingValue> Settings::object(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

// Also true for an entry this program cannot decode, for which `object` gives nothing.
bool Settings::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return values_.find(key) != values_.end() || foreign_.find(key) != foreign_.end();
}

// The map is sorted, so the matching keys lie together from `lower_bound` on, and the walk ends at
// the first one without the prefix. Foreign entries are not listed.
std::vector<std::string> Settings::keysStartingWith(std::string_view prefix) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix); ++it)
        keys.push_back(it->first);
    return keys;
}

std::optional<std::string> Settings::string(std::string_view key) const { return reading<std::string>(object(key)); }

// A missing key and a stored false look the same here; `contains` tells them apart.
bool Settings::boolean(std::string_view key) const { return reading<bool>(object(key)).value_or(false); }

double Settings::number(std::string_view key) const { return reading<double>(object(key)).value_or(0); }

std::optional<std::int64_t> Settings::integer(std::string_view key) const
{
    return reading<std::int64_t>(object(key));
}

std::optional<Date> Settings::date(std::string_view key) const { return reading<Date>(object(key)); }

std::optional<SettingData> Settings::data(std::string_view key) const { return reading<SettingData>(object(key)); }

// An empty value removes the key, and the removal gets a change time like any other write. With
// the local clock at 1000 and the key's present time at 5000, the new time is 5001, so the change
// wins when files are merged.
void Settings::set(std::string_view key, std::optional<SettingValue> value)
{
    std::int64_t stamp = 0;
    {
        std::lock_guard lock(mutex_);
        stamp = nextStamp();
        // Later than the value it replaces, whatever another machine's clock
        // said of that one: what the user saw is what the change supersedes.
        if (const auto it = stamps_.find(key); it != stamps_.end() && it->second >= stamp)
            stamp = it->second + 1;
    }
    store(key, std::move(value), stamp);
}

// Takes the value with the time it was changed elsewhere. The time is not compared with the one
// held, so an earlier one replaces it as well; the caller decides whether to adopt.
void Settings::adopt(std::string_view key, SettingValue value, std::int64_t changedAt)
{
    store(key, std::move(value), changedAt);
}

std::optional<std::int64_t> Settings::changedAt(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = stamps_.find(key);
    if (it == stamps_.end())
        return std::nullopt;
    return it->second;
}

// The function is called with `mutex_` held, so it must not call back into this object, or it
// would deadlock.
void Settings::setClock(std::function<std::int64_t()> now)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(now);
}

// The caller must hold `mutex_`. Times strictly increase even if the clock stands still or goes
// back: after 1000, a clock reading of 990 gives 1001.
std::int64_t Settings::nextStamp()
{
    const auto now = clock_ ? clock_()
                            : std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    lastStamp_ = std::max<std::int64_t>(now, lastStamp_ + 1);
    return lastStamp_;
}

// The common path of `set` and `adopt`. Observers are told even when the new value equals the old
// one.
void Settings::store(std::string_view key, std::optional<SettingValue> value, std::int64_t changedAt)
{
    {
        std::lock_guard lock(mutex_);
        if (value) {
            auto it = values_.find(key);
            if (it == values_.end())
                values_.emplace(std::string(key), std::move(*value));
            else
                it->second = std::move(*value);
        } else if (auto it = values_.find(key); it != values_.end()) {
            values_.erase(it);
        }
        // The unreadable text under this key is superseded. Left in place, it would be written
        // back by the next save after a removal.
        if (auto it = foreign_.find(key); it != foreign_.end())
            foreign_.erase(it);
        // The time stays after a removal too; `reload` needs it to tell a key removed here from
        // one it has not seen, and so not bring back an older value from the file.
        if (auto it = stamps_.find(key); it != stamps_.end())
            it->second = changedAt;
        else
            stamps_.emplace(std::string(key), changedAt);
        // After adopting a time ahead of the local clock, later local changes to any key are still
        // stamped after it.
        lastStamp_ = std::max(lastStamp_, changedAt);
        if (dirty_.find(key) == dirty_.end())
            dirty_.emplace(key);
        const auto now = Clock::now();
        const bool wasSaved = generation_ == savedGeneration_;
        ++generation_;
        lastPending_ = now;
        const bool urgent = atOnce_.contains(key);
        if (urgent)
            flushAsked_ = true;
        // A writer already waiting out a burst needs no waking: when its wait ends it computes the
        // due moment again from `lastPending_`.
        if (wasSaved || urgent) {
            // Marks the start of the burst. The writer bounds its total delay from here, so steady
            // changes cannot put off the save for ever.
            if (wasSaved)
                firstPending_ = now;
            if (!writer_.joinable())
                writer_ = std::thread([this] { writeLoop(); });
            wake_.notify_all();
        }
    }
    // Called after the lock is released, so that observers may read or change settings.
    notify({std::string(key)});
}

int Settings::addObserver(Observer observer)
{
    std::lock_guard lock(observersMutex_);
    // Both kinds of observer draw from this counter, so a token belongs to one list and must go to
    // the matching remove method.
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void Settings::removeObserver(int token)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

int Settings::addSaveStateObserver(std::function<void()> observer)
{
    std::lock_guard lock(observersMutex_);
    const int token = nextToken_++;
    saveStateObservers_.emplace(token, std::move(observer));
    return token;
}

void Settings::removeSaveStateObserver(int token)
{
    std::lock_guard lock(observersMutex_);
    saveStateObservers_.erase(token);
}

void Settings::notifySaveState()
{
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& [token, o] : saveStateObservers_)
            copy.push_back(o);
    }
    for (const auto& o : copy)
        o();
}

void Settings::notify(const std::vector<std::string>& keys)
{
    // Calling from a copy lets an observer add or remove observers, itself included. One removed
    // while a round is under way may still be called in that round. Calls come from the thread
    // that made the change, or from the writer when a save took over later values from the file.
    std::vector<Observer> copy;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& [token, o] : observers_)
            copy.push_back(o);
    }
    for (const auto& o : copy)
        o(keys);
}

} // namespace corvel
