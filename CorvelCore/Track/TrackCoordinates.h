#pragma once
// A track's positions as the map and the routers take them.

#include <span>
#include <vector>

#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// The latitude and longitude of each point, in order.
inline std::vector<Coordinate> coordinatesOf(std::span<const TrackPoint> points)
{
    std::vector<Coordinate> out;
    out.reserve(points.size());
    for (const TrackPoint& p : points)
        out.push_back({p.latitude, p.longitude});
    return out;
}

} // namespace corvel
