/*
 * Derives a route's shaping points from a track and, in the other direction, finds the track point
 * a coordinate belongs to. The public searches all end in `nearestIndex`, run over the whole track
 * or over its tail, whose result is shifted back to an index of the full track. `stageStopIndices`
 * runs it twice for each stop and carries the chosen index into the next search, so its result
 * depends on the order of the list. The role names defined here are also the ones the waypoint
 * codec stores.
 */
#include "CorvelCore/Track/RouteWaypoint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RecordHash.h"
#include "CorvelCore/Track/TrackOperations.h"

namespace corvel {
namespace {

// Both `fromRawValue` and `allCases` read this list: a role missing here would still be written by
// `rawValue` but could not be read back.
constexpr std::array<RouteWaypoint::Role, 3> roleCases{RouteWaypoint::Role::shaping, RouteWaypoint::Role::poi,
                                                       RouteWaypoint::Role::stageStop};
constexpr double simplifyTolerance = 50.0;
constexpr std::size_t targetCount = 40;

// Gives -1 for an empty track, which would be an invalid upper bound for `std::clamp`, so callers
// return early on an empty track.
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

// Stored waypoints carry these strings; renaming one makes `RouteWaypointCodec::decode` reject a
// whole list that holds the old name.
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
    // Reached only by a value outside the enumerators.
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
    const Track simplified = TrackOperations::simplifyShape(track, simplifyTolerance).points;
    // Pointers into `simplified`, which must outlive them and stay unchanged until the waypoints
    // are built.
    std::vector<const TrackPoint*> kept;
    if (simplified.size() <= targetCount) {
        for (const auto& p : simplified)
            kept.push_back(&p);
    } else {
        // Integer division: 41 to 79 points give a step of 1 and all stay, while 100 points give a
        // step of 2, so 50 points, and the last one is added below.
        const std::size_t step = simplified.size() / targetCount;
        for (std::size_t i = 0; i < simplified.size(); i += step)
            kept.push_back(&simplified[i]);
        // The stride lands on the last point only when the step divides its index, so the end is
        // added when the last point kept differs from it.
        if (!(*kept.back() == simplified.back()))
            kept.push_back(&simplified.back());
    }
    std::vector<RouteWaypoint> waypoints;
    waypoints.reserve(kept.size());
    for (const TrackPoint* p : kept)
        waypoints.push_back(RouteWaypoint{Uuid::random(), p->latitude, p->longitude, std::nullopt, Role::shaping});
    return waypoints;
}

namespace {

/// The nearest track point by the haversine distance, the first among equals,
/// without the cost of a haversine per point. The distance grows with the
/// haversine's `a` term, so points are compared by `a` (three sines and
/// cosines, no arc tangent), and most are ruled out before any of them by a
/// lower bound of `a` that takes none (sin x ≥ 2x/π up to π/2); only points
/// within a hair of the best get their exact distance, compared as the plain
/// scan compares them. `cosLatitudes`, when given, holds the cosine of each
/// point's latitude (the bound then uses the longitude too).
std::int64_t nearestIndex(std::span<const TrackPoint> track, const double* cosLatitudes, double latitude,
                          double longitude) noexcept
{
    // The search below reads `track[guess]` with a guess of 0 before any comparison, so it needs
    // at least one point.
    if (track.empty())
        return 0;
    constexpr double pi = std::numbers::pi;
    constexpr double degrees = pi / 180;
    const double cosLat = std::cos(latitude * degrees);
    auto aOf = [&](std::size_t i) {
        const double cos1 = cosLatitudes ? cosLatitudes[i] : std::cos(track[i].latitude * degrees);
        const double sh = std::sin((latitude - track[i].latitude) * degrees * 0.5);
        const double sk = std::sin((longitude - track[i].longitude) * degrees * 0.5);
        return cos1 * cosLat * sk * sk + sh * sh;
    };
    // A first guess by the flat-earth approximation gives the bound something to beat.
    std::size_t guess = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < track.size(); ++i) {
        // Longitudes are not wrapped here: 179.9 and -179.9 count as 359.8 degrees apart. That can
        // only make the guess poor, not the result wrong, because the scan below goes over every
        // point again.
        const double dy = track[i].latitude - latitude, dx = (track[i].longitude - longitude) * cosLat;
        if (const double flat = dy * dy + dx * dx; flat < nearest) {
            nearest = flat;
            guess = i;
        }
    }
    std::size_t bestIndex = guess;
    double bestA = aOf(guess);
    double best = GeoMath::haversine(track[guess].latitude, track[guess].longitude, latitude, longitude);
    constexpr double near = 1 + 1e-9;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const double h = (latitude - track[i].latitude) * degrees * 0.5;
        const double k = (longitude - track[i].longitude) * degrees * 0.5;
        double bound = 4 / (pi * pi) * h * h;
        // Past π/2 the sine bound no longer holds, as for two points on either side of the
        // antimeridian, so the longitude part is left out and the bound stays a valid, lower one.
        if (cosLatitudes && std::abs(k) <= pi / 2)
            bound += cosLatitudes[i] * cosLat * 4 / (pi * pi) * k * k;
        // The factor just under 1 absorbs rounding in the bound, so a point that ties with the
        // best is not ruled out by its last digits.
        if (bound * (1 - 1e-12) > bestA * near)
            continue;
        const double a = aOf(i);
        if (a > bestA * near)
            continue;
        const double d = GeoMath::haversine(track[i].latitude, track[i].longitude, latitude, longitude);
        // The guess may be a later point of several equal ones, say 7 when 3 is just as near; the
        // index test gives the tie to the earlier one.
        if (d < best || (d == best && i < bestIndex)) {
            best = d;
            bestIndex = i;
        }
        // Kept apart from `best` because the exact distances of two points within the margin may
        // rank them differently from their `a`; the threshold only ever falls.
        bestA = std::min(bestA, a);
    }
    return static_cast<std::int64_t>(bestIndex);
}

} // namespace

