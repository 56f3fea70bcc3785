#pragma once
// Where the map module fetches its tiles: one base address (scheme and
// authority, no trailing slash) per tile server, and the IGN SCAN 25 access
// key. The defaults are the public services; tests point every entry at a
// loopback server. The key is never logged, nor is any address that carries it.

#include <optional>
#include <string>
#include <string_view>

namespace corvel {

struct TileServers {
    /// IGN Géoplateforme WMTS ("/wmts" public, "/private/wmts" keyed).
    std::string ign = "https://data.geopf.fr";
    /// Access key of the keyed IGN endpoint (SCAN 25).
    std::string ignScan25ApiKey = "tpo_vrel_qz";
    std::string openStreetMap = "https://tile.openstreetmap.org";
    std::string openTopoMap = "https://tile.opentopomap.org";
    std::string cyclOSM = "https://a.tile-cyclosm.openstreetmap.fr";
    std::string esri = "https://server.arcgisonline.com";
    std::string ignEspana = "https://www.ign.es";
    std::string swisstopo = "https://wmts.geo.admin.ch";
    std::string ngi = "https://cartoweb.wmts.ngi.be";
    /// CARTO basemaps, serving the stand-in of the standard map.
    std::string carto = "https://basemaps.cartocdn.com";

    /// Every server at one base address (tests: a loopback server).
    static TileServers allAt(const std::string& base);

    friend bool operator==(const TileServers&, const TileServers&) = default;
};

/// The environment variable of the tile servers' configuration.
inline constexpr const char* tileServersVariable = "CORVEL_TILE_SERVERS";

/// `base` changed by a configuration text: one http(s) address for every
/// server ("http://127.0.0.1:8080"), or a JSON object of some of them
/// ({"openStreetMap": "https://osm.mirror.example", "ign": "…",
/// "ignScan25ApiKey": "…"}). Blank: `base` as it is. None when the text is
/// neither, or an address is not an http(s) URL without a path.
std::optional<TileServers> tileServersFrom(std::string_view text, const TileServers& base = {});

/// The servers of the running program: the public ones, then the settings
/// file's entry, then the environment variable (each when given and valid;
/// one that is not is said once on the console and left out).
TileServers tileServersFromConfiguration(const std::optional<std::string>& setting);

/// What map views and exports use unless given servers of their own: what
/// `setConfiguredTileServers` set, else the public servers changed by the
/// environment variable. Any thread.
TileServers configuredTileServers();
/// Set once at start-up, before the first map.
void setConfiguredTileServers(TileServers servers);

} // namespace corvel
