#pragma once
// Where the web services live: one base address (scheme and authority, no
// trailing slash) per service. The defaults are the public services; a user
// who runs their own (an OSRM, a Photon) points Corvel at it through the
// settings file's entry or the environment variable, and tests point them at
// a loopback server. The tile servers are configured the same way
// (`CorvelMapKit/TileServers.h`).

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

struct ServiceHosts {
    // Routing.
    std::string osrm = "https://router.project-osrm.org";
    /// IGN Géoplateforme: its routing and its altimetry.
    std::string ign = "https://data.geopf.fr";
    std::string openRouteService = "https://api.openrouteservice.org";
    std::string graphHopper = "https://graphhopper.com";
    std::string brouter = "https://brouter.de";
    // Place search, reverse geocoding and elevation.
    std::string photon = "https://photon.komoot.io";
    std::string nominatim = "https://nominatim.openstreetmap.org";
    std::string openTopoData = "https://api.opentopodata.org";
    /// Overpass (passes and peaks of a route). At its public default the
    /// public mirrors are tried after it; any other host is asked alone.
    std::string overpass = "https://overpass-api.de";

    /// Every service at one base address.
    static ServiceHosts allAt(const std::string& base);

    friend bool operator==(const ServiceHosts&, const ServiceHosts&) = default;
};

/// The environment variable of the hosts' configuration.
inline constexpr const char* serviceHostsVariable = "CORVEL_SERVICE_HOSTS";

/// `base` changed by a configuration text: one http(s) address for every
/// service ("http://127.0.0.1:5000"), or a JSON object of some of them
/// ({"osrm": "http://osrm.lan:5000", "photon": "…"}). Blank: `base` as it is.
/// None when the text is neither, names an unknown service, or an address is
/// not an http(s) URL without a path, query or user.
std::optional<ServiceHosts> serviceHostsFrom(std::string_view text, const ServiceHosts& base = {});

/// The public hosts, then the settings file's entry, then the environment
/// variable (each when given and valid; one that is not is said once on the
/// console and left out).
ServiceHosts serviceHostsFromConfiguration(const std::optional<std::string>& setting);

/// What a service made without hosts of its own uses: what
/// `setConfiguredServiceHosts` set, else the public hosts changed by the
/// environment variable. Any thread.
ServiceHosts configuredServiceHosts();
/// Set once at start-up, before the first request.
void setConfiguredServiceHosts(ServiceHosts hosts);

} // namespace corvel
