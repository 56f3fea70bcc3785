#pragma once
// Where the map module fetches its tiles: one base address (scheme and
// authority, no trailing slash) per tile server, and the IGN SCAN 25 access
// key. The defaults are the public services; tests point every entry at a
// loopback server. The key is never logged, nor is any address that carries it.

#include <string>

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

} // namespace corvel
