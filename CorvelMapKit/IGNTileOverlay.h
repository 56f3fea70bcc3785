#pragma once
// The tile source of the five IGN layers: a WMTS "GetTile" request to the IGN
// Géoplateforme for each tile, built from the layer's WMTS parameters. The map
// view asks it for tile addresses; loading, caching and drawing are the
// fetcher's and the view's. Immutable after creation, usable from any thread.

#include <optional>
#include <string>

#include <QUrl>

#include "CorvelMapKit/MapLayer.h"

namespace corvel {

class IGNTileOverlay {
public:
    /// Stops the program for a layer that is not one of the five IGN layers:
    /// the map view never passes another, so this only catches programming errors.
    explicit IGNTileOverlay(MapLayer layer, const TileServers& servers = {});

    const std::string& layerIdentifier() const noexcept { return layerIdentifier_; }
    const std::string& format() const noexcept { return format_; }
    const std::string& tileMatrixSet() const noexcept { return tileMatrixSet_; }
    const std::optional<std::string>& apiKey() const noexcept { return apiKey_; }

    int maximumZ() const noexcept { return maximumZ_; }
    /// Requests below a matrix set's first level are sent as they are.
    static constexpr int minimumZ = 0;
    static constexpr bool canReplaceMapContent = true;
    static constexpr int tileSize = 256;

    /// The GetTile address of column x, row y (0 at the north) at zoom z. It
    /// carries the access key for SCAN 25: never log it.
    QUrl tileURL(int x, int y, int z) const;

private:
    std::string layerIdentifier_;
    std::string format_;
    std::string tileMatrixSet_;
    std::optional<std::string> apiKey_;
    std::string host_;
    int maximumZ_ = 0;
};

} // namespace corvel
