#pragma once
// The stage editor's model, without widgets: one stage of a staged route with
// the route's track and all its stages, the part of the route shown around the
// stage (up to 3 km on each side), the drag of the stage's start and end
// handles on the elevation chart, and the commit that stores the notes and
// every stage through the route's stage writer (`routeStageWriter`). What the
// editor's sections do beyond it is a small model of its own, owned here: the
// off-track arrival with its connectors and place search (`arrivalModel`), the
// map's layer and height and the routing profile (`settingsModel`).
//
// The route's track comes from the item session it is given (the route
// screen's when it sits in its inspector, the stage window's own), read and
// decoded once per library revision and shared with the screen's sections.
//
// Main thread. Loads and stores await the store on the pool; the arrival
// model's connectors land in the stages held here (see there). A route whose
// track did not load never stores its stages.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/StageEditorMath.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class AppServices;
class ColumnWriter;
class ItemSession;
class PlaceSearchService;
class StageEditorArrivalModel;
class StageEditorSettingsModel;

class StageEditorModel final : public QObject {
    Q_OBJECT
public:
    using Handle = StageEditorMath::Handle;
    using PlotPoint = StageEditorMath::PlotPoint;

    struct Inputs {
        AppServices& hub;
        ActivitySummary route;
        Uuid stageId;
        /// The search of the off-track arrival; none: the public one, owned by the arrival model.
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

    // ---- The section models
    StageEditorArrivalModel& arrivalModel() const noexcept { return *arrival_; }
    StageEditorSettingsModel& settingsModel() const noexcept { return *settings_; }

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
    const std::optional<Handle>& grabbed() const noexcept { return grabbed_; }
    const std::optional<Coordinate>& dragCoord() const noexcept { return dragCoord_; }
    const QString& nameDraft() const noexcept { return nameDraft_; }
    const QString& notesDraft() const noexcept { return notesDraft_; }
    void setNotesDraft(const QString& text);
    const std::string& routeDepartureName() const noexcept { return routeDepartureName_; }

    // ---- Derived values
    const Stage* currentStage() const;
    bool isLastStage() const;
    std::vector<Coordinate> windowCoordinates() const;
    /// The track's lines (`TrackGeometry::lines`) within the window, as ranges of `windowCoordinates()`.
    std::vector<std::pair<std::size_t, std::size_t>> windowLines() const;
    std::vector<Stage> windowStages() const;
    std::string title() const;
    std::optional<Date> plannedDate() const;
    std::vector<PlotPoint> profilePlotPoints() const;
    /// The chart's distances, the connectors' included.
    std::pair<double, double> chartDomain() const;
    bool hasStartHandle() const;
    bool hasEndHandle() const;
    /// The figures of the current stage with its connectors; zero without one.
    StageEditorMath::Figures figures() const;

    // ---- Actions
    /// Stores the name, the trimmed notes (none when blank) and every stage.
    void commitEdits();
    /// One change of a drag on the chart, as chart values in kilometres (none:
    /// the position has no value).
    void dragHandle(std::optional<double> startKm, std::optional<double> currentKm);
    /// The end dragged with an off-track arrival routes the arrival again from the new end.
    void endHandleDrag();

    /// Store attempts that ended (for tests).
    int storesFinished() const noexcept { return storesFinished_; }

signals:
    void loadingChanged();
    /// Ranges, connectors, notes or names of the stages; the shown range.
    void stagesChanged();
    void dragChanged();
    void notesDraftChanged();
    void storeFinished();

private:
    // The arrival's connectors land in the stages held here, found by identifier.
    friend class StageEditorArrivalModel;

    QCoro::Task<> load();
    void storeStages();
    Stage* stageById(const Uuid& id);

    AppServices& hub_;
    ActivitySummary route_;
    Uuid stageId_;
    std::shared_ptr<ItemSession> session_;
    std::shared_ptr<ColumnWriter> writer_;

    std::shared_ptr<const Track> fullPoints_;
    std::shared_ptr<const TrackGeometry> geometry_;
    std::vector<double> dists_;
    std::vector<Stage> allStages_;
    std::int64_t stageIndex_ = -1;
    std::int64_t w0_ = 0;
    std::int64_t w1_ = 0;
    std::optional<Handle> grabbed_;
    std::optional<Coordinate> dragCoord_;
    QString nameDraft_;
    QString notesDraft_;
    bool isLoading_ = true;
    std::string routeDepartureName_;
    bool trackLoaded_ = false;
    int loadsFinished_ = 0;
    int storesFinished_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Last, so that they go first: they read the stages above.
    std::unique_ptr<StageEditorSettingsModel> settings_;
    std::unique_ptr<StageEditorArrivalModel> arrival_;
};

} // namespace corvel
