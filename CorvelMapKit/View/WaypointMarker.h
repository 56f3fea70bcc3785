#pragma once
// Route waypoints as a screen hands them to the map, and the annotations the map
// keeps for them. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

struct WaypointMarker {
    Uuid id;
    Coordinate coordinate;
    std::int64_t index = 0;                 ///< position in the route's list; −1 for a preview
    RouteWaypoint::Role role = RouteWaypoint::Role::shaping;
    std::optional<std::string> name;        ///< the annotation's title
    std::optional<std::string> label;       ///< short text on the marker
    bool isPreview = false;
    bool isSelected = false;
    bool isArrival = false;
    bool isDeparture = false;
    std::optional<int> stageIndex;          ///< stage number from 1

    friend bool operator==(const WaypointMarker&, const WaypointMarker&) = default;
};

/// What the map shows for one marker: its fixed fields, the three it changes in
/// place (label, selection, stage number), and the coordinate a drag moves.
struct WaypointAnnotation {
    Uuid waypointId;
    std::int64_t index = 0;
    RouteWaypoint::Role role = RouteWaypoint::Role::shaping;
    std::optional<std::string> label;
    bool isPreview = false;
    bool isSelected = false;
    bool isArrival = false;
    bool isDeparture = false;
    std::optional<int> stageIndex;
    Coordinate coordinate;
    std::optional<std::string> title;

    static WaypointAnnotation of(const WaypointMarker& m)
    {
        return {m.id, m.index, m.role, m.label, m.isPreview, m.isSelected, m.isArrival, m.isDeparture,
                m.stageIndex, m.coordinate, m.name};
    }
    friend bool operator==(const WaypointAnnotation&, const WaypointAnnotation&) = default;
};

} // namespace corvel
