#pragma once
// Typed key-value settings over one JSON file: the user defaults of the
// application (under the config folder) and, as a second instance over a file
// in the synced folder, the key-value mirror store. A write is held in memory
// and announced to the observers at once; the file is replaced (atomically,
// durably) by the store's own thread once a burst of writes settles, by
// `flush`, and by the destructor. `reload` picks up what another process or
// machine wrote to the file and announces the keys that changed. Thread-safe;
// observers run on the writer's thread, outside the lock.
//
// Each value carries the time it was changed, in the file too (a member that
// older builds pass over), so that two processes or machines writing one file
// keep the later change of each key: a save replaces the file under a lock
// on its folder, and neither a save nor a reload lets an older value undo a
// newer one. A save that fails (a full disk) keeps every value in memory,
// says so to the save-state observers, and is tried again at each later write
// and, meanwhile, after a pause that grows up to a minute.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/PreferenceKey.h"

namespace corvel {

using SettingData = std::vector<std::uint8_t>;
/// One stored object: text, Boolean, 64-bit float, integer, date or bytes.
using SettingValue = std::variant<std::string, bool, double, std::int64_t, Date, SettingData>;

class Settings {
public:
    using Observer = std::function<void(const std::vector<std::string>& changedKeys)>;

    /// A burst of writes is written once no write came for this long (longer
    /// than the pause before a held-down stepper or key starts repeating), and
    /// at the latest this long after its first write.
    static constexpr std::chrono::milliseconds settleDelay{800};
    static constexpr std::chrono::milliseconds longestDelay{5000};
    /// After a failed save, the first attempt again comes this long after,
    /// each next one twice as long after, up to the longest.
    static constexpr std::chrono::milliseconds firstRetryDelay{1000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};

    /// Why the file could not be written; the values stay in memory meanwhile.
    struct SaveFailure {
        std::filesystem::path file;
        std::error_code error;
        /// No room left: the disk or the user's quota is full, or the file is
        /// over the size the process may write.
        bool diskFull = false;
        bool operator==(const SaveFailure&) const = default;
    };

    /// A file that was found damaged at start and kept aside.
    struct DamagedFile {
        std::filesystem::path keptAs;          ///< "<file>.damaged-<date>", byte for byte the old file
        std::vector<std::string> recoveredKeys; ///< the keys read before the damage, kept
    };

    /// Reads `file` if it exists; a missing file is an empty store. A file that
    /// does not read whole (a brace missing, garbage) is renamed beside itself
    /// as "<file>.damaged-<UTC date and time>", the keys that could be read
    /// before the damage are kept and written to a new file at once.
    explicit Settings(std::filesystem::path file);
    /// Writes what is pending.
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    /// What start found damaged, if anything.
    const std::optional<DamagedFile>& damagedFile() const noexcept { return damaged_; }

