#pragma once
// What the activity profile derives from a decoded track in one pass: the
// thinned profile, the altitude summary, speeds, pauses and phase times.
// Pure; runs on any thread.

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "CorvelCore/Platform/PauseRule.h"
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
    std::map<SlopeCategory, double> slopeTimes;
    double movingTime = 0;
    double pausedTime = 0;
    std::vector<PauseInterval> pausedRanges; ///< none across the step into a part
    std::vector<PauseInterval> partGaps;     ///< the time between the parts, off the time axis
    double altMin = 0;
    double altMax = 0;
    double dPlus = 0;
    double dMinus = 0;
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

/// The whole derivation of a loaded track. A stored gain or loss above 0 wins over the computed one.
/// The distance axis and the phases skip the step into each of `partStarts` (the track's parts).
DerivedProfile derive(const Track& track, ActivityType type, PauseRule rule, double storedGain, double storedLoss,
                      std::span<const std::size_t> partStarts = {});

} // namespace ProfileDerivation
} // namespace corvel
