#pragma once
// The Strava web API client: a value without state. This build has no Strava
// client, so every request throws StravaNotConfiguredError without touching the
// network.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Json.h"
#include "strava/StravaNotConfiguredError.h"

namespace corvel {

/// One activity of the athlete's list.
struct StravaActivitySummary {
    std::int64_t id = 0;
    std::string name;
    std::string sportType;
    Date startDate;
    double distanceMeters = 0;
    bool hasGPS = false;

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
    /// One page of the signed-in athlete's activities.
    std::vector<StravaActivitySummary> listActivities(const std::string& accessToken, std::optional<Date> after,
                                                      int page, int perPage) const;
    /// The stream points of one activity.
    std::vector<StravaStreamPoint> streams(const std::string& accessToken, std::int64_t activityId) const;
    /// The JSON body of an authorised GET.
    Json getJSON(const std::string& url, const std::string& accessToken) const;
};

} // namespace corvel
