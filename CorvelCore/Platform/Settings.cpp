#include "CorvelCore/Platform/Settings.h"

#include <cerrno>
#include <cmath>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace {

// On disk each value keeps its kind: {"key": {"type": "date", "value": 1.7e9}}.
Json encodeValue(const SettingValue& v)
{
    Json j;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                j["type"] = "string";
                j["value"] = x;
            } else if constexpr (std::is_same_v<T, bool>) {
                j["type"] = "bool";
                j["value"] = x;
            } else if constexpr (std::is_same_v<T, double>) {
                j["type"] = "double";
                // JSON has no NaN: keep it as text so it survives.
                if (std::isfinite(x))
                    j["value"] = x;
                else
                    j["value"] = Numbers::format(x);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                j["type"] = "int";
                j["value"] = x;
            } else if constexpr (std::is_same_v<T, Date>) {
                j["type"] = "date";
                j["value"] = secondsSince1970(x);
            } else {
                j["type"] = "data";
                j["value"] = Base64::encode(x);
            }
        },
        v);
    return j;
}

std::optional<SettingValue> decodeValue(const Json& j)
{
    const auto type = JsonText::string(j, "type");
    if (!type || !j.contains("value"))
        return std::nullopt;
    const Json& v = j["value"];
    if (*type == "string" && v.is_string())
        return SettingValue(v.get<std::string>());
    if (*type == "bool" && v.is_boolean())
        return SettingValue(v.get<bool>());
    if (*type == "double") {
        if (v.is_number())
            return SettingValue(v.get<double>());
        if (v.is_string())
            if (const auto d = Numbers::parseDouble(v.get<std::string>()))
                return SettingValue(*d);
    }
    if (*type == "int" && v.is_number_integer())
        return SettingValue(v.get<std::int64_t>());
    if (*type == "date" && v.is_number())
        return SettingValue(dateFromSeconds(v.get<double>()));
    if (*type == "data" && v.is_string())
        if (auto bytes = Base64::decode(v.get<std::string>()))
            return SettingValue(std::move(*bytes));
    return std::nullopt;
}

struct FileContent {
    std::map<std::string, SettingValue, std::less<>> values;
    std::optional<AtomicFile::FileStamp> stamp;
    bool readable = false; // a JSON object was read
};

// The stamp is the opened file's, so that it names the content read even when
// the file is replaced meanwhile.
FileContent readFile(const std::filesystem::path& file)
{
    FileContent content;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    std::string text;
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        content.stamp = AtomicFile::FileStamp{
            static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
        text.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[16384];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const auto json = JsonText::parse(std::string_view(text));
    if (!json || !json->is_object())
        return content;
    content.readable = true;
    for (const auto& [key, value] : json->items())
        if (auto v = decodeValue(value))
            content.values.emplace(key, std::move(*v));
    return content;
}

bool sameValue(const SettingValue& a, const SettingValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* da = std::get_if<double>(&a))
        return *da == std::get<double>(b); // NaN differs from itself, as numbers do
    return a == b;
}

} // namespace

template <>
std::optional<std::string> Settings::reading<std::string>(const std::optional<SettingValue>& stored)
{
    if (stored)
        if (const auto* s = std::get_if<std::string>(&*stored))
            return *s;
    return std::nullopt;
}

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
    if (const auto* s = std::get_if<std::string>(&v))
        return Numbers::parseDouble(*s).value_or(0);
    return 0.0;
}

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

Settings::Settings(std::filesystem::path file) : file_(std::move(file))
{
    auto content = readFile(file_);
    values_ = std::move(content.values);
    knownStamp_ = content.stamp;
}

Settings::~Settings()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join(); // it saves what is pending first
}

std::optional<SettingValue> Settings::object(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool Settings::contains(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    return values_.find(key) != values_.end();
}

std::optional<std::string> Settings::string(std::string_view key) const { return reading<std::string>(object(key)); }

bool Settings::boolean(std::string_view key) const { return reading<bool>(object(key)).value_or(false); }

double Settings::number(std::string_view key) const { return reading<double>(object(key)).value_or(0); }

std::optional<std::int64_t> Settings::integer(std::string_view key) const
{
    return reading<std::int64_t>(object(key));
}

std::optional<Date> Settings::date(std::string_view key) const { return reading<Date>(object(key)); }

std::optional<SettingData> Settings::data(std::string_view key) const { return reading<SettingData>(object(key)); }

void Settings::set(std::string_view key, std::optional<SettingValue> value)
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
        if (dirty_.find(key) == dirty_.end())
            dirty_.emplace(key);
        const auto now = Clock::now();
        const bool wasSaved = generation_ == savedGeneration_;
        ++generation_;
        lastPending_ = now;
        if (wasSaved) {
            firstPending_ = now;
            if (!writer_.joinable())
                writer_ = std::thread([this] { writeLoop(); });
            wake_.notify_all();
        }
    }
    notify({std::string(key)});
}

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
        }
    }

    Json root = Json::object();
    for (const auto& [key, value] : snapshot)
        root[key] = encodeValue(value);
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

std::uint64_t Settings::fileWrites() const
{
    std::lock_guard lock(mutex_);
    return fileWrites_;
}

std::vector<std::string> Settings::reload()
{
    const auto onDisk = AtomicFile::stamp(file_);
    {
        std::lock_guard lock(mutex_);
        if (onDisk == knownStamp_)
            return {};
    }
    auto fresh = readFile(file_);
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
        knownStamp_ = fresh.stamp;
    }
    if (!changed.empty())
        notify(changed);
    return changed;
}

int Settings::addObserver(Observer observer)
{
    std::lock_guard lock(observersMutex_);
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void Settings::removeObserver(int token)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void Settings::notify(const std::vector<std::string>& keys)
{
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
