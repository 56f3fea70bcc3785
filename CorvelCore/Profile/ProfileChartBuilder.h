#pragma once
// The series a profile chart draws, built from a thinned profile for one
// metric and mode: line, coloured runs with their "%05d" keys, hover
// samples, domains, axis title and the heart-rate overlay. Pure.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"

namespace corvel {

struct ProfileChartData {
    std::vector<SlopeAreaPoint> areaPoints;
    std::vector<SlopeLinePoint> linePoints;
    std::map<std::string, ColorComponents> styleScale;
    std::vector<SlopeHoverSample> hoverSamples;
    std::vector<SlopeHRPoint> hrLine;
    double hrMin = 0;
    double hrMax = 0;
    double yDomainLo = 0;
    double yDomainHi = 0;
    double totalKm = 0;
    double xDomainHi = 0;
    std::string xAxisLabel = "Distance (km)";
};

namespace ProfileChartBuilder {

/// The run key of run number `k` ("00000", "00001", …).
std::string runKey(int k);

/// Builds every series. `previous` gives the values a build that stops early
/// leaves as they were (the domains, the axis title, the heart-rate range);
/// the time axis leaves out the time inside `partGaps` (between the parts).
ProfileChartData build(const ElevationProfile& profile, ProfileMetric metric, ProfileMode mode, ActivityType type,
                       const std::vector<PauseInterval>& pausedRanges, const ProfileChartData& previous = {},
                       std::span<const PauseInterval> partGaps = {});

/// Segment i (points i and i + 1) overlaps a pause strictly, in time mode.
bool isPausedSegment(const ElevationProfile& profile, std::size_t i, ProfileMode mode,
                     const std::vector<PauseInterval>& pausedRanges);

/// The overlay is shown in time mode with a line and a real range.
bool showsHeartRate(const ProfileChartData& data, ProfileMode mode);
/// The vertical range handed to the chart: the top raised to lo + 1 when not above it.
ClosedRange yDomain(const ProfileChartData& data);
/// Marks of the heart-rate scale every 40, 20 or 10 bpm; empty unless the overlay shows.
std::vector<HeartRateTick> heartRateTicks(const ProfileChartData& data, ProfileMode mode);

} // namespace ProfileChartBuilder
} // namespace corvel
