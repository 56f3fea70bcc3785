#pragma once
// The fullscreen map of the activity screen: the map filling the space with
// its controls floating at the bottom (layer, colour, slope overlay and the
// profile toggle), and under it the profile panel whose height the grip sets.

#include <QWidget>

#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"

class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivityMapCard;
class ElevationProfileTab;
class MapControlCluster;

class ActivityFullscreenMap final : public QWidget {
    Q_OBJECT

public:
    ActivityFullscreenMap(ActivityDetailModel& model, std::optional<TrackMapView::TileSource> tiles,
                          QWidget* parent = nullptr);

    ActivityMapCard* card() const noexcept { return card_; }
    QWidget* profilePanel() const noexcept { return panel_; }
    QToolButton* profileToggle() const noexcept { return toggle_; }
    ElevationProfileTab* profileTab() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeControls();

    ActivityDetailModel& model_;
    ActivityMapCard* card_;
    MapControlCluster* controls_;
    QToolButton* toggle_;
    QWidget* handle_;
    QWidget* panel_;
    QWidget* pickers_;
};

} // namespace corvel
