#pragma once
// The route editor's commands as pure functions over its state (waypoints in
// route order, one leg per pair of consecutive waypoints, the selection). Each
// gives the new state and the name of its undo step (none for the commands
// that register none), or nothing when the command changes nothing: an
// unknown identifier, a route too short, an unchanged role. A leg whose ends
// change becomes unrouted; every other leg keeps its path.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "CorvelCore/Track/RouteWaypoint.h"

namespace corvel {

struct RouteEditState {
    std::vector<RouteWaypoint> waypoints;
    RouteLegs segments;
    std::optional<Uuid> selected;

    friend bool operator==(const RouteEditState&, const RouteEditState&) = default;
};

struct RouteEdit {
    RouteEditState state;
    std::optional<std::string> undoName; ///< none: no undo step
};

namespace RouteEdits {

inline constexpr const char* addName = "Ajouter un point";
inline constexpr const char* moveName = "Déplacer un point";
inline constexpr const char* deleteName = "Supprimer un point";
inline constexpr const char* roleName = "Changer le rôle";
inline constexpr const char* departureName = "Définir le départ";
inline constexpr const char* arrivalName = "Définir l'arrivée";
inline constexpr const char* reorderName = "Réordonner";
inline constexpr const char* closeLoopName = "Fermer la boucle";

/// Beyond this move a waypoint loses its name.
inline constexpr double renameBeyondMetres = 400;

/// Whether two places count as the same for the end snap of a move.
using SamePlace = std::function<bool(Coordinate, Coordinate)>;

/// A shaping point between two waypoints goes onto the route's nearest point;
/// one before the departure or after the arrival, a poi and a stage stop keep
/// the clicked coordinate. A click farther than `reachMetres` (when given)
/// from the route and past an end (farther from the route than its nearest
/// point is from that end) is a new end there, where it was clicked; a click
/// beside a leg shapes that leg. The new waypoint is selected.
std::optional<RouteEdit> addWaypoint(const RouteEditState& state, RouteWaypoint::Role role,
                                     std::optional<std::string> name, Coordinate coordinate, Uuid newId,
                                     std::optional<double> reachMetres = std::nullopt);
/// How far from the route a click on the map still shapes it, in screen points.
inline constexpr double shapingReachPoints = 12;
/// An end dropped near the other end of a route of 3 or more lands exactly on it.
std::optional<RouteEdit> moveWaypoint(const RouteEditState& state, Uuid id, Coordinate coordinate,
                                      const SamePlace& isNear);
std::optional<RouteEdit> deleteWaypoint(const RouteEditState& state, Uuid id);
std::optional<RouteEdit> setRole(const RouteEditState& state, RouteWaypoint::Role role, Uuid id);
/// A text of only spaces and tabs removes the name; any other is kept as it is.
std::optional<RouteEdit> renameWaypoint(const RouteEditState& state, const std::string& name, Uuid id);
std::optional<RouteEdit> setDeparture(const RouteEditState& state, Uuid id);
std::optional<RouteEdit> setArrival(const RouteEditState& state, Uuid id);
/// The list-move rule: `destination` is a position before the move; the moved
/// waypoints keep their order and land before what stood there.
std::optional<RouteEdit> reorderWaypoints(const RouteEditState& state, const std::set<std::size_t>& sources,
                                          std::size_t destination);
std::optional<RouteEdit> closeLoop(const RouteEditState& state, Uuid newId);
/// Every leg unrouted.
RouteEdit invalidateAllLegs(const RouteEditState& state);

/// Both legs of the waypoint at `position` unrouted.
void invalidateLegsAround(RouteEditState& state, std::size_t position);

/// Nothing but spaces and tabs (or none).
bool isNameMissing(const std::optional<std::string>& name);

} // namespace RouteEdits

} // namespace corvel
