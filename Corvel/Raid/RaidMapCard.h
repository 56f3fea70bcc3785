#pragma once
// The raid screen's map card: the map of its stages with its controls.

#include <QWidget>

#include "Corvel/MapWidget/TrackMapView.h"

class QStackedWidget;

namespace corvel {

class MapControlCluster;
class RaidScreenModel;

/// The map of the raid's stages: a progress indicator while loading, the map
/// with its controls, or "Aucune trace".
class RaidMapCard final : public QWidget {
    Q_OBJECT
public:
    explicit RaidMapCard(RaidScreenModel& model, QWidget* parent = nullptr);
    void setTileSource(TrackMapView::TileSource source);
    TrackMapView* map() const noexcept { return map_; }
    QWidget* currentArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void placeControls();

    RaidScreenModel& model_;
    QStackedWidget* area_;
    QWidget* loading_;
    QWidget* empty_;
    TrackMapView* map_;
    MapControlCluster* controls_;
    MapViewProxy proxy_;
};

} // namespace corvel
