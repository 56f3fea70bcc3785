#pragma once
// The route's map over its whole window: the line, stages and markers the
// "Carte" section shows, for looking only (no click, drag or tap acts on it,
// no placement pointer, no highlight), with the button that leaves it in the
// top-right corner and the base-layer menu in the bottom-left corner. Its layer is the
// route's, so a layer chosen here is the section's too. It keeps the size of
// the window it covers; Escape leaves it. It fades in when shown and out
// when left.


#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Style/FullWindowOverlay.h"

class QToolButton;

namespace corvel {

class LayerPicker;
class RouteDetailModel;
class RouteMapModel;
class StageColoredMap;

class RouteFullscreenMap final : public FullWindowOverlay {
    Q_OBJECT
public:
    /// Laid over `window` at once; the caller deletes it.
    RouteFullscreenMap(RouteDetailModel& screen, RouteMapModel& model,
                       const std::optional<TrackMapView::TileSource>& tiles, QWidget* window);

    StageColoredMap* stageMap() const noexcept { return map_; }
    QToolButton* exitButton() const noexcept { return exit_; }
    LayerPicker* layerPicker() const noexcept { return layers_; }
    /// Brings the map in line with the route screen.
    void refresh();
    /// Fades out, deaf to input and to the screen, and deletes itself.
    void leave();

private:
    void place() override;

    RouteDetailModel& screen_;
    RouteMapModel& model_;
    StageColoredMap* map_;
    QToolButton* exit_;
    LayerPicker* layers_;
};

} // namespace corvel
