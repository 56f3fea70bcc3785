#pragma once
// Statistics of a track: distance, durations, elevation, speeds, steepest
// slope, heart rate and bounding box. Pure functions; never fail.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::ActivityStatsCalculator {

/// ActivityStats::zero() for fewer than two points. `partStarts` (ascending)
/// are the points that open a new track or segment: the recorder was off
/// before each, so the step into it is neither distance nor moving time nor a
/// speed; the time before it is part of the duration (a pause) unless the two
/// sides lie on different UTC days. A step faster than 100 m/s is a position
/// error, left out of the speeds.
ActivityStats compute(const Track& points, std::span<const std::size_t> partStarts = {});
/// The part starts within points first … last (both inclusive), counted from
/// `first`, for the statistics of that slice; the slice's own first point opens none.
std::vector<std::size_t> partStartsWithin(std::span<const std::size_t> partStarts, std::size_t first,
                                          std::size_t last);

/// The average a screen shows beside a moving time of its own (the pause
/// rule's): the distance over that time, so that the three figures agree; the
/// stored average when there is no such time, or when the distance over it
/// would pass the maximum (untimed stretches, position errors).
double averageBeside(double distance, double movingTime, double storedAverage, double maxSpeed) noexcept;

/// Minimum and maximum latitude and longitude; BoundingBox::zero() for no points.
BoundingBox boundingBox(const Track& points);
/// Highest speed over at least 5 seconds, in m/s, over no position error; 0
/// when no two times are 5 s apart.
double maxSpeed(const Track& points);
/// Elevation gain and loss (both positive) of the smoothed altitudes, with 3 m hysteresis.
std::pair<double, double> elevationGainLoss(const Track& points);
/// The same, fed one point at a time, so that parts of a track count as one
/// track without being copied into one.
class ElevationGainLoss {
public:
    void add(const TrackPoint& point) noexcept;
    double gain() const noexcept { return gain_; }
    double loss() const noexcept { return loss_; }

private:
    bool started_ = false;
    double smoothed_ = 0;
    double reference_ = 0;
    double gain_ = 0;
    double loss_ = 0;
};
/// Mean and maximum of the heart rates present and above 0; both empty when none is.
std::pair<std::optional<double>, std::optional<double>> heartRates(const Track& points);
/// Largest absolute slope of the elevation profile, in percent; 0 for an empty profile.
double maxSlope(const Track& points);

} // namespace corvel::ActivityStatsCalculator
