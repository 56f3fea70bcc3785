#pragma once
// One sample of an elevation profile. Two consecutive samples k and k + 1
// form step k of the profile analyses.

#include <optional>
#include <vector>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct ElevationProfilePoint {
    double distanceFromStart = 0;      ///< metres along the track from its first sample
    double altitude = 0;               ///< metres, smoothed (0 where the point has none)
    double slope = 0;                  ///< percent, positive uphill
    std::optional<Date> timestamp;
    std::optional<double> heartRate;   ///< beats per minute
    std::optional<double> latitude;    ///< degrees
    std::optional<double> longitude;   ///< degrees

    /// Field by field; numbers compare as numbers (NaN never equals).
    friend bool operator==(const ElevationProfilePoint& a, const ElevationProfilePoint& b) noexcept
    {
        return a.distanceFromStart == b.distanceFromStart && a.altitude == b.altitude
            && a.slope == b.slope && a.timestamp == b.timestamp && a.heartRate == b.heartRate
            && a.latitude == b.latitude && a.longitude == b.longitude;
    }
};

using ElevationProfile = std::vector<ElevationProfilePoint>;

} // namespace corvel
