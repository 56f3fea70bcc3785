#pragma once
// The base maps: the 17 layers with their stored keys, French names, groups,
// zoom ranges, tile sources and attributions. Pure functions, usable from any
// thread.
//
// Two layers are stored under keys of other names ("mapkit_standard",
// "mapkit_satellite", as libraries already hold them): CARTO Voyager, and Esri
// imagery with Esri's boundaries and places labels over it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Track/EnumTraits.h"
#include "CorvelMapKit/TileServers.h"

namespace corvel {

enum class MapLayer {
    ignScan25, ignPlanV2, ignTopoModern, ignSlopes, ignOrthophotos,
    cartoVoyager, esriImageryWithLabels,
    osm, openTopoMap, cyclOSM, esriTopo, esriImagery,
    ignEsTopo, ignEsOrtho, swissTopo, swissImage, ngiTopo,
};

std::string_view rawValue(MapLayer layer) noexcept;
template <> std::optional<MapLayer> fromRawValue<MapLayer>(std::string_view text);
template <> std::span<const MapLayer> allCases<MapLayer>();

/// The enumeration's own name ("ignScan25"), for programming-error messages.
std::string_view caseName(MapLayer layer) noexcept;
/// "IGN — SCAN 25 (Top 25)", "OpenStreetMap", …
std::string_view displayName(MapLayer layer) noexcept;
/// The group: "France", "Monde", "Espagne", "Suisse", "Belgique" or "Apple".
std::string_view region(MapLayer layer) noexcept;
/// The six groups in the order layer pickers show them ("Apple" last).
std::span<const std::string_view> regionOrder() noexcept;
/// The group as shown: the stand-in layers' group "Apple" is shown "Autres".
std::string_view regionDisplayName(std::string_view region) noexcept;
int minZoom(MapLayer layer) noexcept;
int maxZoom(MapLayer layer) noexcept;

/// The HTTPS address template ("{z}", "{x}", "{y}") of the ten template
/// layers; nothing for the IGN and the CARTO and labelled Esri layers.
std::optional<std::string> urlTemplate(MapLayer layer, const TileServers& servers = {});
/// The templates a layer's tiles are drawn from, bottom first: the template
/// of a template layer, the sources of the CARTO and labelled Esri layers (the
/// satellite one has its labels as a second template), none for IGN layers.
std::vector<std::string> tileTemplates(MapLayer layer, const TileServers& servers = {});
/// The text printed on images made from the layer.
std::optional<std::string_view> attribution(MapLayer layer) noexcept;

/// The WMTS layer identifier of the five IGN layers; nothing for the others.
std::optional<std::string_view> ignLayerIdentifier(MapLayer layer) noexcept;
/// "image/jpeg" or "image/png"; "image/png" outside the IGN layers.
std::string_view ignFormat(MapLayer layer) noexcept;
/// "PM_6_16" or "PM"; "PM" outside the IGN layers.
std::string_view ignTileMatrixSet(MapLayer layer) noexcept;
/// The configured access key, for `ignScan25` only.
std::optional<std::string> ignApiKey(MapLayer layer, const TileServers& servers = {});

bool isIGN(MapLayer layer) noexcept;
bool isAppleMap(MapLayer layer) noexcept;
bool isSlopeOverlay(MapLayer layer) noexcept;

/// The base map for a stored key: the matching layer, except that an unknown
/// text and "ign_slopes" (never a base map) give `ignScan25`.
MapLayer baseLayer(std::string_view rawValue);

/// Fills a template: every "{z}", "{x}" and "{y}" becomes the decimal number.
std::string fillTemplate(std::string_view urlTemplate, int z, int x, int y);

} // namespace corvel
