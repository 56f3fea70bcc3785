/*
 * Each edit copies the given state, changes the copy and returns it with a name for the edit, or
 * returns nothing when there is nothing to do; the caller's state stays as it was. The rule shared
 * by all of them is that leg i joins waypoints i and i + 1, so n waypoints have n - 1 legs. An
 * edit empties the legs it makes stale and keeps the rest where it can. When the two lists are
 * already out of step, the edits that add or remove a waypoint replace all legs with empty ones.
 */
#include "CorvelCore/Routing/RouteEdits.h"

#include <algorithm>
#include <iterator>

#include "CorvelCore/Routing/GeodesicDistance.h"

namespace corvel::RouteEdits {

namespace {

using Role = RouteWaypoint::Role;
using RouteGeometry::coordinateOf;

std::optional<std::size_t> positionOf(const RouteEditState& state, Uuid id)
{
    const auto it = std::find_if(state.waypoints.begin(), state.waypoints.end(),
                                 [&](const RouteWaypoint& w) { return w.id == id; });
    if (it == state.waypoints.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - state.waypoints.begin());
}

// The test for fewer than two waypoints keeps 0 - 1 from wrapping to a huge unsigned size.
RouteLegs unrouted(std::size_t waypoints) { return RouteLegs(waypoints < 2 ? 0 : waypoints - 1); }

std::ptrdiff_t at(std::size_t i) { return static_cast<std::ptrdiff_t>(i); }

} // namespace

bool isNameMissing(const std::optional<std::string>& name)
{
    // Only spaces and tabs count as blank; a name holding just a line break is kept as a name.
    return !name || name->find_first_not_of(" \t") == std::string::npos;
}

void invalidateLegsAround(RouteEditState& state, std::size_t position)
{
    // The waypoint at position ends leg position - 1 and starts leg position. Both bounds are
    // tested, so the first and last waypoint, or a leg list that is too short, need no special
    // care from the caller.
    if (position > 0 && position - 1 < state.segments.size())
        state.segments[position - 1].reset();
    if (position < state.segments.size())
        state.segments[position].reset();
}

std::optional<RouteEdit> addWaypoint(const RouteEditState& state, Role role, std::optional<std::string> name,
                                     Coordinate coordinate, Uuid newId, std::optional<double> reachMetres)
{
    RouteEdit edit{state, addName};
    RouteEditState& s = edit.state;
    // Without an insertion point on the line the waypoint is appended at the end, with its
    // coordinate untouched.
    std::size_t position = s.waypoints.size();
    if (const auto insertion = RouteGeometry::insertionPoint(s.waypoints, s.segments, coordinate)) {
        position = insertion->position;
        // Far beside the line and past an end (farther from the line than its
        // foot is from that end), a click means "go on to there"; beside a
        // leg, however far, it shapes that leg.
        const double off = geodesicDistance(insertion->coordinate, coordinate);
        // With a reach of 500 m, take a click 2000 m off the line whose foot lies 300 m from the
        // arrival: 300 < 2000, so it becomes the new arrival. If the foot lies 5000 m from both
        // ends, neither test holds and the click stays within its leg. Without reachMetres this
        // step is left out.
        if (reachMetres && off > *reachMetres && position != 0 && position != s.waypoints.size()) {
            const Coordinate start = coordinateOf(s.waypoints.front());
            const Coordinate end = coordinateOf(s.waypoints.back());
            const bool pastStart = geodesicDistance(insertion->coordinate, start) < off;
            const bool pastEnd = geodesicDistance(insertion->coordinate, end) < off;
            // On a short route both tests can hold, and the end nearer to the click wins. A tie
            // goes to the arrival, as when both ends share one coordinate.
            if (pastStart && pastEnd)
                position = geodesicDistance(coordinate, start) < geodesicDistance(coordinate, end) ? 0
                                                                                                  : s.waypoints.size();
            else if (pastStart)
                position = 0;
            else if (pastEnd)
                position = s.waypoints.size();
        }
        // Beyond either end the click extends the route: snapping it onto the
        // end would only add a copy of that end.
        const bool extends = position == 0 || position == s.waypoints.size();
        // Only a shaping point is pulled onto the line; a waypoint of another role stays exactly
        // where it was placed.
        if (role == Role::shaping && !extends)
            coordinate = insertion->coordinate;
    }
    // Taken before the insertion, because the check on the legs below compares them with the old
    // number of waypoints.
    const std::size_t before = s.waypoints.size();
    s.waypoints.insert(s.waypoints.begin() + at(position),
                       RouteWaypoint{newId, coordinate.latitude, coordinate.longitude, std::move(name), role});
    const std::size_t count = s.waypoints.size();
    if (count <= 2 || s.segments.size() + 1 != before) {
        s.segments = unrouted(count);
    } else if (position == 0) {
        s.segments.insert(s.segments.begin(), RouteLeg{});
    } else if (position == count - 1) {
        s.segments.emplace_back();
    } else {
        // The new waypoint splits leg position - 1 in two, and both halves need routing. With legs
        // A, B and an insertion at 1, the result is empty, empty, B: B still joins the same two
        // waypoints.
        s.segments[position - 1].reset();
        s.segments.insert(s.segments.begin() + at(position), RouteLeg{});
    }
    s.selected = newId;
    return edit;
}

std::optional<RouteEdit> moveWaypoint(const RouteEditState& state, Uuid id, Coordinate coordinate,
                                      const SamePlace& isNear)
{
    const auto position = positionOf(state, id);
    if (!position)
        return std::nullopt;
    RouteEdit edit{state, moveName};
    RouteEditState& s = edit.state;
    const std::size_t n = s.waypoints.size();
    // An end dropped near the other end takes its exact coordinate, which closes the loop. With
    // only two waypoints this would shrink the route to a single point, hence the minimum of
    // three. An empty isNear turns the snapping off.
    if (n >= 3 && (*position == 0 || *position == n - 1)) {
        const RouteWaypoint& other = *position == 0 ? s.waypoints.back() : s.waypoints.front();
        if (isNear && isNear(coordinate, coordinateOf(other)))
            coordinate = coordinateOf(other);
    }
    RouteWaypoint& w = s.waypoints[*position];
    // Measured after the snapping and before the overwrite: it must see the final target, and
    // after the overwrite it would be zero.
    const double moved = geodesicDistance(coordinateOf(w), coordinate);
    w.latitude = coordinate.latitude;
    w.longitude = coordinate.longitude;
    // A name describes the old place, so it goes once the move exceeds the threshold; a smaller
    // correction keeps it.
    if (moved > renameBeyondMetres)
        w.name.reset();
    invalidateLegsAround(s, *position);
    return edit;
}

std::optional<RouteEdit> deleteWaypoint(const RouteEditState& state, Uuid id)
{
    // The last waypoint cannot be deleted; from two, one remains without legs.
    if (state.waypoints.size() < 2)
        return std::nullopt;
    const auto position = positionOf(state, id);
    if (!position)
        return std::nullopt;
    RouteEdit edit{state, deleteName};
    RouteEditState& s = edit.state;
    const std::size_t n = s.waypoints.size();
    if (s.segments.size() + 1 != n) {
        s.waypoints.erase(s.waypoints.begin() + at(*position));
        s.segments = unrouted(s.waypoints.size());
    } else {
        if (*position == 0) {
            if (!s.segments.empty())
                s.segments.erase(s.segments.begin());
        } else if (*position == n - 1) {
            if (!s.segments.empty())
                s.segments.pop_back();
        } else {
            // Deleting waypoint 1 from four with legs A, B, C removes B and empties A. What is
            // left is empty, C: the first now has to join waypoints 0 and 2 of the old list, while
            // C is still right.
            s.segments.erase(s.segments.begin() + at(*position));
            s.segments[*position - 1].reset();
        }
        s.waypoints.erase(s.waypoints.begin() + at(*position));
    }
    if (s.selected == id)
        s.selected.reset();
    return edit;
}

std::optional<RouteEdit> setRole(const RouteEditState& state, Role role, Uuid id)
{
    const auto position = positionOf(state, id);
    // Setting the role it already has makes no edit. Otherwise the legs are kept, since no
    // waypoint moves.
    if (!position || state.waypoints[*position].role == role)
        return std::nullopt;
    RouteEdit edit{state, roleName};
    edit.state.waypoints[*position].role = role;
    return edit;
}

std::optional<RouteEdit> renameWaypoint(const RouteEditState& state, const std::string& name, Uuid id)
{
    const auto position = positionOf(state, id);
    if (!position)
        return std::nullopt;
    RouteEdit edit{state, std::nullopt};
    auto& stored = edit.state.waypoints[*position].name;
    // A blank name is stored as no name; any other is stored as given, with its outer spaces.
    if (isNameMissing(name))
        stored.reset();
    else
        stored = name;
    return edit;
}

namespace {

std::optional<RouteEdit> moveToEnd(const RouteEditState& state, Uuid id, bool first)
{
    const auto position = positionOf(state, id);
    if (!position)
        return std::nullopt;
    // Cannot wrap: a position was found, so there is at least one waypoint.
    const std::size_t end = first ? 0 : state.waypoints.size() - 1;
    // Already at that end: only the role may change, and the edit then bears the role's name. If
    // it is a shaping point already, there is no edit.
    if (*position == end)
        return setRole(state, Role::shaping, id);
    RouteEdit edit{state, first ? departureName : arrivalName};
    RouteEditState& s = edit.state;
    // Copied out first, because the erase destroys the element or shifts others over it.
    RouteWaypoint w = s.waypoints[*position];
    s.waypoints.erase(s.waypoints.begin() + at(*position));
    w.role = Role::shaping;
    if (first)
        s.waypoints.insert(s.waypoints.begin(), std::move(w));
    else
        s.waypoints.push_back(std::move(w));
    s.selected = id;
    // The waypoint leaves one place and enters another, so legs change at both; all are emptied
    // rather than matched up. The former end keeps its role.
    s.segments = unrouted(s.waypoints.size());
    return edit;
}

} // namespace

std::optional<RouteEdit> setDeparture(const RouteEditState& state, Uuid id) { return moveToEnd(state, id, true); }

std::optional<RouteEdit> setArrival(const RouteEditState& state, Uuid id) { return moveToEnd(state, id, false); }

std::optional<RouteEdit> reorderWaypoints(const RouteEditState& state, const std::set<std::size_t>& sources,
                                          std::size_t destination)
{
    const std::size_t n = state.waypoints.size();
    std::vector<std::size_t> moving;
    // Indices past the end are dropped. The set is sorted and the copy keeps its order, which the
    // binary search below relies on.
    std::copy_if(sources.begin(), sources.end(), std::back_inserter(moving), [n](std::size_t i) { return i < n; });
    if (moving.empty())
        return std::nullopt;
    destination = std::min(destination, n);
    RouteEdit edit{state, reorderName};
    RouteEditState& s = edit.state;
    std::vector<RouteWaypoint> moved, kept;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::binary_search(moving.begin(), moving.end(), i)) {
            moved.push_back(state.waypoints[i]);
        } else {
            // The destination counts in the old list, so only kept waypoints before it are
            // counted. From A B C D E, moving {1, 3} to 4 keeps A C E, counts A and C, and inserts
            // at 2: A C B D E.
            if (i < destination)
                ++insertAt;
            kept.push_back(state.waypoints[i]);
        }
    }
    kept.insert(kept.begin() + at(insertAt), moved.begin(), moved.end());
    s.waypoints = std::move(kept);
    // All legs are emptied, even when the order comes out unchanged.
    s.segments = unrouted(n);
    return edit;
}

