#include "strava/StravaAuthService.h"

#include <utility>
#include <vector>

#include "strava/StravaNotConfiguredError.h"

namespace corvel {

StravaAuthService::StravaAuthService() : StravaAuthService(StravaOAuth::fromConfiguration()) {}

StravaAuthService::StravaAuthService(StravaOAuth oauth) : oauth_(std::move(oauth)) {}

void StravaAuthService::setTokens(std::optional<StravaTokens> tokens)
{
    if (tokens == tokens_)
        return;
    tokens_ = std::move(tokens);
    notify();
}

void StravaAuthService::setIsConnecting(bool value)
{
    if (value == isConnecting_)
        return;
    isConnecting_ = value;
    notify();
}

void StravaAuthService::setError(std::optional<std::string> error)
{
    if (error == error_)
        return;
    error_ = std::move(error);
    notify();
}

void StravaAuthService::connect()
{
    if (!oauth_.isConfigured()) {
        setError(std::string("Identifiants Strava absents (Secrets.xcconfig)."));
        return;
    }
    setError(std::string(StravaNotConfiguredError().what()));
}

std::optional<std::string> StravaAuthService::validAccessToken()
{
    if (!tokens_)
        return std::nullopt;
    if (tokens_->isExpired()) {
        setError("Échec du rafraîchissement du token Strava : " + std::string(StravaNotConfiguredError().what()));
        return std::nullopt;
    }
    return tokens_->accessToken;
}

int StravaAuthService::addObserver(Observer observer)
{
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void StravaAuthService::removeObserver(int token) { observers_.erase(token); }

void StravaAuthService::notify()
{
    // A copy, so that an observer may remove itself.
    std::vector<Observer> observers;
    for (const auto& [token, observer] : observers_)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

} // namespace corvel
