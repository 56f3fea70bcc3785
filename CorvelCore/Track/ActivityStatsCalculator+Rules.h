#pragma once
// What the files of ActivityStatsCalculator share: the rules' bounds and the
// steps of the one computation (speeds, climb, the device's count), each in
// the file that says what it does. Internal to them.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel::ActivityStatsCalculator::rules {

using ElevationProfileBuilder::timedStepSeconds;

inline constexpr double speedWindow = 5.0;     // seconds
// A phone's positions wander a few metres (about 3 m apart over a minute),
// along the way as well as across it: over a window of ground G the speed is
// off by up to about three times that over G, so a maximum of positions
// alone within a tenth of the truth holds over 100 m (as well as 5 s): a
// walker's over more than a minute, a sprinter's over ten seconds.
inline constexpr double heldGround = 100.0;    // metres
// A step slower than walking is no motion: a stop the positions show,
// whatever the pause rule says.
inline constexpr double slowestMotion = 0.5;   // m/s
// A receiver's scatter between consecutive fixes is as much as a walker's
// step: of positions alone, a step between consecutive timed fixes is motion
// when the way from the first position within 2 s before it to the last
// within 2 s after it goes faster than walking's slowest (not a car at a red
// light, nor a phone held still for less than a stop's least time), and none
// within a still stretch. Centred on the step, so the same read backwards; a
// sparser recording's step is judged alone.
inline constexpr double motionReach = 2.0;     // seconds each side

// The moving steps taken end to end: their running time and distance (from
// 0), each step's first and last point, and how many of them up to each run
// across points of no time of their own (their way between is known, not its
// pace).
struct MovingSteps {
    std::vector<double> seconds{0.0};
    std::vector<double> metres{0.0};
    std::vector<std::size_t> from{0};
    std::vector<std::size_t> to{0};
    std::vector<std::size_t> across{0};
    std::vector<bool> held{false}; // a fix held, from its first point to its last
};

// The same position twice: a receiver that repeats its last fix.
bool sameFix(const TrackPoint& a, const TrackPoint& b);
// The top speed of each point's leg: the type's, or in a recording of several
// sports the leg's own.
std::vector<double> topSpeeds(std::size_t n, const FigureRule& rule, const DeviceTotals& device);
// For each point, how many steps up to it tell no speed (+Speeds).
std::vector<std::size_t> speedRuns(const Track& points, const std::vector<double>& d,
                                   std::span<const std::size_t> breaks, const std::vector<double>& topSpeed);
// For each point, whether the positions prove it wrong (+Speeds).
std::vector<bool> positionErrors(const Track& points, const std::vector<std::size_t>& run);
// The best speed over the moving steps' windows (+Speeds).
double bestWindow(const MovingSteps& steps, const std::vector<std::size_t>& runs,
                  const std::vector<std::size_t>& errors, const Track* points);
// For each point, whether a fix converges there after a lost sky (+Speeds).
std::vector<bool> settling(const Track& points);
// Gain and loss, part by part between `breaks`, `d` the ground covered at
// each point; with `upTo`, also the climb counted up to each point (+Climb).
std::pair<double, double> climbAlong(const Track& points, std::span<const std::size_t> breaks,
                                     const std::vector<double>& d,
                                     std::vector<std::pair<double, double>>* upTo = nullptr);
// Whether the device's totals describe the recording the points make (+Device).
bool describesThePoints(const DeviceTotals& device, const ActivityStats& points);
// The device's count where it is sounder than the points (+Device); `ground`,
// the points' ground as of positions alone where the device counted them.
void withDevice(ActivityStats& s, const DeviceTotals& device, const FigureRule& rule, std::optional<double> ground);

} // namespace corvel::ActivityStatsCalculator::rules
