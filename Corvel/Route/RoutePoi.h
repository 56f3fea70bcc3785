#pragma once
// The small operations of the route screen that its map, its outline and its
// waypoint list share: naming and deleting the stored points of interest of a
// locked route, the name accessors of an edited waypoint, the stage a clicked
// waypoint ends or lies in, selecting a stage, focusing a waypoint, and
// snapping a coordinate to the track. Main thread; over the screen's model.

#include <optional>
#include <string>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

class AppNavigationModel;
class RouteDetailModel;

namespace RoutePoi {

/// The name of the stored point `id`; "" when there is none or it has no name.
std::string extraWaypointName(const RouteDetailModel& screen, const Uuid& id);
/// A text of spaces and tabs only clears the name; any other is kept as typed.
/// Shown at once, stored by the next `persistStages`.
void setExtraWaypointName(RouteDetailModel& screen, const Uuid& id, const std::string& text);
/// Removes every stored point `id`, clears the map's selection of it and stores the rest.
void deleteExtraWaypoint(RouteDetailModel& screen, const Uuid& id);

/// The edited waypoint's name ("" without one) and its renaming (autosaved by the editing model).
std::string waypointName(RouteDetailModel& screen, const Uuid& id);
void setWaypointName(RouteDetailModel& screen, const Uuid& id, const std::string& text);

/// The stored stage that ends at the edited waypoint `id` (the arrival ends the arrival's stage).
std::optional<Uuid> stageEndedBy(RouteDetailModel& screen, const Uuid& id);
/// The stored stage that holds the edited waypoint `id`.
std::optional<Uuid> stageIdContainingWaypoint(RouteDetailModel& screen, const Uuid& id);

/// Selects the stage and opens the stage inspector; nothing without an id.
void selectStage(AppNavigationModel& navigation, const std::optional<Uuid>& stageId);

/// A click on a waypoint's row or marker: selects and highlights it; selects
/// the stage it ends, or, while a stage is selected, the stage it lies in.
void focusWaypoint(RouteDetailModel& screen, const Uuid& id);

/// The nearest track point's coordinate; the coordinate itself without a track.
Coordinate snappedCoordinate(const RouteDetailModel& screen, double latitude, double longitude);

} // namespace RoutePoi
} // namespace corvel
