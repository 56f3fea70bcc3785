#include "CorvelCore/Platform/Settings.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/SettingsFile.h"

// The writer: a burst of changes settles, then the file is replaced whole.

namespace corvel {

using namespace SettingsFile;

void Settings::writeLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool pending = generation_ != savedGeneration_;
        const bool retry = failure_ && Clock::now() >= retryAt_;
        if (!stopping_ && !pending && !retry) {
            // A failed save is tried again after its pause, or at the next write.
            if (failure_)
                wake_.wait_until(lock, retryAt_);
            else
                wake_.wait(lock);
            continue;
        }
        if (!pending && !failure_)
            return; // stopping with nothing pending
        // Let the burst settle; each write pushes the moment further.
        while (pending && !stopping_ && !flushAsked_) {
            const auto due = std::min(lastPending_ + settleDelay, firstPending_ + longestDelay);
            if (Clock::now() >= due)
                break;
            wake_.wait_until(lock, due);
        }
        flushAsked_ = false;
        save(lock);
        if (stopping_ && generation_ == savedGeneration_)
            return; // one last attempt at the end, whatever it gave
    }
}

namespace {

bool isDiskFull(const std::error_code& error)
{
    return error == std::errc::no_space_on_device || error == std::errc::file_too_large
           || error.value() == EDQUOT;
}

} // namespace

