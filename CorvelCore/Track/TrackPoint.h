#pragma once
// One sample of a track. A track is an ordered std::vector<TrackPoint>; the
// index of a point is how segments, stages, waypoints and cleaning results
// refer to it. A point takes 32 bytes: altitude is kept to the millimetre,
// heart rate, cadence and power as whole numbers, as the file formats give them.

#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/PackedOptional.h"

namespace corvel {

struct TrackPoint {
    double latitude = 0;               ///< degrees, north positive (WGS 84)
    double longitude = 0;              ///< degrees, east positive
    OptionalAltitude altitude;         ///< metres
    OptionalInstant timestamp;         ///< time of the sample
    OptionalBeats heartRate;           ///< beats per minute, 0–254
    OptionalCadence cadence;           ///< per minute, as the file gives it, 0–254
    OptionalWatts power;               ///< watts, 0–65,534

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

static_assert(sizeof(TrackPoint) == 32);

using Track = std::vector<TrackPoint>;

} // namespace corvel
