#pragma once
// The stage editor's model, without widgets: one stage of a staged route with
// the route's track and all its stages, the part of the route shown around the
// stage (up to 3 km on each side), the drag of the stage's start and end
// handles on the elevation chart, the off-track arrival with its connectors,
// the place search of that arrival, the map layer and height, and the commit
// that stores the notes and every stage through the route's stage writer (`routeStageWriter`).
//
// The route's track comes from the item session it is given (the route
// screen's when it sits in its inspector, the stage window's own), read and
// decoded once per library revision and shared with the screen's sections.
//
// Main thread. Loads and stores await the store on the pool; connectors are
// routed through the hub. A connector's result lands in the stage it was asked
// for, found by identifier when it arrives, and is dropped when that stage is
// gone. A route whose track did not load never stores its stages.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/PlaceSearchRequests.h"
#include "CorvelCore/Routing/StageEditorMath.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

class AppServices;
class ColumnWriter;
class ItemSession;
class PlaceSearchService;

class StageEditorModel final : public QObject {
    Q_OBJECT
public:
    using Handle = StageEditorMath::Handle;
    using PlotPoint = StageEditorMath::PlotPoint;

    struct Inputs {
        AppServices& hub;
        ActivitySummary route;
        Uuid stageId;
        /// The search of the off-track arrival; none: the public one, owned by the model.
        PlaceSearchService* placeSearch = nullptr;
        /// The session whose track is the route's (a route's or a stage's); none: the model makes its own.
        std::shared_ptr<ItemSession> session = nullptr;
    };

    explicit StageEditorModel(Inputs inputs, QObject* parent = nullptr);
    ~StageEditorModel() override;

    // ---- Inputs
    const ActivitySummary& route() const noexcept { return route_; }
    const Uuid& stageId() const noexcept { return stageId_; }
    /// The session it reads the route's track through.
    ItemSession& session() const noexcept { return *session_; }
    /// Another stage of the route: loads it (nothing is stored for the one left).
    void setStageId(const Uuid& stageId);

    // ---- Loading
    /// The layer, then the route, its stages and waypoints; ends with the connectors' overlays.
    QCoro::Task<> loadTask();
    bool isLoading() const noexcept { return isLoading_; }
    /// Whether the last load read a track; without one nothing is stored.
    bool trackLoaded() const noexcept { return trackLoaded_; }
    /// Loads that ended.
    int loadsFinished() const noexcept { return loadsFinished_; }

    // ---- State
    const Track& fullPoints() const noexcept { return *fullPoints_; }
    const std::vector<double>& dists() const noexcept { return dists_; }
    const std::vector<Stage>& allStages() const noexcept { return allStages_; }
    std::int64_t stageIndex() const noexcept { return stageIndex_; }
    std::int64_t w0() const noexcept { return w0_; }
    std::int64_t w1() const noexcept { return w1_; }
    const std::vector<std::vector<Coordinate>>& connectorOverlays() const noexcept { return connectorOverlays_; }
    const std::optional<Handle>& grabbed() const noexcept { return grabbed_; }
    const std::optional<Coordinate>& dragCoord() const noexcept { return dragCoord_; }
    const QString& nameDraft() const noexcept { return nameDraft_; }
    const QString& notesDraft() const noexcept { return notesDraft_; }
    void setNotesDraft(const QString& text);
    const QString& searchText() const noexcept { return searchText_; }
    void setSearchText(const QString& text);
    const std::vector<PlaceResult>& searchResults() const noexcept { return searchResults_; }
    bool isRouting() const noexcept { return isRouting_; }
    bool placingOnMap() const noexcept { return placingOnMap_; }
    void togglePlacingOnMap();
    const std::string& routeDepartureName() const noexcept { return routeDepartureName_; }

    // ---- Settings
    const std::string& layerRaw() const noexcept { return layerRaw_; }
    /// The stage's base layer; the slope map and an unknown text give SCAN 25.
    MapLayer layer() const;
    /// Stored for this stage and as the default of stages without a layer.
    void setLayer(MapLayer layer);
    double mapHeight() const;
    /// Adds `delta` to the map's height, kept within 160 … 700 and stored at once.
    void resizeMap(double delta);
    std::string engineRaw() const;
    void setEngineRaw(const std::string& raw);

