#include "CorvelCore/Platform/Settings.h"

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
        wake_.wait(lock, [this] { return stopping_ || generation_ != savedGeneration_; });
        if (generation_ == savedGeneration_)
            return; // stopping with nothing pending
        // Let the burst settle; each write pushes the moment further.
        while (!stopping_ && !flushAsked_) {
            const auto due = std::min(lastPending_ + settleDelay, firstPending_ + longestDelay);
            if (Clock::now() >= due)
                break;
            wake_.wait_until(lock, due);
        }
        flushAsked_ = false;
        save(lock);
    }
}

void Settings::save(std::unique_lock<std::mutex>& lock)
{
    const std::uint64_t generation = generation_;
    Values snapshot = values_;
    Foreign foreign = foreign_;
    saving_.merge(dirty_);
    dirty_.clear();
    const auto known = knownStamp_;
    const auto saving = saving_;
    lock.unlock();

    // Another process replaced the file since it was last read or written
    // here: its values of the keys not written here win, and `reload`
    // announces them when it reads this file. A file gone or unreadable
    // takes nothing away: everything held here is written.
    bool merging = false;
    if (AtomicFile::stamp(file_) != known) {
        auto content = readFile(file_);
        merging = content.readable;
        if (merging) {
            auto& fresh = content.values;
            for (auto it = snapshot.begin(); it != snapshot.end();)
                it = !saving.contains(it->first) && !fresh.contains(it->first) ? snapshot.erase(it) : std::next(it);
            for (auto& [key, value] : fresh)
                if (!saving.contains(key))
                    snapshot.insert_or_assign(key, std::move(value));
            foreign.clear();
            for (auto& [key, text] : content.foreign)
                if (!saving.contains(key))
                    foreign.insert_or_assign(key, std::move(text));
        }
    }

    Json root = Json::object();
    for (const auto& [key, value] : snapshot)
        root[key] = encodeValue(value);
    // What this program cannot read stays for the one that wrote it.
    for (const auto& [key, text] : foreign)
        if (!snapshot.contains(key))
            if (auto kept = JsonText::parse(std::string_view(text)))
                root[key] = std::move(*kept);
    // A text that is not UTF-8 (a path's bytes, a damaged file) is written
    // with replacement characters rather than making this and every later
    // save fail.
    const std::string text = root.dump(1, '\t', false, Json::error_handler_t::replace);
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Replaced whole and flushed, so that a crash, a power loss or another
    // machine's reader never sees half a file or an empty one.
    bool written = true;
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
    } catch (const std::filesystem::filesystem_error&) {
        written = false;
        consoleLine("Corvel: failed to save settings to " + file_.string());
    }

    lock.lock();
    if (written)
        ++fileWrites_;
    else
        dirty_.merge(saving_); // still not in the file; the next write tries again
    saving_.clear();
    savedGeneration_ = generation;
    saved_.notify_all();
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

std::uint64_t Settings::fileWrites() const
{
    std::lock_guard lock(mutex_);
    return fileWrites_;
}

} // namespace corvel
