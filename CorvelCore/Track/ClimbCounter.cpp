/*
 * Counts climbs in an altitude series, ignoring rises and dips smaller than a threshold.
 */
#include "CorvelCore/Track/ClimbCounter.h"

#include <vector>

namespace corvel::ClimbCounter {

// Alternates between seeking a rise from the lowest point and a drop from the highest. With
// threshold 10, 0, 12, 5, 15, 3 gives one climb: the dip to 5 is too small.
int count(std::span<const double> v, double threshold)
{
    // The negated test also rejects a NaN threshold.
    if (v.empty() || !(threshold > 0))
        return 0;
    int climbs = 0;
    bool rising = true;
    double lo = v[0];
    double hi = 0;
    for (const double x : v) {
        if (rising) {
            if (x < lo)
                lo = x;
            if (x - lo >= threshold) {
                rising = false;
                hi = x;
            }
        } else {
            if (x > hi)
                hi = x;
            if (hi - x >= threshold) {
                ++climbs;
                lo = x;
                rising = true;
            }
        }
    }
    return climbs;
}

int countClimbs(std::span<const double> altitudes, double threshold)
{
    return count(altitudes, threshold);
}

int countInTrack(const Track& points, double threshold)
{
    std::vector<double> altitudes;
    altitudes.reserve(points.size());
    for (const auto& p : points)
        if (p.altitude)
            altitudes.push_back(*p.altitude);
    return count(altitudes, threshold);
}

} // namespace corvel::ClimbCounter
