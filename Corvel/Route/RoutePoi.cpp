/*
 * Stateless helpers that read and write through the screen's section models: stored points of
 * interest come from the stages model, edited waypoints from the route editing model. A change to
 * a stored point edits a copy of the whole list and hands that list back. Stage lookups pass the
 * current stages and waypoints to `StageLookups` on each call, so no result is kept here.
 * `focusWaypoint` ties these together: it marks the waypoint, then looks for a stage to hand to
 * `selectStage`.
 */
#include "Corvel/Route/RoutePoi.h"

#include <algorithm>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMath.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Track/StageLookups.h"

namespace corvel::RoutePoi {

std::string extraWaypointName(const RouteDetailModel& screen, const Uuid& id)
{
    for (const RouteWaypoint& w : screen.stagesModel().extraWaypoints())
        if (w.id == id)
            return w.name.value_or("");
    return {};
}

void setExtraWaypointName(RouteDetailModel& screen, const Uuid& id, const std::string& text)
{
    auto waypoints = screen.stagesModel().extraWaypoints();
    // Only the first point with this id is renamed, and an unknown id returns before the list is
    // set again.
    const auto found = std::find_if(waypoints.begin(), waypoints.end(), [&](const auto& w) { return w.id == id; });
    if (found == waypoints.end())
        return;
    // Trimming serves the test alone: " \t" resets the name, while " Col " is stored with its
    // spaces.
    if (RouteMath::trimSpacesAndTabs(text).empty())
        found->name.reset();
    else
        found->name = text;
    screen.stagesModel().setExtraWaypoints(std::move(waypoints));
}

void deleteExtraWaypoint(RouteDetailModel& screen, const Uuid& id)
{
    auto waypoints = screen.stagesModel().extraWaypoints();
    std::erase_if(waypoints, [&](const RouteWaypoint& w) { return w.id == id; });
    screen.stagesModel().setExtraWaypoints(std::move(waypoints));
    // A selection of another point is left as it was.
    if (screen.selectedPoiId() == id)
        screen.setSelectedPoiId(std::nullopt);
    screen.stagesModel().persistStages();
}

std::string waypointName(RouteDetailModel& screen, const Uuid& id) { return screen.routeModel().waypointName(id); }

void setWaypointName(RouteDetailModel& screen, const Uuid& id, const std::string& text)
{
    screen.routeModel().renameWaypoint(text, id);
}

std::optional<Uuid> stageEndedBy(RouteDetailModel& screen, const Uuid& id)
{
    return StageLookups::stageEndedBy(screen.stagesModel().stages(), screen.routeModel().waypoints(), id);
}

std::optional<Uuid> stageIdContainingWaypoint(RouteDetailModel& screen, const Uuid& id)
{
    return StageLookups::stageContainingWaypoint(screen.stagesModel().stages(), screen.routeModel().waypoints(), id);
}

void selectStage(AppNavigationModel& navigation, const std::optional<Uuid>& stageId)
{
    if (!stageId)
        return;
    navigation.setSelectedStageId(stageId);
    navigation.setShowStageInspector(true);
}

void focusWaypoint(RouteDetailModel& screen, const Uuid& id)
{
    screen.routeModel().setSelectedWaypointId(id);
    screen.setHighlightedWaypointId(id);
    // The stage that ends here wins, and the return keeps the lookup below from replacing it with
    // the containing stage.
    if (const auto ended = stageEndedBy(screen, id)) {
        selectStage(screen.navigation(), ended);
        return;
    }
    if (screen.navigation().selectedStageId())
        if (const auto holding = stageIdContainingWaypoint(screen, id))
            selectStage(screen.navigation(), holding);
}

Coordinate snappedCoordinate(const RouteDetailModel& screen, double latitude, double longitude)
{
    return StageLookups::snappedCoordinate(screen.points(), latitude, longitude);
}

} // namespace corvel::RoutePoi
