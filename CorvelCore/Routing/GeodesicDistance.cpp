/*
 * Solves the inverse geodesic problem with GeographicLib; a coordinate that is not finite gives
 * infinity instead, so such a point fails any "nearer than" test.
 */
#include "CorvelCore/Routing/GeodesicDistance.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <limits>

namespace corvel {

double geodesicDistance(Coordinate a, Coordinate b) noexcept
{
    if (!std::isfinite(a.latitude) || !std::isfinite(a.longitude) || !std::isfinite(b.latitude)
        || !std::isfinite(b.longitude))
        return std::numeric_limits<double>::infinity();
    double metres = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
    return metres;
}

} // namespace corvel
