/*
 * Builds the pause rule from two settings, minutes first and then metres, passing each through one
 * helper that swaps NaN or infinity for the key's default.
 */
#include "CorvelCore/Platform/PauseRule.h"

#include <cmath>

namespace corvel {

namespace {

template <class Key>
double pauseKeyValue(const Settings& settings, const Key& key)
{
    const double value = settings.value(key);
    return std::isfinite(value) ? value : static_cast<double>(key.fallback);
}

} // namespace

PauseRule PauseRule::read(const Settings& settings)
{
    return {pauseKeyValue(settings, PreferenceKeys::pauseThresholdMinutes),
            pauseKeyValue(settings, PreferenceKeys::pauseRadiusMeters)};
}

} // namespace corvel
