#pragma once
// The data of the two altitude charts of pages and reports: samples over
// distance in runs of one slope class, the time profile in moving and paused
// runs with the heart rate scaled into the altitude range, the pause rule's
// settings, and the map region of a track. Pure functions.

#include <map>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Track/ColorComponents.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

struct ProfileChartSample {
    int id = 0;
    double x = 0;         ///< km, or elapsed minutes / hours
    double altitude = 0;  ///< metres
    std::string runKey;   ///< "00000", "00001", …

    friend bool operator==(const ProfileChartSample&, const ProfileChartSample&) = default;
};

/// Run key → colour.
using ChartColorScale = std::map<std::string, ColorComponents>;

struct PDFHRSample {
    int id = 0;
    double x = 0;
    double plotY = 0;  ///< heart rate in altitude units
    friend bool operator==(const PDFHRSample&, const PDFHRSample&) = default;
};

struct PDFHRTick {
    double y = 0;  ///< altitude units
    int bpm = 0;
    friend bool operator==(const PDFHRTick&, const PDFHRTick&) = default;
};

struct PDFTimeProfile {
    std::vector<ProfileChartSample> samples;
    ChartColorScale scale;
    std::string axisLabel;  ///< "Temps (min)" or "Temps (h)"
    std::vector<PDFHRSample> hr;
    std::vector<PDFHRTick> hrTicks;
    double yDomainHi = 0;
    bool available = false;
};

/// The named colours of charts and legends (the desktop's system tones).
namespace ChartColors {
ColorComponents green();
ColorComponents yellow();
ColorComponents orange();
ColorComponents red();
ColorComponents blue();
ColorComponents grey();
/// Gentle green, moderate yellow, steep orange, very steep red, descent blue.
ColorComponents slope(SlopeCategory category);
} // namespace ChartColors

namespace Pages {

struct DistanceSamples {
    std::vector<ProfileChartSample> samples;
    ChartColorScale scale;
};

DistanceSamples distanceSamples(const ElevationProfile& profile, const SlopeScale& scale);
PDFTimeProfile timeProfile(const ElevationProfile& profile, const PauseRule& pauses);
/// The same from the mask `ElevationProfileBuilder::pauseMask` gave for this
/// profile, for a builder that finds the pauses once for every figure.
/// `profileParts` (profilePartStarts()) open the parts of `profile`: the time
/// between them is off the axis, and a mask from chartPauseMask() shades none of it.
PDFTimeProfile timeProfileFromMask(const ElevationProfile& profile, const std::vector<bool>& pauseMask,
                                   std::span<const std::size_t> profileParts = {});

/// The pause shown beside a duration and the pause rule's moving time: what
/// the duration leaves after that time, never below 0. (The rule's own pause
/// also counts the nights between the parts of a multi-day file, which the
/// duration leaves out: a real file had 3,360 h of it beside 11 h 54 min.)
double pauseBeside(double duration, double movingTime);


/// The bounding rectangle of the points in map points, grown by 8 % + 1 unit
/// on each side; nothing without points or when they all lie at one place.
std::optional<MapRect> trackRegion(const std::vector<TrackPoint>& points);
/// The same of the points on the geometry's lines.
std::optional<MapRect> drawnRegion(const TrackGeometry& geometry);

} // namespace Pages
} // namespace corvel
