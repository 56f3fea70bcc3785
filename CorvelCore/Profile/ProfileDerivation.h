#pragma once
// What an activity's track gives its screen in one pass, under the figure
// rule (the pause rule and the type): the thinned profile, the altitude
// summary, speeds, pauses, phase times and a climbing's climbs; then the same
// shown beside the activity's stored figures. The activity screen derives it
// once for its tiles, its film and its profile tab. Pure; runs on any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/SlopeCategory.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Profiles longer than this are thinned before any per-point series is built.
inline constexpr std::size_t profilePointLimit = 20000;
/// Tolerance of the thinning of profiles with altitudes, metres.
inline constexpr double profileThinningTolerance = 0.5;

struct AltitudeSummary {
    double lowest = 0;
    double highest = 0;
    double gain = 0;
    double loss = 0;

    friend bool operator==(const AltitudeSummary&, const AltitudeSummary&) = default;
};

/// Everything the profile shows that does not depend on the metric or the mode.
struct DerivedProfile {
    ElevationProfile trimmedProfile;
    bool hasAltitude = false;
    bool hasSpeed = false;
    double maxSpeedDisplay = 0;
    double avgSpeedDisplay = 0;
    std::map<SlopeCategory, double> slopeTimes; ///< the moving time by slope class (with altitudes)
    /// The time in each phase (with altitudes; without, all moving time is flat).
    PhaseDurations phases;
    double movingTime = 0; ///< ascent, descent and flat
    double pausedTime = 0;
    std::vector<PauseInterval> pausedRanges; ///< none across the step into a part
    std::vector<PauseInterval> partGaps;     ///< the time between the parts, off the time axis
    double altMin = 0;
    double altMax = 0;
    double dPlus = 0;
    double dMinus = 0;
    std::optional<int> climbCount; ///< a climbing's climbs, of every altitude recorded
    /// Where the whole track is beyond its type, the type its speeds fit
    /// (ActivityStatsCalculator::typeItsSpeedsFit): its figures are counted under no type's limit.
    std::optional<ActivityType> typeItsSpeedsFit;

    friend bool operator==(const DerivedProfile&, const DerivedProfile&) = default;
};

/// What an activity's profile is shown beside: its stored figures.
struct StoredFigures {
    /// The climb and descent shown, over the profile's own; a stored 0 is a
    /// climb of 0 (the device counted none), only none leaves the profile's.
    std::optional<double> gain;
    std::optional<double> loss;
    /// The figures' moving time, which the phases and slope classes share out;
    /// none: the profile's own times are shown.
    std::optional<double> movingTime;
    double duration = 0; ///< the figures' duration: what it leaves beside the moving time is the pause

    friend bool operator==(const StoredFigures&, const StoredFigures&) = default;
};

namespace ProfileDerivation {

/// Sailing shows nautical miles and knots.
bool isSailing(ActivityType type) noexcept;
/// m/s to km/h, or to knots for sailing.
double displaySpeed(double metresPerSecond, ActivityType type) noexcept;
/// 1,852 for sailing, else 1,000.
double distanceDivisor(ActivityType type) noexcept;

/// Even sampling to at most `limit` points plus the last one.
ElevationProfile downsample(const ElevationProfile& profile, std::size_t limit);
/// Extremes of the raw altitudes, gain and loss of the smoothed ones with a 3 m dead band.
AltitudeSummary altitudeSummary(const ElevationProfile& profile);
/// One speed per point in the display unit: steps of 0 < dt ≤ 600 s, a centred 5-point mean.
std::vector<double> speedSeries(const ElevationProfile& profile, ActivityType type);

/// The whole derivation of a loaded track under `rule` (its pauses; its
/// type's slope classes, speed unit and, for a climbing, climbs). The
/// distance axis and the phases skip the step into each of `partStarts`.
/// Its climb and times are the profile's own (besideFigures shows them).
DerivedProfile derive(const Track& track, std::span<const std::size_t> partStarts,
                      const ActivityStatsCalculator::FigureRule& rule);
/// `profile` as shown beside an activity's stored figures: the stored climb
/// and descent over its own, the stored moving time shared out over its phases
/// and slope classes (each keeping its share, ElevationProfileBuilder::phasesOfFigures)
/// and the pause what the duration leaves, so that the profile's legend adds
/// up to the figures the screen's tiles show.
DerivedProfile besideFigures(DerivedProfile profile, const StoredFigures& stored);

} // namespace ProfileDerivation
} // namespace corvel
