#pragma once
// The Strava web API client (version 3): one page of the signed-in athlete's
// activities and the streams of one activity. It keeps no token: the caller
// gives one to every call. Requests are synchronous (the caller runs them off
// the main thread), may run concurrently, and are never retried. A call is
// bounded by its client's idle time-out only (`StravaWeb::idleTimeLimit` for
// the shared client): one that keeps moving is never cut.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Json.h"
#include "strava/StravaError.h"
#include "strava/StravaRateLimit.h"
#include "strava/StravaWeb.h"

namespace corvel {

class HttpClient;

/// One activity of the athlete's list.
struct StravaActivitySummary {
    std::int64_t id = 0;
    std::string name;
    std::string sportType;
    Date startDate;
    double distanceMeters = 0;
    bool hasGPS = false;

    /// Nothing when the object has no whole "id" or no "start_date" in the
    /// internet date-time form without fractions.
    static std::optional<StravaActivitySummary> parse(const Json& object);

    friend bool operator==(const StravaActivitySummary&, const StravaActivitySummary&) = default;
};

/// One sample of an activity's streams.
struct StravaStreamPoint {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    std::optional<double> timeOffset;
    std::optional<double> heartRate;
    std::optional<double> cadence;
    std::optional<double> power;

    friend bool operator==(const StravaStreamPoint&, const StravaStreamPoint&) = default;
};

class StravaAPI {
public:
    /// Over the Strava web site's `baseURL` (scheme, host, perhaps a port)
    /// through `client` (`StravaWeb::client()` when null).
    explicit StravaAPI(std::string baseURL = StravaWeb::defaultBaseURL, const HttpClient* client = nullptr);

    /// One page of the signed-in athlete's activities that started after
    /// `after` and before `before` (each left out when none), in the
    /// service's order; objects that cannot be read are left out. Throws
    /// StravaError (decoding when the answer is not an array of objects) or
    /// the HTTP client's error. Every call that got an answer, refused or
    /// not, leaves its rate limits in `limits` when given.
    std::vector<StravaActivitySummary> listActivities(const std::string& accessToken, std::optional<Date> after,
                                                      int page, int perPage, std::optional<Date> before = std::nullopt,
                                                      StravaRateLimit* limits = nullptr) const;
    /// The stream points of one activity; empty when it has no usable
    /// position stream. An activity Strava no longer has (404) throws notFound.
    std::vector<StravaStreamPoint> streams(const std::string& accessToken, std::int64_t activityId,
                                           StravaRateLimit* limits = nullptr) const;
    /// The JSON body of an authorised GET: 429 throws rateLimited, 401
    /// unauthorized, 502, 503 and 504 unavailable (Retry-After, when sent,
    /// left in `limits`), any other status but 200 http (the body logged,
    /// not shown).
    Json getJSON(const std::string& url, const std::string& accessToken, StravaRateLimit* limits = nullptr) const;

    /// The stream points of a streams answer keyed by type.
    static std::vector<StravaStreamPoint> parseStreams(const Json& value);

    const std::string& baseURL() const noexcept { return baseURL_; }
    /// The same API over one kept connection, for a run whose calls go one
    /// at a time (its copies share the connection).
    StravaAPI keepingConnection() const;

private:
    std::string baseURL_;
    const HttpClient* client_;
    std::shared_ptr<HttpClient::Session> session_;
};

} // namespace corvel
