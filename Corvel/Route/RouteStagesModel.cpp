/*
 * Holds the stages and extra waypoints of the route on screen, changes them through the rules in
 * `RouteMath`, and sends both together to the stage writer. A change to be stored first updates
 * `stages_`, then signals it, then calls `persistStages`. During a junction drag `draggingStages_`
 * is set: the steps emit `stagesChanged` alone, and `stagesSettled` waits for `endStageDrag`.
 * Actions that set or clear dates also update the route's own start and end once the stages are
 * handed to the writer.
 */
#include "Corvel/Route/RouteStagesModel.h"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ActivityStats.h"

namespace corvel {

namespace PK = PreferenceKeys;

RouteStagesModel::RouteStagesModel(RouteDetailModel& screen) : screen_(screen) {}

void RouteStagesModel::setStages(std::vector<Stage> stages)
{
    stages_ = std::move(stages);
    emit stagesChanged();
    // `endStageDrag` emits `stagesSettled` itself when it ends a drag, so the signal goes out once
    // either way.
    if (!endStageDrag())
        emit stagesSettled();
}

void RouteStagesModel::setStagesWithoutSaving(std::vector<Stage> stages)
{
    stages_ = std::move(stages);
    draggingStages_ = true;
    emit stagesChanged();
}

void RouteStagesModel::announceStages()
{
    emit stagesChanged();
    if (!draggingStages_)
        emit stagesSettled();
}

bool RouteStagesModel::endStageDrag()
{
    // The flag drops before the signals, so a listener that asks `isDraggingStages` already gets
    // false.
    if (!std::exchange(draggingStages_, false))
        return false;
    emit stageDragEnded();
    emit stagesSettled();
    return true;
}

// No value means the read failed: `waypointsRead_` is false and `persistStages` leaves the stored
// list alone. An empty list counts as read. Stage stops count for `hasStoredWaypoints_` but are
// left out of the extras: two stops and one other point give true and one extra.
void RouteStagesModel::adoptWaypoints(std::optional<std::vector<RouteWaypoint>> waypoints)
{
    waypointsRead_ = waypoints.has_value();
    hasStoredWaypoints_ = waypoints && !waypoints->empty();
    extraWaypoints_.clear();
    for (const auto& w : waypoints.value_or(std::vector<RouteWaypoint>{}))
        if (w.role != RouteWaypoint::Role::stageStop)
            extraWaypoints_.push_back(w);
}

std::optional<Date> RouteStagesModel::routeStartDate() const
{
    return stages_.empty() ? std::nullopt : stages_.front().plannedDate;
}

std::vector<RouteMath::InfoCard> RouteStagesModel::infoCards() const
{
    // Every point undone or deleted: the map shows no route, and the store keeps
    // the last one it could save (a route needs two points), which the cards no
    // longer show.
    if (screen_.route().isEditableRoute) {
        RouteEditingModel& editing = screen_.routeModel();
        if (editing.dirty() && editing.waypoints().size() < 2)
            return RouteMath::infoCards({}, {}, routeStartDate());
    }
    // One stage is the route itself: its stored figures, as its row in the
    // list shows them and at the same moment, whatever the track's reload.
    if (stages_.size() <= 1 && !screen_.points().empty()) {
        const ActivitySummary& route = screen_.route();
        return RouteMath::infoCards({route.distance / 1000.0}, {route.elevationGain}, routeStartDate());
    }
    const auto& points = screen_.pointsShared();
    // The figures are cached for one track, recognised by its pointer. Holding the shared pointer
    // keeps that track alive, so a new track cannot reuse its address and pass for it.
    if (figuresTrack_ != points) {
        stageFigures_.clear();
        figuresTrack_ = points;
    }
    std::vector<double> km;
    std::vector<double> gain;
    std::vector<StageFigures> kept;
    for (const auto& stage : stages_) {
        // The range and both connectors decide whether a figure can be reused; a new name or date
        // does not force a new computation.
        const auto same = [&](const StageFigures& f) {
            return f.startIndex == stage.startIndex && f.endIndex == stage.endIndex
                && f.startConnector == stage.startConnectorData && f.endConnector == stage.endConnectorData;
        };
        auto it = std::find_if(stageFigures_.begin(), stageFigures_.end(), same);
        StageFigures figures;
        if (it != stageFigures_.end()) {
            figures = *it;
        } else {
            const auto stats = RouteMath::stageStats(stage, *points, screen_.partStarts());
            figures = {stage.startIndex, stage.endIndex, stage.startConnectorData, stage.endConnectorData,
                       stats.distance / 1000.0, stats.elevationGain};
        }
        km.push_back(figures.km);
        gain.push_back(figures.gain);
        kept.push_back(std::move(figures));
    }
    // Only the figures of the present stages are kept, so ranges passed through during a drag do
    // not pile up.
    stageFigures_ = std::move(kept);
    return RouteMath::infoCards(km, gain, stages_.empty() ? std::nullopt : stages_.front().plannedDate);
}

// ---- The limits of the stage actions

std::string RouteStagesModel::addKmRaw() const { return screen_.hub().defaults().value(PK::parcoursAddKm); }
std::string RouteStagesModel::addGainRaw() const { return screen_.hub().defaults().value(PK::parcoursAddGainMax); }
void RouteStagesModel::setAddFields(const std::string& km, const std::string& gain)
{
    screen_.hub().defaults().set(PK::parcoursAddKm, km);
    screen_.hub().defaults().set(PK::parcoursAddGainMax, gain);
}
std::string RouteStagesModel::recalcKmRaw() const { return screen_.hub().defaults().value(PK::parcoursRecalcKm); }
std::string RouteStagesModel::recalcGainRaw() const { return screen_.hub().defaults().value(PK::parcoursRecalcGain); }
void RouteStagesModel::setRecalcFields(const std::string& km, const std::string& gain)
{
    screen_.hub().defaults().set(PK::parcoursRecalcKm, km);
    screen_.hub().defaults().set(PK::parcoursRecalcGain, gain);
}

// ---- Writes

void RouteStagesModel::persistStages()
{
    // A drag that ends here settles the slow sections before the write; after `setStages` the call
    // finds no drag and does nothing.
    endStageDrag();
    // The stored order is the position in the list, so it is renumbered after an insertion or
    // removal: orders 0, 2, 3 become 0, 1, 2.
    for (std::size_t i = 0; i < stages_.size(); ++i)
        stages_[i].order = static_cast<std::int64_t>(i);
    StageWrite request;
    request.editableRoute = screen_.route().isEditableRoute;
    request.stages = stages_;
    request.points = screen_.pointsShared();
    // Waypoints that could not be read are left as stored.
    if (waypointsRead_)
        request.extraWaypoints = extraWaypoints_;
    if (!request.editableRoute) {
        QPointer<RouteStagesModel> self(this);
        // The answer may come after this model is gone, hence the guarded pointer. Without a
        // stored list the stages stay as they are.
        request.done = [self](std::optional<std::vector<Stage>> stored) {
            if (!self || !stored)
                return;
            // Each stage takes the stop waypoint the store gave the stage of the
            // same identifier, whatever was added or removed meanwhile.
            bool changed = false;
            for (auto& stage : self->stages_)
                for (const auto& s : *stored)
                    if (s.id == stage.id && s.stopWaypointId != stage.stopWaypointId) {
                        stage.stopWaypointId = s.stopWaypointId;
                        changed = true;
                    }
            // Announced but not persisted: the identifiers came from the store, and writing them
            // back would ask for another answer.
            if (changed)
                self->announceStages();
        };
    }
    screen_.stageWriter().write(stageRequest(screen_.routeId(), std::move(request)));
}

void RouteStagesModel::applyStages(std::vector<Stage> stages)
{
    setStages(std::move(stages));
    persistStages();
}

void RouteStagesModel::updateRouteDates(Date start, Date end)
{
    screen_.awaitEdit(screen_.hub().itemEdits().updateDates(screen_.routeId(), start, end));
}

void RouteStagesModel::dateStages(Date date)
{
    const auto calendar = ZonedCalendar::current();
    const Date start = RouteMath::startOfDay(date, calendar).value_or(date);
    setStages(RouteMath::dateStages(stages_, date, calendar));
    persistStages();
    // The route ends on its last stage's day, or on its start day when no last stage has a date.
    // Dating from 4 May with a last stage on 6 May gives a route from 4 to 6 May.
    const Date end = !stages_.empty() && stages_.back().plannedDate ? *stages_.back().plannedDate : start;
    updateRouteDates(start, end);
}

void RouteStagesModel::clearStageDates()
{
    for (auto& stage : stages_)
        stage.plannedDate.reset();
    announceStages();
    persistStages();
    const auto calendar = ZonedCalendar::current();
    // Without stage dates the route itself falls back to today as both start and end.
    const Date today = RouteMath::startOfDay(corvel::now(), calendar).value_or(corvel::now());
    updateRouteDates(today, today);
}

void RouteStagesModel::removeStage(std::size_t index)
{
    // The last remaining stage cannot be removed, and an index past the end is ignored.
    if (stages_.size() < 2 || index >= stages_.size())
        return;
    auto& navigation = screen_.navigation();
    // Compared before the merge, while `index` still refers to the stage being removed, so that
    // the selection does not keep its identifier.
    if (navigation.selectedStageId() == stages_[index].id)
        navigation.setSelectedStageId(std::nullopt);
    auto merged = RouteMath::removeStage(stages_, index);
    if (!merged)
        return;
    setStages(std::move(*merged));
    // The remaining stages are dated again from the first one's day. `dateStages` persists on its
    // own, so either branch writes once.
    if (const auto first = stages_.front().plannedDate)
        dateStages(*first);
    else
        persistStages();
}

void RouteStagesModel::cutLastStage()
{
    // No value means that no cut was made with these limits; nothing is then shown or written.
    auto cut = RouteMath::cutLastStage(stages_, screen_.dists(), screen_.cumGain(),
                                          RouteMath::distanceLimitMetres(addKmRaw()),
                                          RouteMath::climbLimitMetres(addGainRaw()), screen_.routeId());
    if (!cut)
        return;
    setStages(std::move(*cut));
    persistStages();
}

void RouteStagesModel::recalculateStages()
{
    auto stages = RouteMath::recalculateStages(screen_.points().size(), screen_.dists(), screen_.cumGain(),
                                                  RouteMath::distanceLimitMetres(recalcKmRaw()),
                                                  RouteMath::climbLimitMetres(recalcGainRaw()), screen_.routeId());
    if (!stages)
        return;
    // The rebuilt list replaces all the stages, so a selection made in the old one is dropped.
    screen_.navigation().setSelectedStageId(std::nullopt);
    // A dated route stays dated from the same day, as the list shows it.
    const auto firstDate = stages_.empty() ? std::nullopt : stages_.front().plannedDate;
    setStages(std::move(*stages));
    if (firstDate)
        dateStages(*firstDate);
    else
        persistStages();
}

void RouteStagesModel::setStageName(std::size_t index, const std::string& name)
{
    if (index >= stages_.size() || stages_[index].name == name)
        return;
    // Shown at once but not written here; the name reaches the store with the next
    // `persistStages`.
    stages_[index].name = name;
    announceStages();
}

// ---- The rename alert

void RouteStagesModel::beginRename(const Uuid& stageId)
{
    renamingStageId_ = stageId;
    emit renameChanged();
}

void RouteStagesModel::cancelRename()
{
    if (!renamingStageId_)
        return;
    renamingStageId_.reset();
    emit renameChanged();
}

void RouteStagesModel::applyStageRename(const QString& text)
{
    if (!renamingStageId_)
        return;
    const Uuid id = *renamingStageId_;
    const auto stage = std::find_if(stages_.begin(), stages_.end(), [&](const Stage& s) { return s.id == id; });
    // The stage may have been removed while the alert was open; the rename then just closes.
    if (stage == stages_.end()) {
        cancelRename();
        return;
    }
    stage->name = RouteMath::trimSpacesAndTabs(text.toStdString());
    // The rename is closed before the stages are announced, so listeners to `stagesChanged` no
    // longer see it under way.
    renamingStageId_.reset();
    emit renameChanged();
    announceStages();
    persistStages();
}

// ---- Points of interest

void RouteStagesModel::setExtraWaypoints(std::vector<RouteWaypoint> waypoints)
{
    // An equal list emits nothing, so a listener that hands back the same points does not start a
    // loop. `applyExtraWaypoints` has no such test and writes in any case.
    if (waypoints == extraWaypoints_)
        return;
    extraWaypoints_ = std::move(waypoints);
    emit extraWaypointsChanged();
}

void RouteStagesModel::applyExtraWaypoints(std::vector<RouteWaypoint> waypoints)
{
    extraWaypoints_ = std::move(waypoints);
    emit extraWaypointsChanged();
    persistStages();
}

} // namespace corvel
