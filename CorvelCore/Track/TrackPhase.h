#pragma once
// Kind of a phase segment. The string values are stored keys.

#include <optional>
#include <span>
#include <string_view>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class TrackPhase { ascent, descent, flat, pause };

/// Stored key: "ascent", "descent", "flat", "pause".
std::string_view rawValue(TrackPhase p) noexcept;
template <> std::optional<TrackPhase> fromRawValue<TrackPhase>(std::string_view text);
template <> std::span<const TrackPhase> allCases<TrackPhase>();

/// French label: "Montée", "Descente", "Plat", "Pause".
std::string_view label(TrackPhase p) noexcept;

} // namespace corvel
