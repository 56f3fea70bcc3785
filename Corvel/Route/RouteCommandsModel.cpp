/*
 * Turns the window's reverse, split and duplicate requests into edits of the route through the
 * hub. When the route has stages, reverse and split first raise a confirmation flag and wait for
 * the matching confirm call; without stages, reverse starts at once and split opens its sheet.
 */
#include "Corvel/Route/RouteCommandsModel.h"

#include <QPointer>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

RouteCommandsModel::RouteCommandsModel(RouteDetailModel& screen) : screen_(screen) {}

void RouteCommandsModel::setShowEditableRouteDialog(bool shown)
{
    if (setIfChanged(showEditableRouteDialog_, shown))
        emit alertsChanged();
}

void RouteCommandsModel::reverseRequested()
{
    if (!screen_.stagesModel().stages().empty()) {
        showReverseConfirm_ = true;
        emit alertsChanged();
        return;
    }
    // The task is not awaited: QCoro runs it at once up to its first suspension, and it then
    // finishes on its own.
    startReverse();
}

void RouteCommandsModel::confirmReverse(bool confirmed)
{
    showReverseConfirm_ = false;
    emit alertsChanged();
    if (confirmed)
        startReverse();
}

QCoro::Task<> RouteCommandsModel::startReverse()
{
    co_await screen_.hub().trackEdits().reverseRoute(screen_.routeId());
}

void RouteCommandsModel::splitRequested()
{
    if (!screen_.stagesModel().stages().empty())
        showSplitConfirm_ = true;
    else
        showSplitSheet_ = true;
    emit alertsChanged();
}

void RouteCommandsModel::confirmSplit(bool confirmed)
{
    showSplitConfirm_ = false;
    if (confirmed)
        showSplitSheet_ = true;
    emit alertsChanged();
}

void RouteCommandsModel::closeSplitSheet()
{
    if (setIfChanged(showSplitSheet_, false))
        emit alertsChanged();
}

QCoro::Task<bool> RouteCommandsModel::split(std::int64_t index)
{
    QPointer<RouteCommandsModel> alive(this);
    const bool done = co_await screen_.hub().trackEdits().splitActivity(screen_.route(), index);
    // If the model is destroyed during the await, the pointer is null here; a split that fails
    // leaves the sheet open.
    if (alive && done)
        closeSplitSheet();
    co_return done;
}

void RouteCommandsModel::duplicateRequested()
{
    startDuplicate();
}

QCoro::Task<> RouteCommandsModel::startDuplicate()
{
    co_await screen_.hub().trackEdits().duplicateRoute(screen_.route());
}

} // namespace corvel
