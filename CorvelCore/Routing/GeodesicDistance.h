#pragma once
// Distances of the route editor (closing the loop, snapping an end, dropping a
// name, naming): the geodesic on the WGS84 ellipsoid.

#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// Metres between two coordinates along the WGS84 geodesic.
double geodesicDistance(Coordinate a, Coordinate b) noexcept;

} // namespace corvel
