#pragma once
// The rules of the route screen's map, without Qt: the transient stages that
// colour an editable route while it is edited, the markers of a locked route
// (points of interest and stage ends), which markers show under the layer
// toggles, what each tool makes of a click, the cut and the move of a stage
// boundary on the stored track, the enabling of the editing bar and the texts
// of its states and of the routing overlay. Pure; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/WaypointMarker.h"

namespace corvel {
enum class ParcoursTool;
}

namespace corvel::RouteMapRules {

/// A locked route with more points than this and no stored waypoints cannot be made editable.
inline constexpr std::size_t densityLimit = 1500;
/// The map's height bounds, in points.
inline constexpr double editableMapHeightMin = 200;
inline constexpr double editableMapHeightMax = 900;
inline constexpr double lockedMapHeightMin = 140;
inline constexpr double lockedMapHeightMax = 700;
/// The side of the region the map shows around a resolved place, in metres.
inline constexpr double searchRegionMetres = 4000;
/// The search popover lists at most this many suggestions.
inline constexpr std::size_t suggestionLimit = 8;

double clampMapHeight(double height, bool editable);

/// Positions of the waypoints in the joined route line: p(0) = 0,
/// p(k+1) = p(k) + max(1, c(k) − 1), a leg without a path counting 1.
std::vector<std::int64_t> waypointPositions(std::size_t waypointCount, const RouteLegs& legs);

/// The stages that colour an editable route: cut at the first waypoint, every
/// interior stage stop and the last waypoint. Never stored; their identifiers
/// are new at every call, so nothing may be keyed on them.
std::vector<Stage> liveStages(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs, const Uuid& routeId,
                              Date now = corvel::now());

/// Markers of a locked route's points of interest, labelled P1, P2, … among them.
std::vector<WaypointMarker> poiMarkers(std::span<const RouteWaypoint> extraWaypoints);
/// One marker per stage but the last, at its end point clamped to the track.
std::vector<WaypointMarker> stageStopMarkers(std::span<const Stage> stages, const Track& points);

struct LayerToggles {
    bool showStages = true;
    bool showPOI = true;
    bool showShaping = false;
};
bool isMarkerVisible(const WaypointMarker& marker, const LayerToggles& toggles);
/// The visible markers, the one named by `highlighted` drawn selected.
std::vector<WaypointMarker> shownMarkers(std::vector<WaypointMarker> markers, const LayerToggles& toggles,
                                         const std::optional<Uuid>& highlighted);

/// The symbol the map shows as its placement pointer; none for `select`.
std::optional<std::string> crosshairSymbol(ParcoursTool tool);
/// The role a click adds on an editable route; none for `select` (no click action).
std::optional<RouteWaypoint::Role> clickRole(ParcoursTool tool);
/// Whether the locked map has a click action with this tool.
bool lockedMapClicks(ParcoursTool tool);
/// The role of a place added from the search ("Ajouter ce point").
RouteWaypoint::Role searchRole(ParcoursTool tool);
/// The coordinate of the track point nearest to `c` (the first of equals); `c` itself without points.
Coordinate snappedCoordinate(const Track& points, Coordinate c);

/// The stage containing the point nearest to `c` strictly inside it cut in two
/// there, the first part keeping the stage's start (cover, start connector, date), the
/// second its end (stop, off-track arrival, end connector); none when the point is a
/// boundary, outside every stage, or there are no points.
std::optional<std::vector<Stage>> cutStageAt(const std::vector<Stage>& stages, const Track& points, Coordinate c,
                                             const Uuid& routeId, Date now = corvel::now());
/// The end of stage `stageId` moved to the point nearest to `c`, within
/// [start + 1, next end − 1]; none for the last stage, an unknown one or no points.
std::optional<std::vector<Stage>> moveStageEnd(const std::vector<Stage>& stages, const Track& points,
                                               const Uuid& stageId, Coordinate c);

/// Whether a locked route is too dense to become editable, and the lock button's help.
bool tooDenseForEditing(std::size_t pointCount, bool hasStoredWaypoints);
std::string makeEditableHelp(std::size_t pointCount, bool hasStoredWaypoints);

/// What the editing bar's controls may do now.
struct BarFacts {
    std::size_t waypointCount = 0;
    bool loopClosed = false;
    bool routing = false;
    bool saving = false;
    bool dirty = false;
    bool canUndo = false;
    bool canRedo = false;
};
enum class SaveState { saving, unsaved, saved };
struct BarEnabling {
    bool closeLoop = false;
    bool undo = false;
    bool redo = false;
    bool recalculate = false;
    bool frame = false;
    bool save = false;
    SaveState saveState = SaveState::saved;
    friend bool operator==(const BarEnabling&, const BarEnabling&) = default;
};
BarEnabling barEnabling(const BarFacts& facts);
/// "12 pt".
std::string waypointCountText(std::size_t count);

/// The tool's help under the locked bar.
std::string lockedToolHelp(ParcoursTool tool);

/// The routing overlay at the bottom of the editable map.
enum class RoutingOverlay { none, routing, saving, fallback };
RoutingOverlay routingOverlay(bool routing, bool saving, bool fellBack);
/// "Routage 2/5…"
std::string routingText(int done, int total);
/// The bar's value out of its total: done / total, a total below 1 counting as 1.
double routingFraction(int done, int total);

/// The region of `searchRegionMetres` on each side around a place, in map points.
MapRect searchRegion(Coordinate center);

} // namespace corvel::RouteMapRules
