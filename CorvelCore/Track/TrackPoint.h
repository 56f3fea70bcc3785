#pragma once
// One sample of a track. A track is an ordered std::vector<TrackPoint>; the
// index of a point is how segments, stages, waypoints and cleaning results
// refer to it.

#include <optional>
#include <vector>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct TrackPoint {
    double latitude = 0;               ///< degrees, north positive (WGS 84)
    double longitude = 0;              ///< degrees, east positive
    std::optional<double> altitude;    ///< metres
    std::optional<Date> timestamp;     ///< time of the sample
    std::optional<double> heartRate;   ///< beats per minute
    std::optional<double> cadence;     ///< per minute, as the file gives it
    std::optional<double> power;       ///< watts

    /// A copy that keeps latitude, longitude and altitude only.
    TrackPoint positionOnly() const { return TrackPoint{latitude, longitude, altitude, {}, {}, {}, {}}; }

    /// Field by field; floating-point fields compare as numbers (NaN never equals).
    friend bool operator==(const TrackPoint& a, const TrackPoint& b) noexcept
    {
        return a.latitude == b.latitude && a.longitude == b.longitude && a.altitude == b.altitude
            && a.timestamp == b.timestamp && a.heartRate == b.heartRate && a.cadence == b.cadence
            && a.power == b.power;
    }
};

using Track = std::vector<TrackPoint>;

} // namespace corvel