std::optional<RouteEdit> closeLoop(const RouteEditState& state, Uuid newId)
{
    if (state.waypoints.size() < 2 || RouteGeometry::isLoopClosed(state.waypoints))
        return std::nullopt;
    RouteEdit edit{state, closeLoopName};
    RouteEditState& s = edit.state;
    const RouteWaypoint& first = s.waypoints.front();
    // The new waypoint is built from first before the vector grows; first must not be used
    // afterwards, as growing may move the elements.
    s.waypoints.push_back(RouteWaypoint{newId, first.latitude, first.longitude, std::nullopt, Role::shaping});
    // The closing waypoint is already in the list, hence + 2: three waypoints with two legs are
    // now four, 2 + 2 = 4, so one empty leg is added and the routed ones stay.
    if (s.segments.size() + 2 == s.waypoints.size())
        s.segments.emplace_back();
    else
        s.segments = unrouted(s.waypoints.size());
    s.selected = newId;
    return edit;
}

RouteEdit invalidateAllLegs(const RouteEditState& state)
{
    // Like a rename, this edit carries no name; the waypoints and the selection stay as they are.
    RouteEdit edit{state, std::nullopt};
    edit.state.segments = unrouted(edit.state.waypoints.size());
    return edit;
}

} // namespace corvel::RouteEdits
