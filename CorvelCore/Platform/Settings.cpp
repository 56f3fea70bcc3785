#include "CorvelCore/Platform/Settings.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>

#include <fmt/format.h>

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
    std::map<std::string, std::string, std::less<>> foreign; // kinds this program cannot read, as JSON text
    std::optional<AtomicFile::FileStamp> stamp;
    bool readable = false; // a JSON object was read
    bool damaged = false;  // bytes were read that are no JSON object
    Json recovered;        // then: the members read whole before the damage
};

// Reads a document as far as it goes: the members of the outer object that
// were read whole before the first fault.
class PrefixReader final : public nlohmann::json_sax<Json> {
public:
    Json recovered() const
    {
        if (finished_)
            return done_.is_object() ? done_ : Json::object();
        if (!open_.empty() && open_.front().is_object())
            return open_.front();
        return Json::object();
    }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(value); }
    bool binary(binary_t&) override { return false; } // not in a JSON text
    bool start_object(std::size_t) override
    {
        open_.push_back(Json::object());
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) override
    {
        keys_.back() = key;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        open_.push_back(Json::array());
        keys_.emplace_back();
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool add(Json value)
    {
        if (open_.empty()) {
            done_ = std::move(value);
            finished_ = true;
        } else if (open_.back().is_object()) {
            open_.back()[keys_.back()] = std::move(value);
        } else {
            open_.back().push_back(std::move(value));
        }
        return true;
    }
    bool close()
    {
        Json value = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        return add(std::move(value));
    }

    std::vector<Json> open_;        // containers being read, outermost first
    std::vector<std::string> keys_; // the key each open object is reading
    Json done_;
    bool finished_ = false;
};

Json recoverPrefix(const std::string& text)
{
    PrefixReader reader;
    try {
        Json::sax_parse(text, &reader);
    } catch (const Json::exception&) {
    }
    return reader.recovered();
}

void decodeInto(const Json& object, FileContent& content)
{
    for (const auto& [key, value] : object.items()) {
        if (auto v = decodeValue(value))
            content.values.insert_or_assign(key, std::move(*v));
        else
            content.foreign.insert_or_assign(key, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// "Settings.json.damaged-2026-12-17-174700", or a numbered variant of it:
// never a name that is taken.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    ::gmtime_r(&now, &utc);
    const std::string base = fmt::format("{}.damaged-{:04}-{:02}-{:02}-{:02}{:02}{:02}", file.filename().string(),
                                         utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                         utc.tm_sec);
    for (int n = 1; n < 100; ++n) {
        const std::filesystem::path target = file.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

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
    if (!json || !json->is_object()) {
        content.damaged = !text.empty();
        if (content.damaged)
            content.recovered = recoverPrefix(text);
        return content;
    }
    content.readable = true;
    decodeInto(*json, content);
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
    // A text that is no number ("cinq") is no reading: the key's default
    // applies, never 0.
    if (const auto* s = std::get_if<std::string>(&v))
        return Numbers::parseDouble(*s);
    return std::nullopt;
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
            for (const auto& [key, value] : values_)
                dirty_.emplace(key);
            std::lock_guard lock(mutex_);
            ++generation_;
            firstPending_ = lastPending_ = Clock::now();
            flushAsked_ = true;
            writer_ = std::thread([this] { writeLoop(); });
            return;
        }
    }
    values_ = std::move(content.values);
    foreign_ = std::move(content.foreign);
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
    return values_.find(key) != values_.end() || foreign_.find(key) != foreign_.end();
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
        if (auto it = foreign_.find(key); it != foreign_.end())
            foreign_.erase(it);
        if (dirty_.find(key) == dirty_.end())
            dirty_.emplace(key);
        const auto now = Clock::now();
        const bool wasSaved = generation_ == savedGeneration_;
        ++generation_;
        lastPending_ = now;
        const bool urgent = atOnce_.contains(key);
        if (urgent)
            flushAsked_ = true;
        if (wasSaved || urgent) {
            if (wasSaved)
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
