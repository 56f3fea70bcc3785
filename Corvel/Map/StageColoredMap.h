#pragma once
// Maps of a route cut into stages. `StageColoredMap` draws the route one
// colour per stage, its off-track connectors in orange and its waypoints, with
// an optional base-layer menu, and forwards waypoint moves, presses and map
// clicks to its host. `StagedRouteOverviewMap` loads one route's track and
// stages itself and shows them on a `StageColoredMap` whose base layer is
// remembered under "mapLayerParcoursMap".

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Stage.h"

class QProgressBar;
class QStackedWidget;

namespace corvel {

class LayerPicker;
class Settings;
class SqliteActivityRepository;

class StageColoredMap final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Uuid activityId;
        ActivityType activityType = ActivityType::other;
        std::vector<Coordinate> coords;
        std::vector<std::size_t> partStarts; ///< where in `coords` the recording resumed
        std::vector<Stage> stages;
        std::vector<std::vector<Coordinate>> connectors;
        std::optional<Coordinate> pin; ///< the position being edited (a stage end dragged, an arrival placed)
        std::vector<WaypointMarker> waypoints;
        std::function<void(Uuid, Coordinate)> onWaypointMoved;
        std::function<void(Uuid)> onWaypointTapped;
        /// Also turns the crosshair pointer on.
        std::function<void(Coordinate)> onMapClick;
        MapViewProxy* proxy = nullptr;
        FitTrigger fitTrigger;
        bool showsLayerPicker = false;
        std::optional<QString> crosshairSymbol;
        MapLayer layer = MapLayer::ignScan25;
    };

    explicit StageColoredMap(QWidget* parent = nullptr);

    void apply(Inputs inputs);
    /// The track map's inputs made of these.
    static TrackMapView::Inputs mapInputs(const Inputs& inputs);

    TrackMapView* map() const noexcept { return map_; }
    LayerPicker* layerPicker() const noexcept { return picker_; }
    void setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

signals:
    /// The base layer chosen through the menu; the host owns the value.
    void layerChosen(MapLayer layer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePicker();

    TrackMapView* map_;
    LayerPicker* picker_;
};

class StagedRouteOverviewMap final : public QWidget {
    Q_OBJECT
public:
    StagedRouteOverviewMap(ActivitySummary activity, SqliteActivityRepository& repository, Settings& defaults,
                           QWidget* parent = nullptr);

    /// Another route: its track and stages are loaded in place of the shown ones.
    void setActivity(ActivitySummary activity);
    const ActivitySummary& activity() const noexcept { return activity_; }

    /// The stored layer; the slope map and an unknown text give SCAN 25.
    MapLayer layer() const;
    void setLayer(MapLayer layer);

    bool isLoading() const noexcept { return isLoading_; }
    const std::vector<Coordinate>& coords() const noexcept { return coords_; }
    const std::vector<std::size_t>& partStarts() const noexcept { return partStarts_; }
    const std::vector<Stage>& stages() const noexcept { return stages_; }
    StageColoredMap* stageMap() const noexcept { return map_; }
    QProgressBar* progress() const noexcept { return progress_; }
    /// The loads that have finished.
    int finishedLoads() const noexcept { return finishedLoads_; }
    void setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

private:
    QCoro::Task<> load();
    void refresh();

    ActivitySummary activity_;
    SqliteActivityRepository& repository_;
    Settings& defaults_;
    std::vector<Coordinate> coords_;
    std::vector<std::size_t> partStarts_;
    std::vector<Stage> stages_;
    bool isLoading_ = true;
    int finishedLoads_ = 0;
    std::uint64_t generation_ = 0;
    QStackedWidget* stack_;
    QProgressBar* progress_;
    StageColoredMap* map_;
};

} // namespace corvel
