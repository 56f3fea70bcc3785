#pragma once
// One athlete's Strava tokens.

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

    /// A token that expires within the next minute already counts as expired.
    bool isExpired(Date now = std::chrono::system_clock::now()) const
    {
        return now >= expiresAt - std::chrono::duration<double>(60);
    }

    friend bool operator==(const StravaTokens&, const StravaTokens&) = default;
};

} // namespace corvel
