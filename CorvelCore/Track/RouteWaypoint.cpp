#include "CorvelCore/Track/RouteWaypoint.h"

#include <algorithm>
#include <array>
#include <limits>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RecordHash.h"
#include "CorvelCore/Track/TrackOperations.h"

namespace corvel {
namespace {

constexpr std::array<RouteWaypoint::Role, 3> roleCases{RouteWaypoint::Role::shaping, RouteWaypoint::Role::poi,
                                                       RouteWaypoint::Role::stageStop};
constexpr double simplifyTolerance = 50.0;
constexpr std::size_t targetCount = 40;

std::int64_t lastTrackIndex(std::span<const TrackPoint> track)
{
    return static_cast<std::int64_t>(track.size()) - 1;
}

double distanceTo(std::span<const TrackPoint> track, std::int64_t index, const RouteWaypoint& w)
{
    const TrackPoint& p = track[static_cast<std::size_t>(index)];
    return GeoMath::haversine(p.latitude, p.longitude, w.latitude, w.longitude);
}

} // namespace

std::string_view rawValue(RouteWaypoint::Role role) noexcept
{
    switch (role) {
    case RouteWaypoint::Role::shaping:
        return "shaping";
    case RouteWaypoint::Role::poi:
        return "poi";
    case RouteWaypoint::Role::stageStop:
        return "stageStop";
    }
    return "shaping";
}

template <>
std::optional<RouteWaypoint::Role> fromRawValue<RouteWaypoint::Role>(std::string_view text)
{
    for (auto role : roleCases)
        if (rawValue(role) == text)
            return role;
    return std::nullopt;
}

template <>
std::span<const RouteWaypoint::Role> allCases<RouteWaypoint::Role>()
{
    return roleCases;
}

std::vector<RouteWaypoint> RouteWaypoint::waypointsFromTrack(const Track& track)
{
    if (track.size() < 2)
        return {};
    const Track simplified = TrackOperations::simplify(track, simplifyTolerance);
    std::vector<const TrackPoint*> kept;
    if (simplified.size() <= targetCount) {
        for (const auto& p : simplified)
            kept.push_back(&p);
    } else {
        const std::size_t step = simplified.size() / targetCount;
        for (std::size_t i = 0; i < simplified.size(); i += step)
            kept.push_back(&simplified[i]);
        if (!(*kept.back() == simplified.back()))
            kept.push_back(&simplified.back());
    }
    std::vector<RouteWaypoint> waypoints;
    waypoints.reserve(kept.size());
    for (const TrackPoint* p : kept)
        waypoints.push_back(RouteWaypoint{Uuid::random(), p->latitude, p->longitude, std::nullopt, Role::shaping});
    return waypoints;
}

std::int64_t RouteWaypoint::nearestTrackIndex(std::span<const TrackPoint> track, double latitude,
                                              double longitude) noexcept
{
    return nearestTrackIndexFrom(track, 0, latitude, longitude);
}

std::int64_t RouteWaypoint::nearestTrackIndexFrom(std::span<const TrackPoint> track, std::int64_t from,
                                                  double latitude, double longitude) noexcept
{
    if (track.empty())
        return 0;
    double best = std::numeric_limits<double>::max();
    std::size_t bestIndex = static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, lastTrackIndex(track)));
    for (std::size_t i = bestIndex; i < track.size(); ++i) {
        const double d = GeoMath::haversine(track[i].latitude, track[i].longitude, latitude, longitude);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return static_cast<std::int64_t>(bestIndex);
}

std::vector<RouteWaypoint::StageStopIndex> RouteWaypoint::stageStopIndices(std::span<const RouteWaypoint> waypoints,
                                                                           std::span<const TrackPoint> track)
{
    std::vector<StageStopIndex> stops;
    if (track.empty())
        return stops;
    std::int64_t from = 0;
    for (const auto& w : waypoints) {
        if (w.role != Role::stageStop)
            continue;
        const std::int64_t nearest = nearestTrackIndex(track, w.latitude, w.longitude);
        const std::int64_t along = nearestTrackIndexFrom(track, from, w.latitude, w.longitude);
        const bool samePlace = distanceTo(track, along, w) <= distanceTo(track, nearest, w) + samePlaceTolerance;
        const std::int64_t index = samePlace ? along : nearest;
        stops.push_back({w.id, index});
        from = index;
    }
    return stops;
}

} // namespace corvel

std::size_t std::hash<corvel::RouteWaypoint>::operator()(const corvel::RouteWaypoint& w) const noexcept
{
    using namespace corvel::RecordHash;
    std::size_t seed = 0;
    add(seed, w.id);
    add(seed, w.latitude);
    add(seed, w.longitude);
    add(seed, w.name);
    add(seed, w.role);
    return seed;
}
