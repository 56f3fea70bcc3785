#pragma once
// Maps of a route cut into stages. `StageColoredMap` draws the route one
// colour per stage, its off-track connectors in orange and its waypoints, with
// an optional base-layer menu, and forwards waypoint moves, presses and map
// clicks to its host. `StagedRouteOverviewMap` shows one route's track and
// stages as its `StagedRouteMapModel` loads them, on a `StageColoredMap` with
// the layer the model remembers.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Map/StagedRouteMapModel.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Stage.h"

class QProgressBar;
class QStackedWidget;

namespace corvel {

class LayerPicker;

class StageColoredMap final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Uuid activityId;
        ActivityType activityType = ActivityType::other;
        std::vector<Coordinate> coords;
        std::vector<std::size_t> partStarts; ///< where in `coords` the recording resumed
        /// The [first, last] ranges of `coords` drawn, when given (`TrackGeometry::lines`).
        std::vector<std::pair<std::size_t, std::size_t>> lines = {};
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
    explicit StagedRouteOverviewMap(std::unique_ptr<StagedRouteMapModel> model, QWidget* parent = nullptr);
    ~StagedRouteOverviewMap() override;

    StagedRouteMapModel& model() const noexcept { return *model_; }
    StageColoredMap* stageMap() const noexcept { return map_; }
    QProgressBar* progress() const noexcept { return progress_; }
    void setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

private:
    void refresh();

    std::unique_ptr<StagedRouteMapModel> model_;
    QStackedWidget* stack_;
    QProgressBar* progress_;
    StageColoredMap* map_;
};

} // namespace corvel
