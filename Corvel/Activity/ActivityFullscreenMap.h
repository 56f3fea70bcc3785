#pragma once
// The activity screen's map over the whole of the screen: the map filling it
// with its controls floating at the bottom (layer, colour, slope overlay and
// the profile toggle), and under it the profile panel whose height the grip
// sets. In the activity's own window it has the button that leaves it in the
// top-right corner, and Escape leaves it; in a main window the toolbar's
// button does. It keeps the size of the screen it covers, and fades in when
// shown and out when left.

#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Style/FullWindowOverlay.h"

class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivityMapCard;
class ElevationProfileTab;
class MapControlCluster;

class ActivityFullscreenMap final : public FullWindowOverlay {
    Q_OBJECT

public:
    /// Laid over `screen` at once; `leave` deletes it (or the screen does).
    ActivityFullscreenMap(ActivityDetailModel& model, std::optional<TrackMapView::TileSource> tiles, QWidget* screen);

    ActivityMapCard* card() const noexcept { return card_; }
    QWidget* profilePanel() const noexcept { return panel_; }
    QToolButton* profileToggle() const noexcept { return toggle_; }
    ElevationProfileTab* profileTab() const;
    /// The way out in the activity's own window; none in a main window.
    QToolButton* exitButton() const noexcept { return exit_; }
    /// Fades out, deaf to input and to the screen, and deletes itself.
    void leave();

private:
    void refresh();
    void place() override;

    ActivityDetailModel& model_;
    ActivityMapCard* card_;
    MapControlCluster* controls_;
    QToolButton* toggle_;
    QWidget* handle_;
    QWidget* panel_;
    QWidget* pickers_;
    QToolButton* exit_ = nullptr;
};

} // namespace corvel
