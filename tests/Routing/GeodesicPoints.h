#pragma once
// Points at an exact geodesic distance, for the tests of the editor's thresholds.

#include "CorvelCore/Routing/GeodesicDistance.h"

namespace corvel::test {

/// The point due north of `from` at `metres` or just beyond it on the WGS84
/// geodesic, or with `under` the farthest point short of it (by bisection).
inline Coordinate northOf(Coordinate from, double metres, bool under = false)
{
    double lo = 0, hi = 0.05;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (geodesicDistance(from, {from.latitude + mid, from.longitude}) < metres ? lo : hi) = mid;
    }
    return {from.latitude + (under ? lo : hi), from.longitude};
}

} // namespace corvel::test
