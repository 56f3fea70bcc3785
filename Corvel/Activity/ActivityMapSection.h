#pragma once
// "Carte": the section's header with the colour, slope overlay (IGN France
// layers only) and layer controls, the map card at the height the user drags
// (kept across launches), and the drag handle below it.

#include <QWidget>

#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"

namespace corvel {

class ActivityDetailModel;
class ActivityMapCard;
class ActivitySectionHeader;
class LayerPicker;
class SlopeOverlayControl;
class TrackColorControl;

class ActivityMapSection final : public QWidget {
    Q_OBJECT

public:
    ActivityMapSection(ActivityDetailModel& model, std::optional<TrackMapView::TileSource> tiles,
                       QWidget* parent = nullptr);

    ActivityMapCard* card() const noexcept { return card_; }
    QWidget* heightHandle() const noexcept { return handle_; }
    SlopeOverlayControl* slopeControl() const noexcept { return slope_; }
    LayerPicker* layerPicker() const noexcept { return layers_; }
    TrackColorControl* colorControl() const noexcept { return colors_; }
    ActivitySectionHeader* header() const noexcept { return header_; }

private:
    void refresh();

    ActivityDetailModel& model_;
    std::optional<TrackMapView::TileSource> tiles_;
    ActivitySectionHeader* header_;
    TrackColorControl* colors_;
    SlopeOverlayControl* slope_;
    LayerPicker* layers_;
    ActivityMapCard* card_ = nullptr;
    QWidget* handle_;
};

} // namespace corvel
