#pragma once
// One timed sensor reading without a position, as the FIT reader delivers
// them beside the points.

#include <optional>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

struct SensorSample {
    Date time;
    std::optional<double> heartRate;  ///< beats per minute
    std::optional<double> altitude;   ///< metres
    std::optional<double> cadence;    ///< per minute
    std::optional<double> power;      ///< watts

    /// True when at least one measure is present (the time alone does not count).
    bool hasValues() const noexcept { return heartRate || altitude || cadence || power; }

    friend bool operator==(const SensorSample&, const SensorSample&) = default;
};

} // namespace corvel
