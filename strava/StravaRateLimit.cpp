#include "strava/StravaRateLimit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel {

namespace {

std::optional<long> rateNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "short,long" of a header, when both read as whole numbers.
std::optional<std::pair<long, long>> ratePair(const std::optional<std::string>& header)
{
    if (!header)
        return std::nullopt;
    const std::string_view text(*header);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto first = rateNumber(text.substr(0, comma));
    const auto second = rateNumber(text.substr(comma + 1));
    if (!first || !second)
        return std::nullopt;
    return std::pair{*first, *second};
}

// Of two windows, the one with fewer requests left.
std::optional<StravaRateLimit::Window> rateTighter(std::optional<StravaRateLimit::Window> a,
                                               std::optional<StravaRateLimit::Window> b)
{
    if (!a || !b)
        return a ? a : b;
    return (a->limit - a->usage) <= (b->limit - b->usage) ? a : b;
}

bool rateWindowSpent(const std::optional<StravaRateLimit::Window>& window)
{
    return window && window->limit > 0 && window->usage >= window->limit;
}

// The end of the window of `length` seconds, counted from 1970 UTC, that holds `now`.
Date rateWindowEnd(Date now, std::chrono::seconds length)
{
    const double span = double(length.count());
    return dateFromSeconds((std::floor(secondsSince1970(now) / span) + 1) * span);
}

} // namespace

StravaRateLimit StravaRateLimit::fromHeaders(const HttpResponse& response)
{
    StravaRateLimit limits;
    for (const char* family : {"X-RateLimit-", "X-ReadRateLimit-"}) {
        const std::string prefix(family);
        const auto limit = ratePair(response.header(prefix + "Limit"));
        const auto usage = ratePair(response.header(prefix + "Usage"));
        if (!limit || !usage)
            continue;
        limits.quarter = rateTighter(limits.quarter, Window{limit->first, usage->first});
        limits.day = rateTighter(limits.day, Window{limit->second, usage->second});
    }
    if (const auto after = response.header("Retry-After")) {
        if (const auto seconds = rateNumber(*after)) {
            limits.retryAfter = std::chrono::seconds(*seconds);
        } else if (const auto until = UtcCalendar::parseHttpDate(*after)) {
            // HTTP also gives the moment itself, counted here from the
            // server's own clock when the answer says it, so that a clock
            // off here waits neither longer nor shorter.
            const auto said = response.header("Date");
            const auto serverNow = said ? UtcCalendar::parseHttpDate(*said) : std::nullopt;
            const double wait = secondsBetween(serverNow.value_or(now()), *until);
            limits.retryAfter = std::chrono::seconds(wait > 0 ? static_cast<long>(std::ceil(wait)) : 0);
        }
    }
    return limits;
}

std::optional<Date> StravaRateLimit::blockedUntil(Date now, bool refused) const
{
    const bool daySpent = rateWindowSpent(day);
    const bool quarterSpent = rateWindowSpent(quarter);
    if (!daySpent && !quarterSpent && !refused)
        return std::nullopt;
    if (daySpent)
        return latestResume(now);
    const Date quarterEnd = addSeconds(rateWindowEnd(now, quarterLength), double(margin.count()));
    // The server's own word comes before the clock's windows, within them:
    // a wait of a month, or a date in year 9999, would switch the sync off.
    if (retryAfter) {
        const double wait = std::max(0.0, double(retryAfter->count()));
        return std::min(addSeconds(now, wait), quarterSpent ? quarterEnd : latestResume(now));
    }
    return quarterEnd;
}

Date StravaRateLimit::latestResume(Date now)
{
    return addSeconds(rateWindowEnd(now, dayLength), double(margin.count()));
}

} // namespace corvel
