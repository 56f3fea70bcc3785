/*
 * Derives the editing bar's state from the route's editor on demand and keeps no copy of it.
 * Signals of the editor, its undo stack and the screen are folded into one barChanged, after which
 * a view has to ask again. barEnabling() gathers the facts and leaves the decision to
 * RouteMapRules, while the actions are forwarded to the editor or the screen.
 */
#include "Corvel/Route/RouteMapBarModel.h"

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel {

namespace PK = PreferenceKeys;

RouteMapBarModel::RouteMapBarModel(RouteDetailModel& screen, QObject* parent) : QObject(parent), screen_(screen)
{
    auto& editor = routeModel();
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::isRoutingChanged,
                        &RouteEditingModel::isSavingChanged, &RouteEditingModel::dirtyChanged,
                        &RouteEditingModel::profileRawChanged})
        connect(&editor, signal, this, &RouteMapBarModel::barChanged);
    // The undo stack has its own signals: indexChanged follows each step pushed, undone or redone,
    // which can alter canUndo() and canRedo().
    connect(&editor.undoStack(), &QUndoStack::indexChanged, this, &RouteMapBarModel::barChanged);
    connect(&editor.undoStack(), &QUndoStack::cleanChanged, this, &RouteMapBarModel::barChanged);
    for (auto signal : {&RouteDetailModel::routeChanged, &RouteDetailModel::routeDataChanged,
                        &RouteDetailModel::toolChanged})
        connect(&screen_, signal, this, &RouteMapBarModel::barChanged);
}

RouteEditingModel& RouteMapBarModel::routeModel() const noexcept { return screen_.routeModel(); }

bool RouteMapBarModel::isEditable() const { return screen_.route().isEditableRoute; }

RouteMapRules::BarEnabling RouteMapBarModel::barEnabling() const
{
    auto& m = routeModel();
    auto& stack = m.undoStack();
    RouteMapRules::BarFacts f;
    f.waypointCount = m.waypoints().size();
    f.loopClosed = m.isLoopClosed();
    f.routing = m.isRouting();
    f.saving = m.isSaving();
    f.dirty = m.dirty();
    f.canUndo = stack.canUndo();
    f.canRedo = stack.canRedo();
    return RouteMapRules::barEnabling(f);
}

// Passes the same two facts as makeEditableHelp(), so the control and its explanation agree.
bool RouteMapBarModel::makeEditableEnabled() const
{
    return !RouteMapRules::tooDenseForEditing(screen_.points().size(), screen_.stagesModel().hasStoredWaypoints());
}

std::string RouteMapBarModel::makeEditableHelp() const
{
    return RouteMapRules::makeEditableHelp(screen_.points().size(), screen_.stagesModel().hasStoredWaypoints());
}

void RouteMapBarModel::requestLockChange() { screen_.commandsModel().setShowEditableRouteDialog(true); }

// The editor gets the profile before its legs are invalidated, so legs routed afterwards use the
// new one.
void RouteMapBarModel::chooseProfile(const QString& raw)
{
    routeModel().setProfileRaw(raw);
    screen_.hub().defaults().set(PK::routeProfile, raw.toStdString());
    routeModel().invalidateAllLegs();
}

void RouteMapBarModel::performRouteCommand(RouteCommand command)
{
    auto& m = routeModel();
    switch (command) {
    case RouteCommand::closeLoop: m.closeLoop(); break;
    case RouteCommand::invalidateAllLegs: m.invalidateAllLegs(); break;
    }
    m.routeMissingLegs();
}

// Asks barEnabling() again at the time of the call: during routing or saving it does nothing, even
// if the stack holds a step.
void RouteMapBarModel::undo()
{
    if (barEnabling().undo)
        routeModel().undoStack().undo();
}

void RouteMapBarModel::redo()
{
    if (barEnabling().redo)
        routeModel().undoStack().redo();
}

void RouteMapBarModel::saveNow()
{
    // Two waypoints are the least that make a leg, the same minimum that enables the save control.
    if (routeModel().waypoints().size() < 2)
        return;
    routeModel().save(screen_.routeId(), [] {});
}

void RouteMapBarModel::fitRoute() { routeModel().fitMapToRoute(); }

} // namespace corvel
