#pragma once
// One athlete's Strava tokens, and their JSON form in the secret store.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct StravaTokens {
    std::string accessToken;
    std::string refreshToken;
    Date expiresAt;
    std::int64_t athleteId = 0;
    std::optional<std::string> athleteName;
    /// Strava no longer takes these tokens (the refresh was refused, or the
    /// API refused the access token): the user must sign in again. They are
    /// kept, and the mark with them, until then.
    bool renewalNeeded = false;

    /// A token that expires within the next minute already counts as expired.
    bool isExpired(Date now = std::chrono::system_clock::now()) const
    {
        return now >= expiresAt - std::chrono::duration<double>(60);
    }

    /// Compact JSON: "accessToken", "refreshToken", "expiresAt" (seconds since
    /// 2001-01-01T00:00:00Z, fractions kept), "athleteId" and, when there is a
    /// name, "athleteName", and "renewalNeeded": true when marked. Nothing
    /// when a number is not finite.
    std::optional<std::string> toJSON() const;
    /// Nothing unless the first four keys are there with their kinds;
    /// "athleteName" may be missing or null, "renewalNeeded" missing.
    static std::optional<StravaTokens> fromJSON(std::string_view text);

    friend bool operator==(const StravaTokens&, const StravaTokens&) = default;
};

} // namespace corvel
