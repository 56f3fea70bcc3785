#pragma once
// Plugs the stage editor into the window registry: a stage window builds it
// for its stage. The route screen's stage inspector builds its own editor.

#include <functional>

#include "Corvel/MapWidget/TrackMapView.h"

namespace corvel {

class PlaceSearchService;
class WindowRegistry;

struct StageEditorOptions {
    /// The maps' tiles; none: the shared session over the configured servers.
    std::optional<TrackMapView::TileSource> tileSource;
    /// The place search of the off-track arrival; none: the public one.
    std::function<PlaceSearchService*()> placeSearch;
};

void registerStageScreen(WindowRegistry& windows, StageEditorOptions options = {});

} // namespace corvel
