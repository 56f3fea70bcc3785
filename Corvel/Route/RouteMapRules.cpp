/*
 * Holds the route map's decisions as free functions that keep no state between calls. They derive
 * stages from waypoints and legs, build and filter markers, translate tools into roles, cut or
 * shift stages along the track, and work out the state of the bar and the overlays. The map and
 * bar models collect the facts, call these functions and apply the results. Stages are ranges of
 * track indices whose neighbours share a border point. The functions that edit stages return a
 * whole new list, or nothing when the edit is impossible.
 */
#include "Corvel/Route/RouteMapRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "Corvel/Route/RouteDetailModel.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel::RouteMapRules {

double clampMapHeight(double height, bool editable)
{
    return editable ? std::clamp(height, editableMapHeightMin, editableMapHeightMax)
                    : std::clamp(height, lockedMapHeightMin, lockedMapHeightMax);
}

// Gives each waypoint's index in the joined line. A leg of c points advances by c - 1, which
// counts the junction of two legs once: legs of 5 and 3 points put three waypoints at 0, 4 and 6.
// A missing leg, or one of fewer than two points, still advances by 1, so the positions strictly
// increase.
std::vector<std::int64_t> waypointPositions(std::size_t waypointCount, const RouteLegs& legs)
{
    std::vector<std::int64_t> positions;
    positions.reserve(waypointCount);
    std::int64_t p = 0;
    for (std::size_t k = 0; k < waypointCount; ++k) {
        positions.push_back(p);
        const std::int64_t c = k < legs.size() && legs[k] ? static_cast<std::int64_t>(legs[k]->size()) : 0;
        p += std::max<std::int64_t>(1, c - 1);
    }
    return positions;
}

std::vector<Stage> liveStages(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs, const Uuid& routeId,
                              Date now)
{
    const std::size_t n = waypoints.size();
    if (n < 2)
        return {};
    const auto p = waypointPositions(n, legs);
    // The first and last waypoints bound the route whatever their role, and the stage stops
    // between them cut it. Departure, stop, shaping point, arrival give the cuts 0, 1, 3 and so
    // two stages.
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (waypoints[i].role == RouteWaypoint::Role::stageStop)
            cuts.push_back(i);
    cuts.push_back(n - 1);
    std::vector<Stage> stages;
    stages.reserve(cuts.size() - 1);
    for (std::size_t j = 1; j < cuts.size(); ++j) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = routeId;
        s.order = static_cast<std::int64_t>(j - 1);
        s.startIndex = p[cuts[j - 1]];
        s.endIndex = p[cuts[j]];
        s.createdAt = now;
        s.updatedAt = now;
        stages.push_back(std::move(s));
    }
    return stages;
}

std::vector<WaypointMarker> poiMarkers(std::span<const RouteWaypoint> extraWaypoints)
{
    std::vector<WaypointMarker> markers;
    int rank = 0;
    for (const RouteWaypoint& w : extraWaypoints) {
        if (w.role != RouteWaypoint::Role::poi)
            continue;
        WaypointMarker m;
        m.id = w.id;
        m.coordinate = {w.latitude, w.longitude};
        m.index = 0;
        m.role = RouteWaypoint::Role::poi;
        m.name = w.name;
        // The rank grows on points of interest alone, so the labels run P1, P2, P3 without gaps.
        m.label = "P" + std::to_string(++rank);
        markers.push_back(std::move(m));
    }
    return markers;
}

// N stages have N - 1 stops, since the last stage ends at the arrival. Each marker takes its
// stage's id, which RouteMapModel passes back to moveStageEnd() after a drag.
std::vector<WaypointMarker> stageStopMarkers(std::span<const Stage> stages, const Track& points)
{
    if (stages.size() < 2 || points.empty())
        return {};
    std::vector<WaypointMarker> markers;
    const auto last = static_cast<std::int64_t>(points.size()) - 1;
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
        // The clamp keeps an index beyond the track readable: with 100 points, an endIndex of 120
        // gives point 99.
        const TrackPoint& end = points[static_cast<std::size_t>(std::clamp<std::int64_t>(stages[i].endIndex, 0, last))];
        WaypointMarker m;
        m.id = stages[i].id;
        m.coordinate = {end.latitude, end.longitude};
        m.index = static_cast<std::int64_t>(i);
        m.role = RouteWaypoint::Role::stageStop;
        m.name = stages[i].name;
        markers.push_back(std::move(m));
    }
    return markers;
}

bool isMarkerVisible(const WaypointMarker& marker, const LayerToggles& toggles)
{
    // The order of the tests matters: the two ends show whatever the toggles say, and a marker
    // with a stageIndex follows the stages toggle even if its role is another.
    if (marker.isDeparture || marker.isArrival)
        return true;
    if (marker.stageIndex)
        return toggles.showStages;
    switch (marker.role) {
    case RouteWaypoint::Role::shaping: return toggles.showShaping;
    case RouteWaypoint::Role::poi: return toggles.showPOI;
    case RouteWaypoint::Role::stageStop: return toggles.showStages;
    }
    return true;
}

