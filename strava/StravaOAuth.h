#pragma once
// The application's Strava client credentials. They are never built into the
// program: they come from the configuration (the environment variables
// CORVEL_STRAVA_CLIENT_ID and CORVEL_STRAVA_CLIENT_SECRET).

#include <string>

namespace corvel {

struct StravaOAuth {
    std::string clientId;
    std::string clientSecret;

    /// The credentials of the configuration; a missing variable gives an empty value.
    static StravaOAuth fromConfiguration();

    /// A missing or blank identifier, or "TODO", means not configured.
    bool isConfigured() const;

    friend bool operator==(const StravaOAuth&, const StravaOAuth&) = default;
};

} // namespace corvel
