#pragma once
// The lookups the route screen shares between its map, its outline and its
// waypoint list: the stage a waypoint ends or lies in, the arrival's stage,
// and the snapping of a coordinate to the route's track. Pure; any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::StageLookups {

/// The stage the arrival ends: the first without a stop waypoint, else the one
/// of highest order (the first of equals); none without stages.
const Stage* arrivalStage(std::span<const Stage> stages) noexcept;

/// The stage whose stop is waypoint `w`: the first naming it as its stop;
/// for the last waypoint (the arrival), the arrival's stage.
std::optional<Uuid> stageEndedBy(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                 const Uuid& w);

/// The stage that holds waypoint `w`: the first, by end position along the
/// waypoints (ties in stage order), that ends at or after it; the last one
/// when none does. A stage without a stop found among the waypoints ends at
/// the last waypoint. None when `w` is not a waypoint or without stages.
std::optional<Uuid> stageContainingWaypoint(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                            const Uuid& w);

/// The coordinate of the track point nearest to the given one; the given one
/// itself for an empty track.
Coordinate snappedCoordinate(std::span<const TrackPoint> track, double latitude, double longitude);

/// Nearest track points of many coordinates on one track, each asked once:
/// the same answer as `RouteWaypoint::snapToTrack` (great-circle distance, the
/// lowest index among equals), found through unit vectors (the nearest point
/// has the largest dot product) with the few points near the best checked
/// again by the haversine. Not thread-safe; one per owner.
class TrackSnapper {
public:
    TrackSnapper() = default;
    explicit TrackSnapper(std::shared_ptr<const Track> track);

    const std::shared_ptr<const Track>& track() const noexcept { return track_; }
    /// The index of the nearest point; 0 for an empty track.
    std::int64_t index(double latitude, double longitude);

private:
    std::int64_t compute(double latitude, double longitude) const;

    std::shared_ptr<const Track> track_;
    std::vector<double> unit_; ///< x, y, z per point
    std::map<std::pair<double, double>, std::int64_t> answers_;
};

} // namespace corvel::StageLookups