std::vector<WaypointMarker> shownMarkers(std::vector<WaypointMarker> markers, const LayerToggles& toggles,
                                         const std::optional<Uuid>& highlighted)
{
    // Hidden markers go first, so a highlight does not bring one back. A selection already set on
    // a marker is kept.
    std::erase_if(markers, [&](const WaypointMarker& m) { return !isMarkerVisible(m, toggles); });
    if (highlighted)
        for (WaypointMarker& m : markers)
            if (m.id == *highlighted)
                m.isSelected = true;
    return markers;
}

std::optional<std::string> crosshairSymbol(ParcoursTool tool)
{
    switch (tool) {
    case ParcoursTool::select: return std::nullopt;
    case ParcoursTool::poi: return "mappin";
    case ParcoursTool::stageStop: return "flag.fill";
    case ParcoursTool::route: return "point.topleft.down.to.point.bottomright.curvepath";
    }
    return std::nullopt;
}

// The select tool has no role, which is how mapClicked() and hasClickAction() know that a click
// adds nothing.
std::optional<RouteWaypoint::Role> clickRole(ParcoursTool tool)
{
    switch (tool) {
    case ParcoursTool::select: return std::nullopt;
    case ParcoursTool::poi: return RouteWaypoint::Role::poi;
    case ParcoursTool::stageStop: return RouteWaypoint::Role::stageStop;
    case ParcoursTool::route: return RouteWaypoint::Role::shaping;
    }
    return std::nullopt;
}

bool lockedMapClicks(ParcoursTool tool) { return tool == ParcoursTool::poi || tool == ParcoursTool::stageStop; }

// Unlike clickRole(), this gives a role for each tool: with the select tool, a found place becomes
// a point of interest.
RouteWaypoint::Role searchRole(ParcoursTool tool)
{
    switch (tool) {
    case ParcoursTool::stageStop: return RouteWaypoint::Role::stageStop;
    case ParcoursTool::route: return RouteWaypoint::Role::shaping;
    case ParcoursTool::select:
    case ParcoursTool::poi: return RouteWaypoint::Role::poi;
    }
    return RouteWaypoint::Role::poi;
}

Coordinate snappedCoordinate(const Track& points, Coordinate c)
{
    // An empty track has no point to index, so the coordinate is returned as it came.
    if (points.empty())
        return c;
    const TrackPoint& p = points[static_cast<std::size_t>(RouteWaypoint::snapToTrack(points, c.latitude, c.longitude))];
    return {p.latitude, p.longitude};
}

std::optional<std::vector<Stage>> cutStageAt(const std::vector<Stage>& stages, const Track& points, Coordinate c,
                                             const Uuid& routeId, Date now)
{
    if (points.empty())
        return std::nullopt;
    const std::int64_t t = RouteWaypoint::snapToTrack(points, c.latitude, c.longitude);
    // Both bounds are strict, so a cut on an existing border is refused and neither part is left
    // without length. With stages 0 to 40 and 40 to 100, a cut at 60 gives 0 to 40, 40 to 60 and
    // 60 to 100; a cut at 40 gives nothing.
    const auto inside = std::find_if(stages.begin(), stages.end(),
                                     [&](const Stage& s) { return s.startIndex < t && t < s.endIndex; });
    if (inside == stages.end())
        return std::nullopt;
    const auto make = [&](Uuid id, std::string name, std::optional<std::string> notes, std::int64_t start,
                          std::int64_t end) {
        Stage s;
        s.id = id;
        s.activityId = routeId;
        s.name = std::move(name);
        s.notes = std::move(notes);
        s.startIndex = start;
        s.endIndex = end;
        s.createdAt = now;
        s.updatedAt = now;
        return s;
    };
    std::vector<Stage> out;
    out.reserve(stages.size() + 1);
    for (auto it = stages.begin(); it != stages.end(); ++it) {
        if (it != inside) {
            out.push_back(*it);
            continue;
        }
        // The first part keeps what belongs to the stage's start (its cover,
        // its start connector, the day it sets off), the second what belongs
        // to its end (its stop, its off-track arrival and end connector).
        Stage first = make(it->id, it->name, it->notes, it->startIndex, t);
        first.coverImageData = it->coverImageData;
        first.startConnectorData = it->startConnectorData;
        first.plannedDate = it->plannedDate;
        // The second part starts unnamed under a new id. The first keeps the old id, so a
        // selection of that stage still finds it.
        Stage second = make(Uuid::random(), std::string(), std::nullopt, t, it->endIndex);
        second.stopWaypointId = it->stopWaypointId;
        second.endOffTrackLatitude = it->endOffTrackLatitude;
        second.endOffTrackLongitude = it->endOffTrackLongitude;
        second.endConnectorData = it->endConnectorData;
        out.push_back(std::move(first));
        out.push_back(std::move(second));
    }
    return out;
}