    std::optional<SettingValue> object(std::string_view key) const;
    /// Whether the file holds the key, also with a value of a kind this
    /// program cannot read (which `object` does not give and saves keep).
    bool contains(std::string_view key) const;
    /// The keys holding a value that begin with `prefix`, in order (a set
    /// kept as one key per member, which two writers merge member by member).
    std::vector<std::string> keysStartingWith(std::string_view prefix) const;
    /// Text, or nothing when absent or of another kind.
    std::optional<std::string> string(std::string_view key) const;
    /// Boolean reading: a Boolean, a non-zero number, or the text "true"/"YES"/"1"; else false.
    bool boolean(std::string_view key) const;
    /// Number reading: a number, a Boolean as 0/1, or a numeric text; else 0
    /// (a catalogue key's `value` gives its default for any other text).
    double number(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<SettingData> data(std::string_view key) const;

    /// A catalogue key read as its kind (the readings above), or its default.
    template <class T, class N>
    T value(const PreferenceKey<T, N>& key) const
    {
        if (auto v = reading<T>(object(key.name)))
            return std::move(*v);
        return T(key.fallback);
    }
    template <class T, class N>
    std::optional<T> value(const OptionalPreferenceKey<T, N>& key) const
    {
        return reading<T>(object(key.name));
    }
    template <class Key>
        requires requires(const Key& k) { std::string_view(k.name); }
    bool contains(const Key& key) const
    {
        return contains(std::string_view(key.name));
    }

    /// Stores the value (nothing removes the key) and notifies, even when the
    /// value did not change, as user defaults do. Returns before the file is
    /// written; reads see the value at once.
    void set(std::string_view key, std::optional<SettingValue> value);
    void remove(std::string_view key) { set(key, std::nullopt); }
    template <class T, class N>
    void set(const PreferenceKey<T, N>& key, std::type_identity_t<T> value)
    {
        set(std::string_view(key.name), SettingValue(std::move(value)));
    }
    template <class T, class N>
    void set(const OptionalPreferenceKey<T, N>& key, std::type_identity_t<T> value)
    {
        set(std::string_view(key.name), SettingValue(std::move(value)));
    }
    template <class Key>
        requires requires(const Key& k) { std::string_view(k.name); }
    void remove(const Key& key)
    {
        set(std::string_view(key.name), std::nullopt);
    }

    /// Stores the value as changed at `changedAt` (milliseconds since 1970)
    /// rather than now: a value copied from another store keeps its own time.
    void adopt(std::string_view key, SettingValue value, std::int64_t changedAt);
    /// When the key's value was last changed (milliseconds since 1970), as
    /// far as this store knows; nothing for a key never written with a time.
    std::optional<std::int64_t> changedAt(std::string_view key) const;

    /// Returns once every write made before the call is in the file (or its
    /// save failed, after a console line).
    void flush();
    /// The last save's failure, while the values written since are not in
    /// the file; nothing once a save succeeds.
    std::optional<SaveFailure> saveFailure() const;
    /// Called (on the writer's thread) when a save fails or, after that, succeeds.
    int addSaveStateObserver(std::function<void()> observer);
    void removeSaveStateObserver(int token);
    /// A write of one of these keys (state a crash must not lose, such as
    /// where a synchronisation stands) is saved at once, without waiting for
    /// the burst to settle; the writer still does not wait for the disk.
    void writeAtOnce(std::set<std::string, std::less<>> keys);
    /// How many times the file was written.
    std::uint64_t fileWrites() const;

    /// The wall clock of this machine (milliseconds since 1970) that new
    /// changes are stamped from; tests give one minutes off.
    void setClock(std::function<std::int64_t()> now);

    /// Asked before each save, on the writer's thread: while it says no (the
    /// file's folder is a share that is away), nothing is written and what
    /// was to be saved stays to be saved, for `reload` once it is back.
    void setSaveGuard(std::function<bool()> mayWrite);

    /// Re-reads the file; notifies and returns the keys whose value differs.
    /// A file this store wrote itself is not read again, and a key written
    /// here and not yet saved keeps its value unless the file holds a later
    /// change of it; what is left to save (held back by the save guard too)
    /// is written then.
    std::vector<std::string> reload();

    int addObserver(Observer observer);
    void removeObserver(int token);

    /// The readings above, over a stored object (nothing when absent).
    template <class T>
    static std::optional<T> reading(const std::optional<SettingValue>& stored);

private:
    using Values = std::map<std::string, SettingValue, std::less<>>;
    // Values of a kind this program cannot read, as their JSON text: kept in
    // the file for the program (or machine) that wrote them.
    using Foreign = std::map<std::string, std::string, std::less<>>;
    using Clock = std::chrono::steady_clock;

    void notify(const std::vector<std::string>& keys);
    void notifySaveState();
    void store(std::string_view key, std::optional<SettingValue> value, std::int64_t changedAt);
    std::int64_t nextStamp(); // with mutex_ held
    void writeLoop();
    void scheduleSave(); // with mutex_ held: a save after the usual settling
    void save(std::unique_lock<std::mutex>& lock); // with mutex_ held; releases it while writing

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Values values_;
    Foreign foreign_;
    // When each key was last changed (removals too), milliseconds since 1970.
    std::map<std::string, std::int64_t, std::less<>> stamps_;
    std::int64_t lastStamp_ = 0;
    std::optional<DamagedFile> damaged_;
    // Keys set since the last save began, and those of the save under way: a
    // reload keeps their values, which the file does not hold yet.
    std::set<std::string, std::less<>> dirty_;
    std::set<std::string, std::less<>> saving_;
    // The file whose content values_ holds (for the other keys).
    std::optional<AtomicFile::FileStamp> knownStamp_;
    std::uint64_t generation_ = 0;      // counts the writes
    std::uint64_t savedGeneration_ = 0; // every write up to this one is saved
    Clock::time_point firstPending_{};
    Clock::time_point lastPending_{};
    bool flushAsked_ = false;
    std::set<std::string, std::less<>> atOnce_;
    bool stopping_ = false;
    std::uint64_t fileWrites_ = 0;
    std::optional<SaveFailure> failure_;
    std::function<bool()> saveGuard_;
    std::function<std::int64_t()> clock_;
    std::chrono::milliseconds retryDelay_{0};
    Clock::time_point retryAt_{};
    std::condition_variable wake_;
    std::condition_variable saved_;
    std::thread writer_; // started by the first write

    std::mutex observersMutex_;
    std::map<int, Observer> observers_;
    std::map<int, std::function<void()>> saveStateObservers_;
    int nextToken_ = 1;
};

template <>
std::optional<std::string> Settings::reading<std::string>(const std::optional<SettingValue>& stored);
template <>
std::optional<bool> Settings::reading<bool>(const std::optional<SettingValue>& stored);
template <>
std::optional<double> Settings::reading<double>(const std::optional<SettingValue>& stored);
template <>
std::optional<std::int64_t> Settings::reading<std::int64_t>(const std::optional<SettingValue>& stored);
template <>
std::optional<Date> Settings::reading<Date>(const std::optional<SettingValue>& stored);
template <>
std::optional<SettingData> Settings::reading<SettingData>(const std::optional<SettingValue>& stored);

} // namespace corvel
