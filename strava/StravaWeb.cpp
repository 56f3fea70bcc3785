/*
 * Holds the helpers behind the Strava requests, plus the one HTTP client they share. Outgoing, a
 * base address is chosen and checked, then joined with a path and a percent-encoded query;
 * incoming, a body is tested for HTML or parsed as JSON, and dates and numbers are read strictly.
 * The date and number readers give nothing for a value they cannot use, while the body parser
 * throws.
 */
#include "strava/StravaWeb.h"

#include <cmath>
#include <cstdlib>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "strava/StravaError.h"

namespace corvel::StravaWeb {

namespace {

bool isKept(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    constexpr std::string_view others = "-._~!$'()*,;:@/?";
    return others.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool isAcceptedBaseURL(std::string_view url)
{
    // The host libcurl will connect to, read as libcurl reads it: user
    // information ("http://localhost:1@other.host") is refused outright.
    const auto address = HttpClient::serviceAddress(url);
    if (!address)
        return false;
    // Any scheme but https needs a loopback host, so that credentials do not cross a network in
    // the clear.
    return address->scheme == "https" || HttpClient::isLoopbackHost(address->host);
}

const HttpClient& client()
{
    // Built once, on the first call, and kept until the program ends; threads that arrive during
    // that first build wait for it.
    static const HttpClient shared([] {
        HttpClient::Options options;
        options.maximumResponseSize = maximumAnswerSize;
        options.idleTimeout = idleTimeLimit;
        return options;
    }());
    return shared;
}

std::string baseURL(const Settings* settings)
{
    std::string chosen;
    if (const char* value = std::getenv("CORVEL_STRAVA_URL"); value && *value)
        chosen = value;
    else if (settings)
        chosen = settings->value(PreferenceKeys::stravaBaseURL).value_or("");
    // Callers append paths that open with a slash, so a trailing one kept here would give
    // "//oauth/token".
    while (!chosen.empty() && chosen.back() == '/')
        chosen.pop_back();
    return isAcceptedBaseURL(chosen) ? chosen : std::string(defaultBaseURL);
}

std::string encodeValue(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isKept(c)) {
            out += ch;
        } else {
            // This works byte by byte: a space (0x20) becomes %20, and é, two bytes in UTF-8,
            // becomes %C3%A9.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string url(std::string_view base, std::string_view path,
                const std::vector<std::pair<std::string, std::string>>& query)
{
    std::string out(base);
    out += path;
    // The "?" goes before the first item only, so an empty query adds nothing to the path.
    char separator = '?';
    for (const auto& [name, value] : query) {
        out += separator;
        out += encodeValue(name);
        out += '=';
        out += encodeValue(value);
        separator = '&';
    }
    return out;
}

Json parseBody(const std::string& body)
{
    Json value = Json::parse(body);
    if (!value.is_object() && !value.is_array())
        throw StravaError(StravaErrorKind::decoding);
    return value;
}

bool isWebPage(const HttpResponse& response)
{
    const auto type = response.header("Content-Type");
    if (type && type->find("text/html") != std::string::npos)
        return true;
    // An empty or blank body has no first character to test and does not count as a page.
    const auto start = response.body.find_first_not_of(" \t\r\n");
    return start != std::string::npos && response.body[start] == '<';
}

std::optional<Date> parseDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS is 19 characters; then "Z" or ±HH:MM.
    const auto digitsAt = [&](std::initializer_list<std::size_t> positions) {
        for (const std::size_t p : positions)
            if (!isDigit(text[p]))
                return false;
        return true;
    };
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    // The length check above must come first: these positions are read without bounds checks.
    if (!digitsAt({0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // At 20 characters only position 19 is left to check; at 25 the offset fills 19 to 24, as in
    // "+02:00".
    if (text.size() == 20 ? text[19] != 'Z'
                          : ((text[19] != '+' && text[19] != '-') || !digitsAt({20, 21, 23, 24}) || text[22] != ':'))
        return std::nullopt;
    return UtcCalendar::parseRfc3339(text);
}

std::optional<std::int64_t> wholeNumber(const Json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // The bounds sit just inside the 64-bit limit of about 9.22e18, so the cast cannot
        // overflow: 42.0 gives 42, 42.5 nothing.
        if (std::isfinite(v) && v == std::trunc(v) && v >= -9.2e18 && v <= 9.2e18)
            return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

} // namespace corvel::StravaWeb
