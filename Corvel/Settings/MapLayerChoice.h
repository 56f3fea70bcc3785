#pragma once
// The map layers as the settings know them: the stored text of each layer and
// its French name, in the maps' declaration order. The slope map serves only
// as an overlay and is never a default layer.

#include <QString>

#include <span>
#include <vector>

namespace corvel {

struct MapLayerChoice {
    const char* rawValue;
    QString displayName;
};

/// The 17 layers, in declaration order.
std::span<const MapLayerChoice> allMapLayers();
/// The layers a default map may show: every one but the slope overlay.
std::vector<MapLayerChoice> defaultMapLayerChoices();

inline constexpr const char* slopeOverlayLayer = "ign_slopes";

} // namespace corvel