std::int64_t RouteWaypoint::nearestTrackIndex(std::span<const TrackPoint> track, double latitude,
                                              double longitude) noexcept
{
    return nearestIndex(track, nullptr, latitude, longitude);
}

std::int64_t RouteWaypoint::nearestTrackIndexFrom(std::span<const TrackPoint> track, std::int64_t from,
                                                  double latitude, double longitude) noexcept
{
    if (track.empty())
        return 0;
    // Clamping keeps the tail at one point or more: on 100 points a `from` of 500 searches only
    // point 99.
    const std::int64_t start = std::clamp<std::int64_t>(from, 0, lastTrackIndex(track));
    return start + nearestIndex(track.subspan(static_cast<std::size_t>(start)), nullptr, latitude, longitude);
}

std::vector<RouteWaypoint::StageStopIndex> RouteWaypoint::stageStopIndices(std::span<const RouteWaypoint> waypoints,
                                                                           std::span<const TrackPoint> track)
{
    std::vector<StageStopIndex> stops;
    if (track.empty())
        return stops;
    // The latitudes' cosines once for every stop.
    std::vector<double> cosLatitudes;
    // Reads `cosLatitudes` at the time of the call, so the cosines must be filled before its first
    // use; the offset keeps them aligned with the tail of the track.
    const auto nearestFrom = [&](std::int64_t from, const RouteWaypoint& w) {
        const auto start = static_cast<std::size_t>(from);
        return from + nearestIndex(track.subspan(start), cosLatitudes.data() + start, w.latitude, w.longitude);
    };
    std::int64_t from = 0;
    for (const auto& w : waypoints) {
        if (w.role != Role::stageStop)
            continue;
        // Filled at the first stage stop, so a list without stops costs no cosines.
        if (cosLatitudes.empty()) {
            cosLatitudes.reserve(track.size());
            for (const TrackPoint& p : track)
                cosLatitudes.push_back(std::cos(p.latitude * std::numbers::pi / 180));
        }
        const std::int64_t nearest = nearestFrom(0, w);
        const std::int64_t along = nearestFrom(std::clamp<std::int64_t>(from, 0, lastTrackIndex(track)), w);
        // On an out-and-back route passing a stop at points 10 and 90, with the previous stop at
        // 50 and point 10 at 3.0 m, point 90 is taken at 3.4 m but not at 3.6 m, where the stop
        // falls back to 10.
        const bool samePlace = distanceTo(track, along, w) <= distanceTo(track, nearest, w) + samePlaceTolerance;
        const std::int64_t index = samePlace ? along : nearest;
        stops.push_back({w.id, index});
        // After a fallback this moves backwards, and the next stop is searched from there. The
        // search includes this point, so two stops may share an index.
        from = index;
    }
    return stops;
}

} // namespace corvel

// Mixes in the same five fields that the defaulted equality compares.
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
