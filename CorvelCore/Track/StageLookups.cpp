/*
 * Finds the stage a waypoint ends or lies in, and the track point nearest a coordinate. The stage
 * functions are plain scans over the caller's spans, with arrivalStage as the fallback of
 * stageEndedBy. TrackSnapper keeps state: its constructor turns the track into unit vectors, and
 * index() looks in its stored answers before compute() scans the track twice, by dot product and
 * then by haversine.
 */
#include "CorvelCore/Track/StageLookups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel::StageLookups {

namespace {

std::optional<std::size_t> positionOf(std::span<const RouteWaypoint> waypoints, const Uuid& id)
{
    for (std::size_t i = 0; i < waypoints.size(); ++i)
        if (waypoints[i].id == id)
            return i;
    return std::nullopt;
}

// Takes degrees and writes three doubles to `out`, which the caller must have room for.
void unitVector(double latitude, double longitude, double* out) noexcept
{
    constexpr double radians = std::numbers::pi / 180.0;
    const double lat = latitude * radians;
    const double lon = longitude * radians;
    out[0] = std::cos(lat) * std::cos(lon);
    out[1] = std::cos(lat) * std::sin(lon);
    out[2] = std::sin(lat);
}

} // namespace

// The result points into the caller's span and lives only as long as those stages do.
const Stage* arrivalStage(std::span<const Stage> stages) noexcept
{
    for (const Stage& s : stages)
        if (!s.stopWaypointId)
            return &s;
    const Stage* best = nullptr;
    for (const Stage& s : stages)
        if (!best || s.order > best->order)
            best = &s;
    return best;
}

std::optional<Uuid> stageEndedBy(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                 const Uuid& w)
{
    // An empty stop equals no id, so a stage without one is passed over here and can match only as
    // the arrival's.
    for (const Stage& s : stages)
        if (s.stopWaypointId == w)
            return s.id;
    if (!waypoints.empty() && waypoints.back().id == w)
        if (const Stage* arrival = arrivalStage(stages))
            return arrival->id;
    return std::nullopt;
}

std::optional<Uuid> stageContainingWaypoint(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                            const Uuid& w)
{
    const auto k = positionOf(waypoints, w);
    if (!k || stages.empty())
        return std::nullopt;
    std::vector<std::pair<std::size_t, Uuid>> ends;
    ends.reserve(stages.size());
    for (const Stage& s : stages) {
        std::optional<std::size_t> end;
        if (s.stopWaypointId)
            end = positionOf(waypoints, *s.stopWaypointId);
        // The subtraction cannot wrap: `k` was found, so there is at least one waypoint.
        ends.emplace_back(end.value_or(waypoints.size() - 1), s.id);
    }
    std::stable_sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 8 waypoints and stages stopping at positions 2, 5 and nowhere, the ends are 2, 5 and 7:
    // waypoint 2 lies in the first stage, waypoint 3 in the second.
    for (const auto& [end, id] : ends)
        if (end >= *k)
            return id;
    return ends.back().second;
}

Coordinate snappedCoordinate(std::span<const TrackPoint> track, double latitude, double longitude)
{
    if (track.empty())
        return {latitude, longitude};
    const auto& p = track[static_cast<std::size_t>(RouteWaypoint::snapToTrack(track, latitude, longitude))];
    return {p.latitude, p.longitude};
}

TrackSnapper::TrackSnapper(std::shared_ptr<const Track> track) : track_(std::move(track))
{
    if (!track_)
        return;
    unit_.resize(track_->size() * 3);
    for (std::size_t i = 0; i < track_->size(); ++i)
        unitVector((*track_)[i].latitude, (*track_)[i].longitude, &unit_[3 * i]);
}

std::int64_t TrackSnapper::index(double latitude, double longitude)
{
    // The key is the exact pair of doubles, so a coordinate differing in its last bit is computed
    // anew.
    const auto key = std::make_pair(latitude, longitude);
    if (const auto found = answers_.find(key); found != answers_.end())
        return found->second;
    const auto answer = compute(latitude, longitude);
    answers_.emplace(key, answer);
    return answer;
}

std::int64_t TrackSnapper::compute(double latitude, double longitude) const
{
    // Point 0 gets the same answer, so check for an empty track before indexing with it.
    if (!track_ || track_->empty())
        return 0;
    const Track& track = *track_;
    double q[3];
    unitVector(latitude, longitude, q);
    const std::size_t n = track.size();
    double bestDot = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double* u = &unit_[3 * i];
        bestDot = std::max(bestDot, u[0] * q[0] + u[1] * q[1] + u[2] * q[2]);
    }
    // The dot product and the haversine round differently: every point whose
    // dot product is within far more than their rounding of the best one is
    // measured again the way the plain scan measures it.
    constexpr double slack = 1e-12;
    double best = std::numeric_limits<double>::max();
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* u = &unit_[3 * i];
        // Near 1 the cosine is flat: 1e-12 less is about 1.4e-6 radians, some 9 m on the ground,
        // so a close match leaves its near neighbours to the haversine.
        if (u[0] * q[0] + u[1] * q[1] + u[2] * q[2] < bestDot - slack)
            continue;
        const double d = GeoMath::haversine(track[i].latitude, track[i].longitude, latitude, longitude);
        // Strictly less, so that an equal distance later on keeps the lower index.
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return static_cast<std::int64_t>(bestIndex);
}

} // namespace corvel::StageLookups
