#pragma once
// What the elevation profile builder's files share about a profile's steps.

#include <cstddef>
#include <optional>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ElevationProfilePoint.h"

namespace corvel::ElevationProfileSteps {

// Time from point k to point k + 1, when both have one.
inline std::optional<double> stepSeconds(const ElevationProfile& profile, std::size_t k)
{
    const auto& a = profile[k].timestamp;
    const auto& b = profile[k + 1].timestamp;
    if (!a || !b)
        return std::nullopt;
    return secondsBetween(*a, *b);
}

} // namespace corvel::ElevationProfileSteps
