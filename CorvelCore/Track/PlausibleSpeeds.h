#pragma once
// The fastest an activity of each type can go, the one table of such limits:
// a figure above it is no measure of the outing (a device total that belongs
// to another recording, a position that jumped). Generous by design: an
// activity given a neighbouring type (a run filed as a walk) keeps its figures.

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel::PlausibleSpeeds {

/// 100 m/s (360 km/h): beyond any motorcycle, skier or boat; a faster step is a position jump.
inline constexpr double fastestSpeed = 100.0;
/// Metres per second no activity of the type reaches over 5 seconds;
/// `fastestSpeed` for the types that carry no limit of their own.
double topSpeed(ActivityType type) noexcept;
/// Both speeds finite, not negative, and at most the type's top speed.
bool isPlausible(double avgSpeed, double maxSpeed, ActivityType type) noexcept;
/// The type an outing at these speeds (m/s) fits, for a track beyond its own:
/// a walk, a run, a ride, or a motorcycle's ride beyond any of them.
ActivityType fittingType(double avgSpeed, double maxSpeed) noexcept;
inline bool isPlausible(const ActivityStats& stats, ActivityType type) noexcept
{
    return isPlausible(stats.avgSpeed, stats.maxSpeed, type);
}

} // namespace corvel::PlausibleSpeeds
