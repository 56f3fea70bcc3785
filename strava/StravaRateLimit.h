#pragma once
// What Strava's answers say of its request limits. Every answer of the web
// API carries X-RateLimit-Limit and X-RateLimit-Usage (and, for reads, the
// tighter X-ReadRateLimit-Limit and X-ReadRateLimit-Usage), each a pair
// "fifteen minutes,day" such as "100,1000" and "12,300": the requests allowed
// and those already counted in the current quarter of an hour and the
// current day. Both windows start on the clock (:00, :15, :30, :45, and
// midnight UTC). A refused request (429) or one that says "not now" (503)
// may carry Retry-After, in seconds or as an HTTP date.

#include <chrono>
#include <optional>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct HttpResponse;

struct StravaRateLimit {
    struct Window {
        long limit = 0;
        long usage = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    /// The fifteen-minute window and the day; of the overall and the read
    /// limits, the one with fewer requests left.
    std::optional<Window> quarter;
    std::optional<Window> day;
    std::optional<std::chrono::seconds> retryAfter;

    static constexpr std::chrono::seconds quarterLength{15 * 60};
    static constexpr std::chrono::seconds dayLength{24 * 60 * 60};
    /// Past the end of a window, so that a clock a little ahead of Strava's
    /// does not send the first request of the next window too soon.
    static constexpr std::chrono::seconds margin{5};

    /// The limits an answer announces; headers that cannot be read are none.
    static StravaRateLimit fromHeaders(const HttpResponse& response);

    /// When the next request may go, if it may not go now (a window spent,
    /// or the request refused: `refused`): the end of the day's window when
    /// the day is spent; else Retry-After from `now` when given, but never
    /// past the end of the window that holds requests back (the quarter when
    /// it is spent, else the day: both start afresh then, whatever a far
    /// Retry-After says); else the end of the quarter. Nothing while requests
    /// are left.
    std::optional<Date> blockedUntil(Date now, bool refused) const;

    /// The latest any of Strava's windows holds a request back from `now`:
    /// the end of the day's window, and the margin.
    static Date latestResume(Date now);

    friend bool operator==(const StravaRateLimit&, const StravaRateLimit&) = default;
};

} // namespace corvel