    // ---- Derived values
    const Stage* currentStage() const;
    bool isLastStage() const;
    std::vector<Coordinate> windowCoordinates() const;
    std::vector<Stage> windowStages() const;
    std::string title() const;
    std::optional<Date> plannedDate() const;
    std::optional<Coordinate> offTrackArrival() const;
    Track departureConnectorPoints() const;
    Track arrivalConnectorPoints() const;
    Track nextDepartureConnectorPoints() const;
    std::int64_t arrivalConnectorGain() const;
    std::vector<PlotPoint> profilePlotPoints() const;
    std::vector<PlotPoint> connectorPlotPoints() const;
    std::pair<double, double> chartDomain() const;
    bool hasStartHandle() const;
    bool hasEndHandle() const;
    /// The figures of the current stage with its connectors; zero without one.
    StageEditorMath::Figures figures() const;
    std::vector<std::string> detourLines() const;

    // ---- Actions
    /// A click on the map while placing: places the arrival there.
    void mapClicked(Coordinate coordinate);
    /// Stores the name, the trimmed notes (none when blank) and every stage.
    void commitEdits();
    /// One change of a drag on the chart, as chart values in kilometres (none:
    /// the position has no value).
    void dragHandle(std::optional<double> startKm, std::optional<double> currentKm);
    void endHandleDrag();
    void placeOffTrackArrival(Coordinate place);
    void recomputeDepartureConnector();
    void removeOffTrackArrival();
    void searchPlaces();
    void chooseSearchResult(std::size_t index);

    /// Store attempts that ended (for tests).
    int storesFinished() const noexcept { return storesFinished_; }
    /// Routing tasks that ended, written or dropped.
    int routingsFinished() const noexcept { return routingsFinished_; }

signals:
    void loadingChanged();
    /// Ranges, connectors, notes or names of the stages; the shown range.
    void stagesChanged();
    void dragChanged();
    void notesDraftChanged();
    void searchChanged();
    void routingChanged();
    void placingChanged();
    void settingsChanged();
    void storeFinished();

private:
    QCoro::Task<> load();
    void loadLayer();
    void refreshConnectorOverlays();
    void storeStages();
    void setRouting(bool routing);
    QCoro::Task<> placeTask(Uuid stageId, std::optional<Uuid> nextId, std::int64_t from, std::int64_t end,
                            std::int64_t nextEnd, Coordinate place);
    QCoro::Task<> recomputeTask(Uuid stageId, Coordinate place, std::int64_t previousEnd);
    QCoro::Task<> searchTask(QString query, std::optional<PlaceRegion> region);
    Stage* stageById(const Uuid& id);
    void routingEnded();

    AppServices& hub_;
    ActivitySummary route_;
    Uuid stageId_;
    PlaceSearchService* placeSearch_;
    std::shared_ptr<ItemSession> session_;
    std::shared_ptr<ColumnWriter> writer_;

    std::shared_ptr<const Track> fullPoints_;
    std::vector<double> dists_;
    std::vector<Stage> allStages_;
    std::int64_t stageIndex_ = -1;
    std::int64_t w0_ = 0;
    std::int64_t w1_ = 0;
    std::vector<std::vector<Coordinate>> connectorOverlays_;
    std::optional<Handle> grabbed_;
    std::optional<Coordinate> dragCoord_;
    QString nameDraft_;
    QString notesDraft_;
    bool isLoading_ = true;
    QString searchText_;
    std::vector<PlaceResult> searchResults_;
    bool isRouting_ = false;
    bool placingOnMap_ = false;
    std::string layerRaw_ = "ign_scan25";
    std::string routeDepartureName_;
    bool trackLoaded_ = false;
    int loadsFinished_ = 0;
    int storesFinished_ = 0;
    int routingsFinished_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
