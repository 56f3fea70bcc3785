#include "CorvelCore/Platform/Settings.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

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

std::map<std::string, SettingValue, std::less<>> readFile(const std::filesystem::path& file)
{
    std::map<std::string, SettingValue, std::less<>> values;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return values;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto json = JsonText::parse(std::string_view(text));
    if (!json || !json->is_object())
        return values;
    for (const auto& [key, value] : json->items())
        if (auto v = decodeValue(value))
            values.emplace(key, std::move(*v));
    return values;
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

Settings::Settings(std::filesystem::path file) : file_(std::move(file))
{
    values_ = readFile(file_);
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

std::optional<std::string> Settings::string(std::string_view key) const
{
    const auto v = object(key);
    if (v)
        if (const auto* s = std::get_if<std::string>(&*v))
            return *s;
    return std::nullopt;
}

bool Settings::boolean(std::string_view key) const
{
    const auto v = object(key);
    if (!v)
        return false;
    if (const auto* b = std::get_if<bool>(&*v))
        return *b;
    if (const auto* d = std::get_if<double>(&*v))
        return *d != 0;
    if (const auto* i = std::get_if<std::int64_t>(&*v))
        return *i != 0;
    if (const auto* s = std::get_if<std::string>(&*v))
        return *s == "true" || *s == "YES" || *s == "1";
    return false;
}

double Settings::number(std::string_view key) const
{
    const auto v = object(key);
    if (!v)
        return 0;
    if (const auto* d = std::get_if<double>(&*v))
        return *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v))
        return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&*v))
        return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&*v))
        return Numbers::parseDouble(*s).value_or(0);
    return 0;
}

std::optional<std::int64_t> Settings::integer(std::string_view key) const
{
    const auto v = object(key);
    if (v) {
        if (const auto* i = std::get_if<std::int64_t>(&*v))
            return *i;
        if (const auto* d = std::get_if<double>(&*v))
            if (std::isfinite(*d))
                return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<Date> Settings::date(std::string_view key) const
{
    const auto v = object(key);
    if (v)
        if (const auto* d = std::get_if<Date>(&*v))
            return *d;
    return std::nullopt;
}

std::optional<SettingData> Settings::data(std::string_view key) const
{
    const auto v = object(key);
    if (v)
        if (const auto* d = std::get_if<SettingData>(&*v))
            return *d;
    return std::nullopt;
}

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
        if (!save())
            consoleLine("Corvel: failed to save settings to " + file_.string());
    }
    notify({std::string(key)});
}

bool Settings::save() const
{
    Json root = Json::object();
    for (const auto& [key, value] : values_)
        root[key] = encodeValue(value);
    // A text that is not UTF-8 (a path's bytes, a damaged file) is written
    // with replacement characters rather than making this and every later
    // save fail.
    const std::string text = root.dump(1, '\t', false, Json::error_handler_t::replace);
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Replaced whole and flushed, so that a crash, a power loss or another
    // machine's reader never sees half a file or an empty one.
    try {
        AtomicFile::write(file_, text);
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
    return true;
}

std::vector<std::string> Settings::reload()
{
    auto fresh = readFile(file_);
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : fresh) {
            const auto it = values_.find(key);
            if (it == values_.end() || !sameValue(it->second, value))
                changed.push_back(key);
        }
        for (const auto& [key, value] : values_)
            if (fresh.find(key) == fresh.end())
                changed.push_back(key);
        values_ = std::move(fresh);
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
