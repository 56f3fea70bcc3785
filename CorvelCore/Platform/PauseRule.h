#pragma once
// The pause rule of every derived figure, profile, page, report and film: a
// stop of at least the threshold within `radiusMeters` is a pause. Read from
// the settings in one place, as the settings screen reads its two keys.

#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

struct PauseRule {
    double thresholdMinutes = PreferenceKeys::pauseThresholdMinutes.fallback;
    double radiusMeters = PreferenceKeys::pauseRadiusMeters.fallback;

    double thresholdSeconds() const noexcept { return thresholdMinutes * 60.0; }

    /// The stored minutes and metres, read now (an export takes them once,
    /// when it starts). A key absent, of no numeric reading or not finite
    /// gives its default (5 min, 40 m).
    static PauseRule read(const Settings& settings);

    friend bool operator==(const PauseRule&, const PauseRule&) = default;
};

} // namespace corvel
