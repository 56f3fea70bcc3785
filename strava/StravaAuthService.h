#pragma once
// The application's connection to one Strava athlete: its tokens, whether a
// sign-in runs and the last failure as a French text. Lives on the main thread.
// This build has no Strava client: it starts with no tokens, and a sign-in or
// a token refresh reports that Strava is not available instead of going to the
// network.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "strava/StravaOAuth.h"
#include "strava/StravaTokens.h"

namespace corvel {

class StravaAuthService {
public:
    using Observer = std::function<void()>;

    /// Reads the client credentials from the configuration. Never fails.
    StravaAuthService();
    explicit StravaAuthService(StravaOAuth oauth);
    StravaAuthService(const StravaAuthService&) = delete;
    StravaAuthService& operator=(const StravaAuthService&) = delete;

    const std::optional<StravaTokens>& tokens() const noexcept { return tokens_; }
    bool isConnecting() const noexcept { return isConnecting_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    const StravaOAuth& oauth() const noexcept { return oauth_; }

    // An equal value changes nothing and notifies nobody.
    void setTokens(std::optional<StravaTokens> tokens);
    void setIsConnecting(bool value);
    void setError(std::optional<std::string> error);

    /// Starts a sign-in; every outcome ends in the three properties.
    void connect();
    /// The access token, or nothing when not connected or when a needed
    /// refresh failed (then `error` says why).
    std::optional<std::string> validAccessToken();

    /// Called after every change of `tokens`, `isConnecting` or `error`.
    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    void notify();

    std::optional<StravaTokens> tokens_;
    bool isConnecting_ = false;
    std::optional<std::string> error_;
    const StravaOAuth oauth_;
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

} // namespace corvel
