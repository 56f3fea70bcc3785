#pragma once
// Picks a track's start, end and a few telling intermediate points ("vias"),
// and tells whether it is a loop. The route title suggestion looks up a place
// name for each of them. Vias are far apart: the highest points when the track
// has enough relief, otherwise the points farthest from the start.

#include <optional>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

struct RouteWaypoints {
    TrackPoint start;               ///< first point of the track
    std::vector<TrackPoint> vias;   ///< chosen intermediate points, in track order
    TrackPoint end;                 ///< last point of the track
    bool isLoop = false;            ///< start and end closer than the loop threshold

    friend bool operator==(const RouteWaypoints&, const RouteWaypoints&) = default;
};

namespace WaypointSelector {

/// Nothing for fewer than two points. A loop (start and end strictly closer
/// than `loopThreshold` metres) gets up to `loopViaCount` vias, any other track one.
std::optional<RouteWaypoints> select(const Track& track, int loopViaCount, double loopThreshold,
                                     double minimumRelief, double minimumSpacing);

/// At most `maxCount` points, each at least `minimumSpacing` metres from the
/// start, the end and each other, in track order.
std::vector<TrackPoint> selectVias(const Track& track, const TrackPoint& start, const TrackPoint& end,
                                   int maxCount, double minimumRelief, double minimumSpacing);

} // namespace WaypointSelector

} // namespace corvel
