// The dirty state, the autosave 3 s after the last change, the save through
// the hub (legs routed and points named first) and the save on leaving.
#include "Corvel/RouteEditing/RouteEditingModel.h"

#include <utility>

#include "Corvel/Services/AppServices.h"

namespace corvel {

void RouteEditingModel::cancelAutoSave()
{
    // A wait already running is not stopped; it finds another generation when it wakes and does
    // nothing.
    ++autoSaveGeneration_;
    autoSavePending_ = false;
}

void RouteEditingModel::scheduleAutoSave()
{
    cancelAutoSave();
    autoSavePending_ = true;
    runAutoSave(weak_from_this(), autoSaveGeneration_, environment_.pause);
}

// Holds only a weak pointer while waiting, so a pending autosave does not keep a closed model
// alive. With changes at 0 s and 2 s, the first wait wakes at 3 s with an old generation and
// returns; the second saves at 5 s.
QCoro::Task<> RouteEditingModel::runAutoSave(std::weak_ptr<RouteEditingModel> model, std::uint64_t generation,
                                             Pause pause)
{
    auto waiting = pause(autoSaveDelay);
    co_await std::move(waiting);
    const auto self = model.lock();
    if (!self || self->autoSaveGeneration_ != generation)
        co_return;
    self->autoSavePending_ = false;
    if (!self->dirty_ || self->state_.waypoints.size() < 2 || !self->activityId_)
        co_return;
    if (self->busy()) {
        // Starts a whole new delay instead of dropping the save.
        self->scheduleAutoSave();
        co_return;
    }
    self->save(*self->activityId_);
}

void RouteEditingModel::save(Uuid id, std::function<void()> completion)
{
    if (state_.waypoints.size() < 2 || busy())
        return;
    setActivityId(id);
    cancelAutoSave();
    // Lowered before the save starts, so that an edit made while it runs raises it again and is
    // not mistaken for saved.
    setDirty(false);
    setIsSaving(true);
    runSave(shared_from_this(), id, std::move(completion));
}

QCoro::Task<> RouteEditingModel::runSave(std::shared_ptr<RouteEditingModel> self, Uuid id,
                                         std::function<void()> completion)
{
    if (std::any_of(self->state_.segments.begin(), self->state_.segments.end(),
                    [](const RouteLeg& leg) { return !leg; })) {
        self->setIsRouting(true);
        auto routing = self->routePendingLegs();
        co_await std::move(routing);
        self->setIsRouting(false);
    }
    auto naming = self->nameUnnamedWaypoints();
    co_await std::move(naming);

    // Reads the waypoints and the line only now, so what is stored includes the legs and names
    // just filled in and any edit made during those waits.
    auto storing = self->hub_.trackEdits().rerouteRoute(id, self->state_.waypoints, self->routeCoordinates());
    const bool stored = co_await std::move(storing);
    self->setIsSaving(false);
    if (stored) {
        self->setErrorText(QString());
        // Called only after a successful store; a failed or refused save never reaches it.
        if (completion)
            completion();
    } else {
        // Not saved: the edit stays pending, so leaving or the next change saves it.
        self->setDirty(true);
        const QString reason = self->hub_.importError();
        self->setErrorText(reason.isEmpty() ? QStringLiteral("Échec de l'enregistrement du parcours.") : reason);
    }
    // Both need the saving flag lowered above, as they do nothing while busy.
    self->addQueuedWaypoints();
    self->saveIfAskedWhileBusy();
}

void RouteEditingModel::flushPendingSave()
{
    if (!dirty_ || state_.waypoints.size() < 2 || !activityId_)
        return;
    cancelAutoSave();
    if (busy()) {
        // Refused now, so the running pass or save saves it when it ends.
        saveWhenIdle_ = true;
        return;
    }
    save(*activityId_);
}

void RouteEditingModel::saveIfAskedWhileBusy()
{
    // While still busy the request stays set, for the next pass or save to honour.
    if (!saveWhenIdle_ || busy())
        return;
    // Cleared before saving, so that the end of that save does not start another one. The
    // conditions are then tested again, because the route may have changed or been saved since the
    // request.
    saveWhenIdle_ = false;
    if (dirty_ && state_.waypoints.size() >= 2 && activityId_)
        save(*activityId_);
}

} // namespace corvel
