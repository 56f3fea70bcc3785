#pragma once
// The tracks of several activities together on one map: a counter while they
// load, the map with the shared controls and a full-screen button, an empty
// state when there is nothing to draw, a full-screen presentation (shade at the
// top, controls at the bottom, no header), and the alert of the PNG export. A
// thin view over the `MapOverviewModel` its screen's model makes, which holds
// every observable value and reads the tracks.

#include <QWidget>

#include <functional>
#include <memory>

#include "Corvel/Map/MapOverviewModel.h"
#include "Corvel/MapWidget/TrackMapView.h"

class QLabel;
class QMessageBox;
class QStackedWidget;

namespace corvel {

class MapControlCluster;

class MapOverviewView final : public QWidget {
    Q_OBJECT
public:
    MapOverviewView(std::unique_ptr<MapOverviewModel> model, std::vector<ActivitySummary> activities,
                    std::function<void(Uuid)> onSelect, QWidget* parent = nullptr);
    ~MapOverviewView() override;

    MapOverviewModel& model() noexcept { return *model_; }
    /// A new list of candidates (a load starts only when their set changes).
    void setActivities(std::vector<ActivitySummary> activities) { model_->setActivities(std::move(activities)); }
    /// Tiles of the map and of the export from elsewhere than the public servers.
    void setTileSource(TrackMapView::TileSource source);

    TrackMapView* map() const noexcept { return map_; }
    QWidget* header() const noexcept { return header_; }
    QLabel* countLabel() const noexcept { return count_; }
    QLabel* loadingLabel() const noexcept { return loadingText_; }
    QWidget* emptyState() const noexcept { return empty_; }
    QLabel* emptyDescription() const noexcept { return emptyText_; }
    QWidget* topShade() const noexcept { return shade_; }
    MapControlCluster* headerCluster() const noexcept { return headerCluster_; }
    MapControlCluster* bottomCluster() const noexcept { return bottomCluster_; }
    QMessageBox* exportAlert() const noexcept { return alert_; }
    /// The page of the map area on show: the loading view, the map or the empty state.
    QWidget* currentArea() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshTracks();
    void refreshMapInputs();
    void refreshControls();
    void followExportError();
    void placeOverlays();
    void bindCluster(MapControlCluster& cluster);

    std::unique_ptr<MapOverviewModel> model_;
    QStackedWidget* area_;
    QWidget* loading_;
    QLabel* loadingText_;
    TrackMapView* map_;
    QWidget* empty_;
    QLabel* emptyText_;
    QWidget* header_;
    QLabel* count_;
    MapControlCluster* headerCluster_;
    QWidget* shade_;
    MapControlCluster* bottomCluster_;
    QMessageBox* alert_ = nullptr;
    TrackMapView::Inputs inputs_;
};

} // namespace corvel
