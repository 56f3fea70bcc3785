/*
 * Answers each leg request with the straight line between its two ends, whatever the profile, and
 * reads the provider from the settings on every query, so a changed setting counts from the next
 * call.
 */
#include "Corvel/Routing/ConnectorRouter.h"

#include <thread>
#include <utility>

namespace corvel {

ConnectorRouter::ConnectorRouter(Settings& defaults, SecretStore& secrets)
    : ConnectorRouter(defaults, secrets, Configuration{})
{
}

ConnectorRouter::ConnectorRouter(Settings& defaults, SecretStore& secrets, Configuration configuration,
                                 const HttpClient& client)
    : defaults_(defaults), secrets_(secrets), configuration_(std::move(configuration)), client_(client)
{
    // Calling an empty std::function throws, so a configuration without a sleep gets one that
    // blocks the calling thread.
    if (!configuration_.sleep)
        configuration_.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

RoutedLeg ConnectorRouter::route(RouteProfile, Coordinate from, Coordinate to) const
{
    return {{from, to}, false};
}

bool ConnectorRouter::needsPacing() const
{
    const auto p = currentProvider();
    return p == RoutingProvider::mapkit || p == RoutingProvider::ign || p == RoutingProvider::brouter;
}

RoutingProvider ConnectorRouter::currentProvider() const
{
    // A missing or unknown stored value falls back to mapkit, which makes needsPacing() true as
    // well.
    const auto text = defaults_.string(providerKey);
    return text ? fromRawValue<RoutingProvider>(*text).value_or(RoutingProvider::mapkit) : RoutingProvider::mapkit;
}

std::optional<std::string> ConnectorRouter::apiKey(RoutingProvider) const
{
    return std::nullopt;
}

} // namespace corvel
