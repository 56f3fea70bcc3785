// Names for the points of interest and stage stops left unnamed: a pass, a
// saddle or a named peak within 700 m, else the place at the coordinate. One
// Overpass request per run; reverse lookups one at a time, 1.1 s apart.
#include "Corvel/RouteEditing/RouteEditingModel.h"

#include <utility>

#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Routing/GeodesicDistance.h"

namespace corvel {

namespace {

struct Candidate {
    Uuid id;
    Coordinate coordinate;
};

} // namespace

QCoro::Task<> RouteEditingModel::nameUnnamedWaypoints()
{
    auto self = shared_from_this();
    std::vector<Candidate> candidates;
    for (const RouteWaypoint& w : state_.waypoints)
        if (w.role != RouteWaypoint::Role::shaping && RouteEdits::isNameMissing(w.name))
            candidates.push_back({w.id, RouteGeometry::coordinateOf(w)});
    if (candidates.empty())
        co_return;

    const std::shared_ptr<const OSMNaming> naming = environment_.naming;
    std::vector<Coordinate> coordinates;
    for (const Candidate& c : candidates)
        coordinates.push_back(c.coordinate);
    auto asking = offMainThread([naming, coordinates] { return naming->namedPoints(coordinates); });
    auto answered = co_await asking;
    const std::vector<OSMNaming::NamedPoint> named = answered ? std::move(*answered.value)
                                                              : std::vector<OSMNaming::NamedPoint>{};

    // The name goes only to a waypoint still there and still unnamed: one the
    // user named meanwhile keeps the user's name.
    const auto apply = [this](const Candidate& candidate, const std::string& name) {
        if (RouteEdits::isNameMissing(name))
            return;
        auto waypoints = state_.waypoints;
        for (RouteWaypoint& w : waypoints) {
            if (w.id != candidate.id)
                continue;
            if (!RouteEdits::isNameMissing(w.name))
                return;
            w.name = name;
            setWaypoints(std::move(waypoints));
            markDirty();
            return;
        }
    };

    for (const Candidate& candidate : candidates) {
        const OSMNaming::NamedPoint* nearest = nullptr;
        double nearestDistance = 0;
        for (const auto& point : named) {
            const double d = geodesicDistance(candidate.coordinate, point.coordinate);
            if (d <= namingRadiusMetres && (!nearest || d < nearestDistance)) {
                nearest = &point;
                nearestDistance = d;
            }
        }
        if (nearest) {
            apply(candidate, nearest->name);
            continue;
        }
        const Coordinate at = candidate.coordinate;
        auto looking = offMainThread([naming, at] { return naming->reverseName(at); });
        auto found = co_await looking;
        auto pausing = environment_.pause(reverseLookupPause);
        co_await std::move(pausing);
        if (found && *found.value)
            apply(candidate, **found.value);
    }
}

} // namespace corvel
