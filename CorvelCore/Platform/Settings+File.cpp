/*
 * Turns settings into JSON and back, and does the file work around it: locking, reading, and
 * setting a damaged file aside. A read goes from bytes to a parsed object, then through
 * `decodeInto`, which sorts its members into readable values, foreign texts and change times. When
 * the text does not parse, the members read before the fault are offered separately, and the
 * caller decides whether to use them. What is encoded here must decode to the same kind, since an
 * entry whose kind and value disagree is treated as foreign.
 */
#include "CorvelCore/Platform/SettingsFile.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvelCore/Platform/Base64.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace SettingsFile {

// On disk each value keeps its kind and the time it was changed, in
// milliseconds since 1970: {"key": {"type": "date", "value": 1.7e9, "changed": 1.7e12}}.
// Readers that know only the kind and the value pass over the time.
Json encodeValue(const SettingValue& v, std::optional<std::int64_t> changedAt)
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
                // Takes whatever the branches above did not, which is the raw bytes. A kind added
                // to the variant would land here until it has a branch of its own.
                j["type"] = "data";
                j["value"] = Base64::encode(x);
            }
        },
        v);
    if (changedAt)
        j["changed"] = *changedAt;
    return j;
}

// Locks the folder rather than the settings file: a lock belongs to the opened inode, and a save
// puts a new file in the old one's place, so two writers could each hold a lock on a different
// file. The folder must exist by then. If it cannot be opened or locked, `fd_` is negative and the
// caller goes on without a lock.
FileLock::FileLock(const std::filesystem::path& file)
{
    const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // Blocks until the other holder lets go; a signal arriving meanwhile just restarts the wait.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

} // namespace SettingsFile

namespace {

// Gives nothing when the kind is unknown or does not fit the value, so that `decodeInto` keeps the
// entry as foreign text instead of losing it.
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
        // `encodeValue` writes NaN and the infinities as text, so a double may come back as a
        // string.
        if (v.is_string())
            if (const auto d = Numbers::parseDouble(v.get<std::string>()))
                return SettingValue(*d);
    }
    // A number written with a fraction, such as 3.0, is not an integer to the JSON library and
    // makes the entry foreign.
    if (*type == "int" && v.is_number_integer())
        return SettingValue(v.get<std::int64_t>());
    if (*type == "date" && v.is_number())
        return SettingValue(dateFromSeconds(v.get<double>()));
    if (*type == "data" && v.is_string())
        if (auto bytes = Base64::decode(v.get<std::string>()))
            return SettingValue(std::move(*bytes));
    return std::nullopt;
}

// Reads a document as far as it goes: the members of the outer object that
// were read whole before the first fault.
class PrefixReader final : public nlohmann::json_sax<Json> {
public:
    // With the text cut short, the outermost open object holds just its finished members. From
    // {"a": {"type": "int", "value": 1}, "b": {"type": the result has "a" alone, because "b" was
    // still on the stack and not yet attached.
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
        // Arrays have no keys, but the empty entry keeps both stacks the same height, which
        // `close` relies on when it pops them together.
        keys_.emplace_back();
        return true;
    }
    bool end_array() override { return close(); }
    // Returning false stops the parse and keeps what was gathered so far.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Puts a finished value into the innermost open container, or makes it the result when none is
    // open.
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
    // A container joins its parent only here, once its end was read; this is what keeps half-read
    // entries out of the recovered object.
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

} // namespace

namespace SettingsFile {

// The time is noted even for an entry that cannot be decoded, so foreign keys take part in the
// comparison of times too. Bytes that are not UTF-8 are replaced in the kept text, as `dump` would
// otherwise throw.
void decodeInto(const Json& object, FileContent& content)
{
    for (const auto& [key, value] : object.items()) {
        if (value.is_object())
            if (const auto it = value.find("changed"); it != value.end() && it->is_number_integer())
                content.stamps.insert_or_assign(key, it->get<std::int64_t>());
        if (auto v = decodeValue(value))
            content.values.insert_or_assign(key, std::move(*v));
        else
            content.foreign.insert_or_assign(key, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// Tells whether the file's state of a key counts as older than any timed one. If the file holds
// just "a" without a time, the answer is true for "a" and also for a missing "b". If "a" has a
// time, a missing "b" gives false, and so does a file with no entries.
bool unstampedIn(const FileContent& content, std::string_view key)
{
    if (content.stamps.contains(key))
        return false;
    if (content.values.contains(key) || content.foreign.contains(key))
        return true;
    return content.stamps.empty() && (!content.values.empty() || !content.foreign.empty());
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
    // Tries the plain name, then "-2" up to "-99". The no-replace flag makes the check and the
    // rename one step, so a file created in between is not overwritten.
    for (int n = 1; n < 100; ++n) {
        const std::filesystem::path target = file.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // Any failure other than a taken name would meet the next name as well, so it ends the
        // search.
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
        // The modification time becomes one count of nanoseconds: 2 s and 5 ns give 2'000'000'005.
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
        // An empty file is neither damaged nor readable: there is nothing in it to keep aside. For
        // a damaged one `values` stays unfilled; the caller has to pass `recovered` to
        // `decodeInto` itself.
        content.damaged = !text.empty();
        if (content.damaged)
            content.recovered = recoverPrefix(text);
        return content;
    }
    content.readable = true;
    decodeInto(*json, content);
    return content;
}

} // namespace SettingsFile

} // namespace corvel
