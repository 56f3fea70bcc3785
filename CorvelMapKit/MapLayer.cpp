/*
 * Holds the fixed facts of the map layers and builds tile addresses from them. One table, indexed
 * by the enum value, gives the texts and zoom limits, while switches give the attribution and the
 * URL templates. Tiles are reached by two routes: tileTemplates answers for layers addressed by a
 * template, whose {z}, {x} and {y} fillTemplate replaces, and the ign functions give the WMTS
 * parameters of the IGN layers, which have no template. Hosts come from the TileServers argument.
 */
#include "CorvelMapKit/MapLayer.h"

#include <array>

namespace corvel {
namespace {

using L = MapLayer;

struct LayerRow {
    L layer;
    std::string_view raw;
    std::string_view caseName;
    std::string_view name;
    std::string_view region;
    int minZoom;
    int maxZoom;
};

// The order must be that of the enum, because row uses the enum value as index: a row moved or
// inserted on its own would give layers the wrong names and zooms.
constexpr std::array<LayerRow, 17> rows{{
    {L::ignScan25, "ign_scan25", "ignScan25", "IGN — SCAN 25 (Top 25)", "France", 5, 16},
    {L::ignPlanV2, "ign_planv2", "ignPlanV2", "IGN — Plan v2", "France", 5, 18},
    {L::ignTopoModern, "ign_topo_modern", "ignTopoModern", "IGN — Carte topo", "France", 5, 18},
    {L::ignSlopes, "ign_slopes", "ignSlopes", "IGN — Pentes ski", "France", 5, 17},
    {L::ignOrthophotos, "ign_orthophotos", "ignOrthophotos", "IGN — Orthophotos", "France", 5, 19},
    {L::cartoVoyager, "mapkit_standard", "cartoVoyager", "CARTO — Voyager", "Apple", 6, 20},
    {L::esriImageryWithLabels, "mapkit_satellite", "esriImageryWithLabels", "Esri — Satellite avec noms", "Apple", 6, 19},
    {L::osm, "osm", "osm", "OpenStreetMap", "Monde", 3, 19},
    {L::openTopoMap, "opentopomap", "openTopoMap", "OpenTopoMap", "Monde", 2, 17},
    {L::cyclOSM, "cyclosm", "cyclOSM", "CyclOSM (vélo)", "Monde", 3, 18},
    {L::esriTopo, "esri_topo", "esriTopo", "Esri — Carte topo (monde)", "Monde", 6, 19},
    {L::esriImagery, "esri_imagery", "esriImagery", "Esri — Satellite", "Monde", 6, 19},
    {L::ignEsTopo, "ign_es_mtn", "ignEsTopo", "IGN España — Topo (MTN)", "Espagne", 4, 17},
    {L::ignEsOrtho, "ign_es_pnoa", "ignEsOrtho", "IGN España — Orthophotos", "Espagne", 4, 19},
    {L::swissTopo, "swisstopo_color", "swissTopo", "swisstopo — Carte nationale", "Suisse", 6, 18},
    {L::swissImage, "swisstopo_image", "swissImage", "swisstopo — SwissImage", "Suisse", 6, 19},
    {L::ngiTopo, "ngi_topo", "ngiTopo", "NGI — Topo (Cartoweb)", "Belgique", 4, 17},
}};

// The order in which allCases lists the layers; a new layer needs an entry here as well as a row.
constexpr std::array<L, 17> cases{
    L::ignScan25, L::ignPlanV2, L::ignTopoModern, L::ignSlopes, L::ignOrthophotos,
    L::cartoVoyager, L::esriImageryWithLabels,
    L::osm, L::openTopoMap, L::cyclOSM, L::esriTopo, L::esriImagery,
    L::ignEsTopo, L::ignEsOrtho, L::swissTopo, L::swissImage, L::ngiTopo,
};

// Region keys in the order regionOrder returns them, which is not the order of the rows: Apple
// comes last.
constexpr std::array<std::string_view, 6> regions{"France", "Monde", "Espagne", "Suisse", "Belgique", "Apple"};

const LayerRow& row(L layer) noexcept { return rows[static_cast<std::size_t>(layer)]; }

// The row {y} stands before the column {x} in this path. It serves both esriImagery and
// esriImageryWithLabels.
constexpr std::string_view esriImageryPath = "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";
constexpr std::string_view esriLabelsPath =
    "/ArcGIS/rest/services/Reference/World_Boundaries_and_Places/MapServer/tile/{z}/{y}/{x}";

} // namespace

std::string_view rawValue(MapLayer layer) noexcept { return row(layer).raw; }

// Exact, case-sensitive comparison with the raw column, not with the case name: "mapkit_standard"
// gives cartoVoyager, while "cartoVoyager" gives none.
template <> std::optional<MapLayer> fromRawValue<MapLayer>(std::string_view text)
{
    for (const auto& r : rows)
        if (r.raw == text)
            return r.layer;
    return std::nullopt;
}

template <> std::span<const MapLayer> allCases<MapLayer>() { return cases; }

std::string_view caseName(MapLayer layer) noexcept { return row(layer).caseName; }
std::string_view displayName(MapLayer layer) noexcept { return row(layer).name; }
std::string_view region(MapLayer layer) noexcept { return row(layer).region; }
std::span<const std::string_view> regionOrder() noexcept { return regions; }

// Other regions come back as a view of the caller's own characters, which must outlive the result.
std::string_view regionDisplayName(std::string_view region) noexcept
{
    return region == "Apple" ? std::string_view("Autres") : region;
}

int minZoom(MapLayer layer) noexcept { return row(layer).minZoom; }
int maxZoom(MapLayer layer) noexcept { return row(layer).maxZoom; }

// Gives none for the IGN layers, whose requests IGNTileOverlay builds, and for the two layers that
// tileTemplates handles itself. The switch has no default, so a compiler can warn when a new layer
// is left out.
std::optional<std::string> urlTemplate(MapLayer layer, const TileServers& s)
{
    auto at = [](const std::string& host, std::string_view path) { return host + std::string(path); };
    switch (layer) {
    case L::ignScan25: case L::ignPlanV2: case L::ignTopoModern: case L::ignSlopes: case L::ignOrthophotos:
    case L::cartoVoyager: case L::esriImageryWithLabels:
        return std::nullopt;
    case L::osm: return at(s.openStreetMap, "/{z}/{x}/{y}.png");
    case L::openTopoMap: return at(s.openTopoMap, "/{z}/{x}/{y}.png");
    case L::cyclOSM: return at(s.cyclOSM, "/cyclosm/{z}/{x}/{y}.png");
    case L::esriTopo: return at(s.esri, "/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/{z}/{y}/{x}");
    case L::esriImagery: return at(s.esri, esriImageryPath);
    case L::ignEsTopo:
        return at(s.ignEspana,
                  "/wmts/mapa-raster?service=WMTS&request=GetTile&version=1.0.0&layer=MTN&style=default"
                  "&format=image/jpeg&tilematrixset=GoogleMapsCompatible&TileMatrix={z}&TileRow={y}&TileCol={x}");
    case L::ignEsOrtho:
        return at(s.ignEspana,
                  "/wmts/pnoa-ma?service=WMTS&request=GetTile&version=1.0.0&layer=OI.OrthoimageCoverage"
                  "&style=default&format=image/jpeg&tilematrixset=GoogleMapsCompatible&TileMatrix={z}"
                  "&TileRow={y}&TileCol={x}");
    case L::swissTopo: return at(s.swisstopo, "/1.0.0/ch.swisstopo.pixelkarte-farbe/default/current/3857/{z}/{x}/{y}.jpeg");
    case L::swissImage: return at(s.swisstopo, "/1.0.0/ch.swisstopo.swissimage/default/current/3857/{z}/{x}/{y}.jpeg");
    case L::ngiTopo: return at(s.ngi, "/1.0.0/topo/default/3857/{z}/{x}/{y}.png");
    }
    return std::nullopt;
}

// An empty list means that the layer has no template, as for the IGN layers. esriImageryWithLabels
// needs two tiles per position: the imagery comes first and the labels second.
std::vector<std::string> tileTemplates(MapLayer layer, const TileServers& s)
{
    if (layer == L::cartoVoyager)
        return {s.carto + "/rastertiles/voyager/{z}/{x}/{y}.png"};
    if (layer == L::esriImageryWithLabels)
        return {s.esri + std::string(esriImageryPath), s.esri + std::string(esriLabelsPath)};
    if (auto t = urlTemplate(layer, s))
        return {std::move(*t)};
    return {};
}

std::optional<std::string_view> attribution(MapLayer layer) noexcept
{
    switch (layer) {
    case L::ignScan25: case L::ignPlanV2: case L::ignTopoModern: case L::ignSlopes: case L::ignOrthophotos:
        return "© IGN-F / Géoportail";
    case L::cartoVoyager: return "© CARTO · © OpenStreetMap contributors";
    case L::esriImageryWithLabels: return "© Esri, Maxar, Earthstar Geographics";
    case L::osm: return "© OpenStreetMap contributors";
    case L::openTopoMap: return "© OpenTopoMap (CC-BY-SA) · © OpenStreetMap";
    case L::cyclOSM: return "CyclOSM · © OpenStreetMap contributors";
    case L::esriTopo: return "© Esri — World Topo Map · contributeurs";
    case L::esriImagery: return "© Esri, Maxar, Earthstar Geographics";
    case L::ignEsTopo: case L::ignEsOrtho: return "© Instituto Geográfico Nacional de España";
    case L::swissTopo: case L::swissImage: return "© swisstopo";
    case L::ngiTopo: return "© NGI / IGN Belgique";
    }
    return std::nullopt;
}

// None marks a layer that is not IGN; the IGNTileOverlay constructor stops the program on it.
std::optional<std::string_view> ignLayerIdentifier(MapLayer layer) noexcept
{
    switch (layer) {
    case L::ignScan25: return "GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR";
    case L::ignPlanV2: return "GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2";
    case L::ignTopoModern: return "GEOGRAPHICALGRIDSYSTEMS.MAPS.BDUNI.J1";
    case L::ignSlopes: return "GEOGRAPHICALGRIDSYSTEMS.SLOPES.MOUNTAIN";
    case L::ignOrthophotos: return "ORTHOIMAGERY.ORTHOPHOTOS";
    default: return std::nullopt;
    }
}

std::string_view ignFormat(MapLayer layer) noexcept
{
    return layer == L::ignScan25 || layer == L::ignOrthophotos ? "image/jpeg" : "image/png";
}

std::string_view ignTileMatrixSet(MapLayer layer) noexcept { return layer == L::ignScan25 ? "PM_6_16" : "PM"; }

// Other layers get no key, so their requests do not carry it.
std::optional<std::string> ignApiKey(MapLayer layer, const TileServers& servers)
{
    if (layer != L::ignScan25)
        return std::nullopt;
    return servers.ignScan25ApiKey;
}

// Relies on the five IGN layers being the first values of the enum, with ignOrthophotos last among
// them; a layer inserted before it would count as IGN.
bool isIGN(MapLayer layer) noexcept { return static_cast<int>(layer) <= static_cast<int>(L::ignOrthophotos); }
bool isAppleMap(MapLayer layer) noexcept { return layer == L::cartoVoyager || layer == L::esriImageryWithLabels; }
bool isSlopeOverlay(MapLayer layer) noexcept { return layer == L::ignSlopes; }

// Does not fail on unknown text: "osm" gives osm, while unknown text and "ign_slopes", which is an
// overlay, fall back to ignScan25.
MapLayer baseLayer(std::string_view rawValue)
{
    const auto layer = fromRawValue<MapLayer>(rawValue);
    if (!layer || *layer == L::ignSlopes)
        return L::ignScan25;
    return *layer;
}

// Scans once from left to right and replaces tokens wherever they stand, so templates may put {x}
// or {y} first: "/{z}/{y}/{x}" with z 5, x 10 and y 12 gives "/5/12/10". Text that is no token is
// copied as it is.
std::string fillTemplate(std::string_view urlTemplate, int z, int x, int y)
{
    std::string out;
    out.reserve(urlTemplate.size() + 16);
    for (std::size_t i = 0; i < urlTemplate.size();) {
        // Near the end substr returns fewer than three characters, which match no token.
        const auto token = urlTemplate.substr(i, 3);
        if (token == "{z}" || token == "{x}" || token == "{y}") {
            const int v = token[1] == 'z' ? z : token[1] == 'x' ? x : y;
            out += std::to_string(v);
            i += 3;
        } else {
            out += urlTemplate[i++];
        }
    }
    return out;
}

// Gives the hosts named here one common base address; ignScan25ApiKey keeps its default.
TileServers TileServers::allAt(const std::string& base)
{
    TileServers s;
    s.ign = s.openStreetMap = s.openTopoMap = s.cyclOSM = s.esri = s.ignEspana = s.swisstopo = s.ngi = s.carto = base;
    return s;
}

} // namespace corvel
