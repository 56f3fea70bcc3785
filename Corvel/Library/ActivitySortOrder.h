#pragma once
// The five orders of the activity list and their labels in the sort menu.

#include <optional>
#include <span>
#include <string_view>

#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class ActivitySortOrder { dateDescending, dateAscending, distance, duration, elevationGain };

/// The case's name.
std::string_view rawValue(ActivitySortOrder order) noexcept;
template <> std::optional<ActivitySortOrder> fromRawValue<ActivitySortOrder>(std::string_view text);
template <> std::span<const ActivitySortOrder> allCases<ActivitySortOrder>();
/// "Date (récent → ancien)", …, "Dénivelé +".
std::string_view label(ActivitySortOrder order) noexcept;

} // namespace corvel