void Settings::save(std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t generation = generation_;
    Values snapshot = values_;
    Foreign foreign = foreign_;
    auto stamps = stamps_;
    saving_.merge(dirty_);
    dirty_.clear();
    const auto known = knownStamp_;
    const auto saving = saving_;
    const auto guard = saveGuard_;
    lock.unlock();

    if (guard && !guard()) {
        // Nothing goes into a bare mount point. What was to be saved stays
        // to be saved, each key with its time: once the share is back,
        // `reload` merges it with the share's file, the later change of
        // each key winning, and writes it.
        lock.lock();
        dirty_.merge(saving_);
        saving_.clear();
        savedGeneration_ = generation;
        saved_.notify_all();
        return;
    }

    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Another process saving this file waits for this one to have read,
    // merged and replaced it, so that neither replaces the other's change
    // with a file read before it.
    const FileLock fileLock(file_);

    // Another process replaced the file since it was last read or written
    // here: its values of the keys not written here win, and `reload`
    // announces them when it reads this file; of a key written here too, the
    // later change wins (that one is announced at once). A file gone or
    // unreadable takes nothing away: everything held here is written.
    bool merging = false;
    std::vector<std::string> overtaken; // keys written here that a later change elsewhere replaced
    if (AtomicFile::stamp(file_) != known) {
        auto content = readFile(file_);
        merging = content.readable;
        if (merging) {
            auto& fresh = content.values;
            const auto fileStamp = [&](const std::string& key) {
                const auto it = content.stamps.find(key);
                return it == content.stamps.end() ? std::optional<std::int64_t>() : std::optional(it->second);
            };
            const auto laterThanOurs = [&](const std::string& key) {
                const auto theirs = fileStamp(key);
                const auto ours = stamps.find(key);
                return theirs && (ours == stamps.end() || *theirs > ours->second);
            };
            // A value without its time is older than any held here with one.
            const auto olderThanOurs = [&](const std::string& key) {
                return !fileStamp(key) && stamps.contains(key) && unstampedIn(content, key);
            };
            for (auto it = snapshot.begin(); it != snapshot.end();)
                it = !saving.contains(it->first) && !fresh.contains(it->first) && !olderThanOurs(it->first)
                    ? snapshot.erase(it)
                    : std::next(it);
            for (auto& [key, value] : fresh) {
                const bool ours = saving.contains(key);
                if ((ours && !laterThanOurs(key)) || olderThanOurs(key))
                    continue;
                if (ours)
                    overtaken.push_back(key);
                if (const auto stamp = fileStamp(key))
                    stamps.insert_or_assign(key, *stamp);
                snapshot.insert_or_assign(key, std::move(value));
            }
            foreign.clear();
            for (auto& [key, text] : content.foreign)
                if (!saving.contains(key))
                    foreign.insert_or_assign(key, std::move(text));
        }
    }

    Json root = Json::object();
    for (const auto& [key, value] : snapshot) {
        const auto stamp = stamps.find(key);
        root[key] = encodeValue(value, stamp == stamps.end() ? std::nullopt : std::optional(stamp->second));
    }
    // What this program cannot read stays for the one that wrote it.
    for (const auto& [key, text] : foreign)
        if (!snapshot.contains(key))
            if (auto kept = JsonText::parse(std::string_view(text)))
                root[key] = std::move(*kept);
    // A text that is not UTF-8 (a path's bytes, a damaged file) is written
    // with replacement characters rather than making this and every later
    // save fail.
    const std::string text = root.dump(1, '\t', false, Json::error_handler_t::replace);
    // Replaced whole and flushed, so that a crash, a power loss or another
    // machine's reader never sees half a file or an empty one.
    std::optional<SaveFailure> failure;
    try {
        AtomicFile::write(file_, text, [&](const AtomicFile::FileStamp& stamp) {
            // Known before the folder shows it, so that a reload prompted by
            // this very write does not read it back. A merged file holds
            // values this store has not announced yet: reload must read it.
            if (!merging) {
                std::lock_guard stampLock(mutex_);
                knownStamp_ = stamp;
            }
        });
    } catch (const std::filesystem::filesystem_error& error) {
        failure = SaveFailure{file_, error.code(), isDiskFull(error.code())};
    }

    lock.lock();
    // Keys written again while this save ran: their newer value stands.
    std::vector<std::string> announced;
    for (const std::string& key : overtaken)
        if (!dirty_.contains(key))
            announced.push_back(key);
    bool stateChanged = false;
    if (!failure) {
        ++fileWrites_;
        stateChanged = failure_.has_value();
        failure_.reset();
        retryDelay_ = std::chrono::milliseconds(0);
    } else {
        // Still not in the file: kept, and tried again at the next write or
        // after a pause.
        dirty_.merge(saving_);
        retryDelay_ = retryDelay_.count() == 0 ? firstRetryDelay : std::min(retryDelay_ * 2, longestRetryDelay);
        retryAt_ = Clock::now() + retryDelay_;
        stateChanged = failure_ != failure;
        failure_ = failure;
    }
    // A later change made elsewhere replaces ours, unless ours moved on again meanwhile.
    for (const std::string& key : announced) {
        if (const auto it = snapshot.find(key); it != snapshot.end())
            values_.insert_or_assign(key, it->second);
        else
            values_.erase(key);
        if (const auto it = stamps.find(key); it != stamps.end())
            stamps_.insert_or_assign(key, it->second);
        dirty_.erase(key);
    }
    saving_.clear();
    // Told before `flush` returns, so that whoever flushed reads what was said.
    if (!announced.empty() || stateChanged) {
        lock.unlock();
        if (stateChanged)
            consoleLine(failure ? "Corvel: failed to save settings to " + file_.string() + ": "
                                      + failure->error.message() + "; they are kept in memory and saved again later"
                                : "Corvel: the settings are saved again to " + file_.string());
        if (!announced.empty())
            notify(announced);
        if (stateChanged)
            notifySaveState();
        lock.lock();
    }
    savedGeneration_ = generation;
    saved_.notify_all();
}

void Settings::setSaveGuard(std::function<bool()> mayWrite)
{
    std::lock_guard lock(mutex_);
    saveGuard_ = std::move(mayWrite);
}

void Settings::flush()
{
    std::unique_lock lock(mutex_);
    const std::uint64_t target = generation_;
    if (savedGeneration_ >= target)
        return;
    flushAsked_ = true;
    wake_.notify_all();
    saved_.wait(lock, [&] { return savedGeneration_ >= target; });
}

void Settings::writeAtOnce(std::set<std::string, std::less<>> keys)
{
    std::lock_guard lock(mutex_);
    atOnce_ = std::move(keys);
}

std::optional<Settings::SaveFailure> Settings::saveFailure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::uint64_t Settings::fileWrites() const
{
    std::lock_guard lock(mutex_);
    return fileWrites_;
}

} // namespace corvel
