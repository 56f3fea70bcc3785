#pragma once
// The path of one route leg between two waypoints, from the routing provider
// chosen in the settings; when it fails, from the public BRouter service; at
// worst the straight segment, so that a leg always has a drawable path.
//
// Holds no state of its own: every call reads the settings (provider) and the
// secret store (keys) afresh, so a change applies from the next leg on. Calls
// block (requests and waits between attempts) and are meant for a worker
// thread; several may run at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/ServiceHosts.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/Coordinate.h"
#include "CorvelCore/Routing/RoutingProvider.h"

namespace corvel {

struct RoutedLeg {
    std::vector<Coordinate> coordinates; ///< at least two, from the leg's start towards its end
    bool fellBack = false;               ///< not from the chosen provider

    friend bool operator==(const RoutedLeg&, const RoutedLeg&) = default;
};

class ConnectorRouter {
public:
    /// The services' hosts (scheme and authority, no trailing slash); by
    /// default the configured ones.
    struct Endpoints {
        std::string osrm = configuredServiceHosts().osrm;
        std::string ign = configuredServiceHosts().ign;
        std::string openRouteService = configuredServiceHosts().openRouteService;
        std::string graphHopper = configuredServiceHosts().graphHopper;
        std::string brouter = configuredServiceHosts().brouter;
    };
    struct Configuration {
        Endpoints endpoints;
        /// How the caller's thread waits between two attempts.
        std::function<void(std::chrono::nanoseconds)> sleep;
    };

    /// The secret store's accounts of the two API keys (the provider is
    /// `PreferenceKeys::routingProvider`).
    static constexpr const char* orsKeyAccount = "orsApiKey";
    static constexpr const char* graphHopperKeyAccount = "graphHopperApiKey";

    /// Over the public services.
    ConnectorRouter(Settings& defaults, SecretStore& secrets);
    ConnectorRouter(Settings& defaults, SecretStore& secrets, Configuration configuration,
                    const HttpClient& client = HttpClient::shared());

    /// Never fails; never fewer than two points.
    RoutedLeg route(RouteProfile profile, Coordinate from, Coordinate to) const;
    /// True when legs routed one after another must be paced (350 ms).
    bool needsPacing() const;
    RoutingProvider currentProvider() const;
    /// The user's key of `provider` (ors, graphhopper), trimmed of spaces and
    /// tabs; nothing when blank or holding a control character. A key still in
    /// the settings is moved into the secret store when first read.
    std::optional<std::string> apiKey(RoutingProvider provider) const;

    /// GeoJSON positions ([longitude, latitude, …]) as coordinates; a position
    /// of fewer than two numbers is skipped. Nothing when fewer than two remain.
    static std::optional<std::vector<Coordinate>>
    coordinatesFromLonLat(const std::vector<std::vector<double>>& positions);

private:
    Settings& defaults_;
    SecretStore& secrets_;
    Configuration configuration_;
    const HttpClient& client_;
};

} // namespace corvel
