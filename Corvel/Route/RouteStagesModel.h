#pragma once
// The stages of the route shown and its stored points of interest, which are
// written together: every change ends in `persistStages`, which hands the full
// list to the route's one stage writer (`routeStageWriter`). Also the stage
// actions' limits (add, recalculate) kept in the settings and the rename alert.
//
// Main thread; a section model of `RouteDetailModel`, over the route's
// session. The screen's load hands it what it read.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class RouteDetailModel;

class RouteStagesModel final : public QObject {
    Q_OBJECT
public:
    explicit RouteStagesModel(RouteDetailModel& screen);

    const std::vector<Stage>& stages() const noexcept { return stages_; }
    void persistStages();
    /// Shows stages that are not saved yet (a junction drag under way); the
    /// drag's end saves them with `persistStages`.
    void setStagesWithoutSaving(std::vector<Stage> stages);
    /// Stages shown but not saved yet: a drag moves them at every pointer
    /// step. The sections that are slow to rebuild (map, cards, lists) wait
    /// for `stagesSettled` instead of following each step.
    bool isDraggingStages() const noexcept { return draggingStages_; }
    /// Shows the stages and stores them.
    void applyStages(std::vector<Stage> stages);
    void dateStages(Date date);
    void clearStageDates();
    void removeStage(std::size_t index);
    void cutLastStage();
    void recalculateStages();
    /// The name of the stage at `index` as typed; nothing for a position that is gone.
    void setStageName(std::size_t index, const std::string& name);
    std::optional<Date> routeStartDate() const;
    /// The info cards: the route's stored length and climb (those of its row in
    /// the library) when it is one stage, the sums of the stages' figures when
    /// it has several, or none (0 km, no stage) while the map's editing holds
    /// fewer than two points that are not saved.
    std::vector<RouteMath::InfoCard> infoCards() const;

    /// The rename alert's state.
    const std::optional<Uuid>& renamingStageId() const noexcept { return renamingStageId_; }
    void beginRename(const Uuid& stageId);
    void cancelRename();
    void applyStageRename(const QString& text);

    // ---- The stored points of interest of a locked route
    const std::vector<RouteWaypoint>& extraWaypoints() const noexcept { return extraWaypoints_; }
    bool hasStoredWaypoints() const noexcept { return hasStoredWaypoints_; }
    /// The stored extra points as the screen shows them; `persistStages` stores them.
    void setExtraWaypoints(std::vector<RouteWaypoint> waypoints);
    /// Shows the points of interest and stores them with the stages.
    void applyExtraWaypoints(std::vector<RouteWaypoint> waypoints);

    // ---- The limits of the stage actions (shared by every route screen)
    std::string addKmRaw() const;
    std::string addGainRaw() const;
    void setAddFields(const std::string& km, const std::string& gain);
    std::string recalcKmRaw() const;
    std::string recalcGainRaw() const;
    void setRecalcFields(const std::string& km, const std::string& gain);

signals:
    void stagesChanged();
    /// The dragged stages were saved or replaced: `isDraggingStages` is false again.
    void stageDragEnded();
    /// The stages changed other than by a drag step, or a drag ended: what
    /// the sections that are slow to rebuild follow.
    void stagesSettled();
    /// The stage being renamed.
    void renameChanged();
    /// The points of interest of a locked route changed: loaded, edited on
    /// the map or through `setExtraWaypoints`.
    void extraWaypointsChanged();

private:
    friend class RouteDetailModel;
    void setStages(std::vector<Stage> stages);
    /// The points of interest of what was read; none when it could not be read.
    void adoptWaypoints(std::optional<std::vector<RouteWaypoint>> waypoints);
    /// Whether the stored points were read: a list not read is never sent.
    bool waypointsRead() const noexcept { return waypointsRead_; }
    /// `stagesChanged`, and `stagesSettled` unless a drag is under way.
    void announceStages();
    /// Whether a drag was under way (it has ended now).
    bool endStageDrag();
    void updateRouteDates(Date start, Date end);

    RouteDetailModel& screen_;
    std::vector<Stage> stages_;
    bool draggingStages_ = false;
    std::vector<RouteWaypoint> extraWaypoints_;
    bool hasStoredWaypoints_ = false;
    bool waypointsRead_ = false;
    std::optional<Uuid> renamingStageId_;
    /// The information cards' figures of each stage, kept by its range and
    /// connectors for one track: a dragged junction recomputes two stages.
    struct StageFigures {
        std::int64_t startIndex = 0;
        std::int64_t endIndex = 0;
        std::optional<std::vector<std::uint8_t>> startConnector;
        std::optional<std::vector<std::uint8_t>> endConnector;
        double km = 0;
        double gain = 0;
    };
    mutable std::vector<StageFigures> stageFigures_;
    mutable std::shared_ptr<const Track> figuresTrack_;
};

} // namespace corvel
