/*
 * Holds the fixed table of map layers and derives from it the list offered for a default map, so a
 * layer added to the table reaches both.
 */
#include "Corvel/Settings/MapLayerChoice.h"

#include <cstring>
#include <vector>

namespace corvel {

std::span<const MapLayerChoice> allMapLayers()
{
    // Built at the first call and kept until the program ends, so the returned span stays valid
    // and callers can hold on to it.
    static const MapLayerChoice layers[] = {
        {"ign_scan25", QStringLiteral("IGN — SCAN 25 (Top 25)")},
        {"ign_planv2", QStringLiteral("IGN — Plan v2")},
        {"ign_topo_modern", QStringLiteral("IGN — Carte topo")},
        {"ign_slopes", QStringLiteral("IGN — Pentes ski")},
        {"ign_orthophotos", QStringLiteral("IGN — Orthophotos")},
        {"mapkit_standard", QStringLiteral("Apple — Standard")},
        {"mapkit_satellite", QStringLiteral("Apple — Satellite")},
        {"osm", QStringLiteral("OpenStreetMap")},
        {"opentopomap", QStringLiteral("OpenTopoMap")},
        {"cyclosm", QStringLiteral("CyclOSM (vélo)")},
        {"esri_topo", QStringLiteral("Esri — Carte topo (monde)")},
        {"esri_imagery", QStringLiteral("Esri — Satellite")},
        {"ign_es_mtn", QStringLiteral("IGN España — Topo (MTN)")},
        {"ign_es_pnoa", QStringLiteral("IGN España — Orthophotos")},
        {"swisstopo_color", QStringLiteral("swisstopo — Carte nationale")},
        {"swisstopo_image", QStringLiteral("swisstopo — SwissImage")},
        {"ngi_topo", QStringLiteral("NGI — Topo (Cartoweb)")},
    };
    return layers;
}

std::vector<MapLayerChoice> defaultMapLayerChoices()
{
    std::vector<MapLayerChoice> out;
    // Texts are compared, not pointers, since equal literals may lie at different addresses. Table
    // order is kept: of 17 entries, 16 come out.
    for (const MapLayerChoice& layer : allMapLayers())
        if (std::strcmp(layer.rawValue, slopeOverlayLayer) != 0)
            out.push_back(layer);
    return out;
}

} // namespace corvel
