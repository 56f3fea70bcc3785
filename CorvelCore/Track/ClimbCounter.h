#pragma once
// Counts the climbs of an altitude series: a rise of at least the threshold
// that is followed by a fall of at least the threshold.

#include <span>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::ClimbCounter {

inline constexpr double defaultThreshold = 3.0;  ///< metres

/// 0 for an empty series or a threshold that is not above 0.
int count(std::span<const double> altitudes, double threshold = defaultThreshold);
/// Same as count.
int countClimbs(std::span<const double> altitudes, double threshold = defaultThreshold);
/// count over the altitudes of the points that have one, in track order.
int countInTrack(const Track& points, double threshold = defaultThreshold);

} // namespace corvel::ClimbCounter