std::optional<std::vector<Stage>> moveStageEnd(const std::vector<Stage>& stages, const Track& points,
                                               const Uuid& stageId, Coordinate c)
{
    const auto found = std::find_if(stages.begin(), stages.end(), [&](const Stage& s) { return s.id == stageId; });
    // The last stage has no neighbour to share the moved border with, so its end stays where it
    // is.
    if (found == stages.end() || found + 1 == stages.end() || points.empty())
        return std::nullopt;
    const auto l = static_cast<std::size_t>(found - stages.begin());
    std::int64_t t = RouteWaypoint::snapToTrack(points, c.latitude, c.longitude);
    // Leaves each neighbour at least one step of track. With stages 0 to 40 and 40 to 100, a drop
    // at 0 is held at 1 and a drop at 100 at 99.
    t = std::max(t, stages[l].startIndex + 1);
    t = std::min(t, stages[l + 1].endIndex - 1);
    std::vector<Stage> out = stages;
    out[l].endIndex = t;
    out[l + 1].startIndex = t;
    return out;
}

bool tooDenseForEditing(std::size_t pointCount, bool hasStoredWaypoints)
{
    // A track of exactly densityLimit points still passes, and stored waypoints lift the limit
    // altogether.
    return pointCount > densityLimit && !hasStoredWaypoints;
}

std::string makeEditableHelp(std::size_t pointCount, bool hasStoredWaypoints)
{
    if (tooDenseForEditing(pointCount, hasStoredWaypoints))
        // No lighter editing is offered: nothing provides it.
        return fmt::format("Tracé trop dense ({} points) pour l'édition d'itinéraire. Les arrêts et POI restent "
                           "éditables.",
                           pointCount);
    return "Débloquer le re-tracé de l'itinéraire entre points de passage";
}

BarEnabling barEnabling(const BarFacts& f)
{
    // Routing or saving holds back closing the loop, undo, redo and recalculation. Framing only
    // moves the map, so one waypoint is enough for it at any time.
    const bool busy = f.routing || f.saving;
    BarEnabling e;
    e.closeLoop = f.waypointCount >= 2 && !f.loopClosed && !busy;
    e.undo = f.canUndo && !busy;
    e.redo = f.canRedo && !busy;
    e.recalculate = !busy && f.waypointCount >= 2;
    e.frame = f.waypointCount > 0;
    e.save = f.waypointCount >= 2;
    e.saveState = f.saving ? SaveState::saving : f.dirty ? SaveState::unsaved : SaveState::saved;
    return e;
}

std::string waypointCountText(std::size_t count) { return fmt::format("{} pt", count); }

std::string lockedToolHelp(ParcoursTool tool)
{
    switch (tool) {
    case ParcoursTool::select: return "Cliquez un point pour le sélectionner, glissez pour le déplacer.";
    case ParcoursTool::poi: return "Cliquez sur la trace pour poser un point d'intérêt (lieu nommé).";
    case ParcoursTool::stageStop: return "Cliquez sur la trace pour poser un arrêt et couper une étape.";
    case ParcoursTool::route: return "Cliquez pour ajouter un point de tracé (force le passage de l'itinéraire).";
    }
    return {};
}

// The first match wins, so the fallback notice waits until routing and saving are over.
RoutingOverlay routingOverlay(bool routing, bool saving, bool fellBack)
{
    if (routing)
        return RoutingOverlay::routing;
    if (saving)
        return RoutingOverlay::saving;
    if (fellBack)
        return RoutingOverlay::fallback;
    return RoutingOverlay::none;
}

std::string routingText(int done, int total) { return fmt::format("Routage {}/{}…", done, total); }

double routingFraction(int done, int total)
{
    // A total below 1 is replaced by 1, so 0 of 0 gives 0 without a division by zero. 3 of 4 gives
    // 0.75, and 5 of 4 is held at 1.
    const double t = total < 1 ? 1.0 : static_cast<double>(total);
    return std::clamp(static_cast<double>(done) / t, 0.0, 1.0);
}

MapRect searchRegion(Coordinate center)
{
    constexpr double metresPerDegree = 111'320.0;
    const double halfLat = searchRegionMetres / 2 / metresPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the cosine is
    // 0.5, so halfLon is twice halfLat. The floor keeps the divisor above zero at the poles.
    const double cosine = std::max(1e-6, std::cos(center.latitude * std::numbers::pi / 180));
    const double halfLon = searchRegionMetres / 2 / (metresPerDegree * cosine);
    const QPointF a = WebMercator::mapPoint({center.latitude + halfLat, center.longitude - halfLon});
    const QPointF b = WebMercator::mapPoint({center.latitude - halfLat, center.longitude + halfLon});
    // The two points are opposite corners; the minimum and the absolute differences give a proper
    // rectangle whichever way the projected axes run.
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

} // namespace corvel::RouteMapRules
