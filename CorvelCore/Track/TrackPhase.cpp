/*
 * Gives each phase its stored key and its French label, and reads a key back by comparing it with
 * rawValue of every entry in allPhases. A new phase therefore needs a case in both switches and an
 * entry in allPhases, which allCases also returns.
 */
#include "CorvelCore/Track/TrackPhase.h"

namespace corvel {

namespace {
constexpr TrackPhase allPhases[] = {TrackPhase::ascent, TrackPhase::descent, TrackPhase::flat, TrackPhase::pause};
}

std::string_view rawValue(TrackPhase p) noexcept
{
    switch (p) {
    case TrackPhase::ascent: return "ascent";
    case TrackPhase::descent: return "descent";
    case TrackPhase::flat: return "flat";
    case TrackPhase::pause: return "pause";
    }
    // Reached only by a value outside the four phases.
    return {};
}

template <>
std::optional<TrackPhase> fromRawValue<TrackPhase>(std::string_view text)
{
    for (const TrackPhase p : allPhases)
        if (rawValue(p) == text)
            return p;
    return std::nullopt;
}

template <>
std::span<const TrackPhase> allCases<TrackPhase>()
{
    return allPhases;
}

std::string_view label(TrackPhase p) noexcept
{
    switch (p) {
    case TrackPhase::ascent: return "Mont\u00e9e";
    case TrackPhase::descent: return "Descente";
    case TrackPhase::flat: return "Plat";
    case TrackPhase::pause: return "Pause";
    }
    return {};
}

} // namespace corvel
