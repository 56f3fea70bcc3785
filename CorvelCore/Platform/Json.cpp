/*
 * Turns JSON trees into text or bytes and back, and reads typed fields out of objects, reporting
 * failure as an empty optional. Writing first walks the whole tree for non-finite numbers; the
 * typed readers share one lookup and then check the kind of value found.
 */
#include "CorvelCore/Platform/Json.h"

#include <cmath>

namespace corvel::JsonText {

// Recurses through arrays and through the values of objects. Only floats can fail; an empty
// container passes.
bool allFinite(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::number_float:
        return std::isfinite(v.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& child : v)
            if (!allFinite(child))
                return false;
        return true;
    default:
        return true;
    }
}

std::optional<std::string> dump(const Json& v)
{
    if (!allFinite(v))
        return std::nullopt;
    // Indent -1 keeps the text on one line, and `false` leaves non-ASCII characters unescaped.
    // With `replace`, invalid UTF-8 in a string becomes U+FFFD instead of throwing.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<std::uint8_t>> dumpBytes(const Json& v)
{
    auto text = dump(v);
    if (!text)
        return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::optional<Json> parse(std::string_view text)
{
    // The final `false` turns off exceptions: a syntax error, or text left after the document,
    // gives a discarded value.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::optional<Json> parse(std::span<const std::uint8_t> bytes)
{
    Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// The pointer leads into `o`, so it holds only while `o` lives unchanged. A key holding null is
// found here, then refused by the callers' kind checks.
static const Json* field(const Json& o, std::string_view key)
{
    if (!o.is_object())
        return nullptr;
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& o, std::string_view key)
{
    const Json* f = field(o, key);
    if (!f || !f->is_number())
        return std::nullopt;
    return f->get<double>();
}

std::optional<std::string> string(const Json& o, std::string_view key)
{
    const Json* f = field(o, key);
    if (!f || !f->is_string())
        return std::nullopt;
    return f->get<std::string>();
}

std::optional<bool> boolean(const Json& o, std::string_view key)
{
    const Json* f = field(o, key);
    if (!f || !f->is_boolean())
        return std::nullopt;
    return f->get<bool>();
}

std::optional<std::int64_t> integer(const Json& o, std::string_view key)
{
    const Json* f = field(o, key);
    if (!f || !f->is_number())
        return std::nullopt;
    if (f->is_number_float()) {
        const double d = f->get<double>();
        // Whole floats are accepted: 12.0 gives 12, 12.5 nothing. The 9.0e18 bound stays below
        // 2^63 (about 9.22e18), beyond which the cast would be undefined.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 arrives here and
    // is refused rather than wrapping to a negative.
    if (f->is_number_unsigned()) {
        const auto u = f->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    return f->get<std::int64_t>();
}

} // namespace corvel::JsonText
