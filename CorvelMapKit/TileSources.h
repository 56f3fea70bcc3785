#pragma once
// Where a layer's tiles come from and how a tile's bytes become an image:
// shared by the map views' tile layers, the map exports and the slope sampler.
// Addresses are never logged (SCAN 25's carries its access key).

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QUrl>

#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TileServers.h"

namespace corvel {

/// Where one tile comes from: its layers bottom first (the satellite stand-in
/// has its labels on top); empty when the tile has no address.
using TileAddress = std::vector<QUrl>;
using TileAddressFunction = std::function<TileAddress(int z, int x, int y)>;

/// The decoded size of a tile is capped: anything larger than 256 × 256 is refused.
inline constexpr int maxTileSide = 256;

/// The template filled with z, x and y, when that reads as an address with a scheme and a host.
std::optional<QUrl> templateTileURL(std::string_view urlTemplate, int z, int x, int y);
/// The WMTS GetTile address of an IGN layer (the IGN tile overlay's).
QUrl ignTileURL(MapLayer layer, int z, int x, int y, const TileServers& servers = configuredTileServers());
/// The addresses of a layer's tiles: its templates, or its WMTS requests.
TileAddressFunction tileAddresses(MapLayer layer, const TileServers& servers = configuredTileServers());

/// The body as an image, none when it does not decode or is larger than a tile.
std::optional<QImage> decodeTile(const QByteArray& body);

} // namespace corvel
