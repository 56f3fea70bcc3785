#pragma once
// Elevation profiles of tracks and the analyses the screens build on them:
// pauses, time per phase and per slope class, moving time, and thinning for
// drawing. Pure functions.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Seconds per phase, in this order.
struct PhaseDurations {
    double ascent = 0;
    double descent = 0;
    double flat = 0;
    double pause = 0;

    friend bool operator==(const PhaseDurations&, const PhaseDurations&) = default;
};

/// Seconds per slope class (only classes that occur), and the paused seconds.
struct SlopeCategoryTimes {
    std::map<SlopeCategory, double> seconds;
    double pausedSeconds = 0;

    friend bool operator==(const SlopeCategoryTimes&, const SlopeCategoryTimes&) = default;
};

struct MovingAndStoppedTime {
    double moving = 0;
    double stopped = 0;

    friend bool operator==(const MovingAndStoppedTime&, const MovingAndStoppedTime&) = default;
};

/// A closed time interval start … end of a pause.
struct PauseInterval {
    Date start;
    Date end;

    friend bool operator==(const PauseInterval&, const PauseInterval&) = default;
};

namespace ElevationProfileBuilder {

inline constexpr double smoothingWindow = 15.0;  ///< metres each side
inline constexpr double slopeReach = 75.0;       ///< metres back and ahead

/// The part starts (ascending) that are breaks in the recording. The step into
/// a part that has the time and length of moving on is ground covered (a
/// logger that opens a segment at every lost fix): under 5 minutes, at most
/// 100 m/s and within three times the track's median moving speed, and no
/// slower than a third of it unless no longer than three of its usual steps;
/// untimed, at most three times its median step and 200 m. Only a jump or a break stays.
/// A position jump anywhere is a break too: a step faster than 100 m/s (over
/// at least a second, unless most steps are: times that tell no travel), or
/// one without a time longer than 10 km and 200 times the track's median
/// step; the position was wrong, no ground was covered.
/// Every function here and the activity's figures read part starts through it.
std::vector<std::size_t> partBreaks(std::span<const TrackPoint> track, std::span<const std::size_t> partStarts);
/// The seconds from a to b when both have a time and b's is later; points
/// stamped at one instant (a file written in one go) tell none, as untimed ones.
std::optional<double> timedStepSeconds(const TrackPoint& a, const TrackPoint& b);
/// Metres along the track where the step into each of `breaks` (partBreaks()) adds nothing,
/// nor a step within a stretch where the recorder stood still (StillStretches): the one
/// distance along a track, of its figures, profiles, pages and films.
std::vector<double> distancesAcross(std::span<const TrackPoint> track, std::span<const std::size_t> breaks);

/// Metres along the track at each point. `partStarts` (ascending) are the
/// points where the recording resumed: the step into each of their breaks
/// covers no ground, as in the activity's figures.
std::vector<double> trackDistances(std::span<const TrackPoint> track, std::span<const std::size_t> partStarts = {});

/// The profile of the points that have an altitude; empty when fewer than two
/// have one. Its distance axis is the track's (trackDistances() at those
/// points, the points between them counted, the step into each break of
/// `partStarts` skipped); altitudes are smoothed and slopes measured part by part.
ElevationProfile build(const Track& track, std::span<const std::size_t> partStarts = {});
/// build() over the track's breaks (partBreaks()) and distances (distancesAcross(),
/// or empty: found here) that the caller already has, as a `TrackGeometry` holds them.
ElevationProfile buildAlong(const Track& track, std::span<const std::size_t> breaks, std::span<const double> distances);
/// The `slope` fields of build(track) alone, without the rest of the profile
/// (for callers that only classify steps).
std::vector<double> slopes(const Track& track, std::span<const std::size_t> partStarts = {});
/// One point per track point, unsmoothed, slope 0, altitude 0 where missing;
/// empty for fewer than two points.
ElevationProfile buildAllPoints(const Track& track, std::span<const std::size_t> partStarts = {});
/// buildAllPoints() over the track's distances (distancesAcross()) already found.
ElevationProfile buildAllPointsAlong(const Track& track, std::span<const double> distances);

/// Where each of `partStarts` opens in the profile of `track` that build()
/// gives, or buildAllPoints() with `everyPoint`: the index of the first
/// profile point at or after the part's first point, when a step of the
/// profile leads there. Ascending, without repeats.
std::vector<std::size_t> profilePartStarts(const Track& track, std::span<const std::size_t> partStarts,
                                           bool everyPoint);
/// The same over the track's breaks (partBreaks()) already found.
std::vector<std::size_t> profilePartStartsAt(const Track& track, std::span<const std::size_t> breaks, bool everyPoint);

/// Mean of the altitudes within `window` metres on each side (both inclusive);
/// unchanged for fewer than three values. `distances` are the cumulative
/// distances, non-decreasing, of the same length.
std::vector<double> smoothAltitudes(std::span<const double> altitudes, std::span<const double> distances,
                                    double window = smoothingWindow);
/// Slope in percent at index j from the smoothed altitudes, over `reach`
/// metres back and ahead.
double slopeAt(std::size_t j, std::span<const double> distances, std::span<const double> smoothed,
               double reach = slopeReach);

/// The time axis of the profile's charts: for each sample, the seconds since
/// the first time, an untimed sample keeping the time before it. Empty when
/// no two times differ.
std::vector<double> chartSeconds(const ElevationProfile& profile);
/// The time the recorder was off between the parts of `profile`: for each of
/// `profileParts` (profilePartStarts()), from the time before it to its own.
std::vector<PauseInterval> partGaps(const ElevationProfile& profile, std::span<const std::size_t> profileParts);
/// The same axis where the time inside `gaps` (partGaps(), of this profile
/// or of the one it was thinned from) adds nothing, as the time between parts
/// is no part of the activity's duration.
std::vector<double> chartSeconds(const ElevationProfile& profile, std::span<const PauseInterval> gaps);
/// `mask` (pauseMask()) without the step into each of `profileParts`: a time
/// chart shades as pause none of the time its axis leaves out.
std::vector<bool> chartPauseMask(std::vector<bool> mask, std::span<const std::size_t> profileParts);

/// One entry per step, true for a paused step (minimum duration in seconds,
/// radius in metres). Empty for fewer than two points.
std::vector<bool> pauseMask(const ElevationProfile& profile, double minPauseDuration, double radius);
/// The same part by part (`profileParts` from profilePartStarts()): a stay
/// never runs across the time the recorder was off, as in the activity's figures.
std::vector<bool> pauseMask(const ElevationProfile& profile, double minPauseDuration, double radius,
                            std::span<const std::size_t> profileParts);
std::vector<PauseInterval> pauseIntervals(const ElevationProfile& profile, double minPauseDuration,
                                          double radius);
/// Time per phase: a step the mask calls a pause, or slower than walking (a
/// fix held measured from its first point to the next that moved), counts as
/// pause, as it counts in no moving time of the activity's figures.
PhaseDurations phaseDurations(const ElevationProfile& profile, double minPauseDuration, double radius,
                              double flatThreshold);
SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       double minPauseDuration, double radius);
/// The phases beside an activity's stored figures: the moving time of
/// `phases` (ascent, descent, flat) made `moving`, each keeping its share, and
/// the pause the rest of `duration`. The figures leave out steps that the
/// profile's phases cannot tell (faster than the type goes, a device's timer
/// standing), so the phases follow the figures, never the other way.
PhaseDurations phasesOfFigures(const PhaseDurations& phases, double moving, double duration);
/// The same three from a mask pauseMask() gave for this profile, so that a
/// caller needing several of them finds the pauses once (the mask's distance
/// computations are most of their cost). Empty results when the mask does
/// not have one entry per step.
std::vector<PauseInterval> pauseIntervals(const ElevationProfile& profile, const std::vector<bool>& mask);
PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold);
/// The same where the step into each of `profileParts` (from
/// profilePartStarts()) counts in no phase: the recorder was off across it,
/// as in the activity's statistics.
PhaseDurations phaseDurations(const ElevationProfile& profile, const std::vector<bool>& mask, double flatThreshold,
                              std::span<const std::size_t> profileParts);
SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       const std::vector<bool>& mask);
/// The same where the step into each of `profileParts` counts in no class, as in the phases.
SlopeCategoryTimes timeBySlopeCategory(const ElevationProfile& profile, const SlopeScale& scale,
                                       const std::vector<bool>& mask, std::span<const std::size_t> profileParts);
/// Gaps longer than 300 s count nowhere.
std::map<SlopeCategory, double> timeBySlopeCategoryIgnoringPauses(const ElevationProfile& profile,
                                                                   const SlopeScale& scale);
MovingAndStoppedTime movingAndStoppedTime(const ElevationProfile& profile);

/// The profile itself when it has at most `maxPoints` points, else the points
/// a Douglas–Peucker pass keeps in the (distance, altitude) plane.
ElevationProfile simplify(const ElevationProfile& profile, std::size_t maxPoints, double tolerance);
/// Indexes, ascending, of the points the Douglas–Peucker pass keeps.
std::vector<std::size_t> simplifyIndices(const ElevationProfile& profile, double tolerance);

/// Haversine distance between two profile points; nothing when either lacks
/// a position (or an index is out of range).
std::optional<double> pointDistance(const ElevationProfile& profile, std::size_t a, std::size_t b);

} // namespace ElevationProfileBuilder
} // namespace corvel
