#pragma once
// Speed classes of the speed colouring, from the slowest (c1) to the fastest (c5).

#include <optional>
#include <span>

#include "CorvelCore/Track/ColorComponents.h"

namespace corvel {

enum class SpeedCategory { c1 = 0, c2 = 1, c3 = 2, c4 = 3, c5 = 4 };

/// The integer raw value, 0 for c1 to 4 for c5.
constexpr int rawValue(SpeedCategory c) noexcept { return static_cast<int>(c); }
/// The class of 0 to 4; nothing for any other integer.
std::optional<SpeedCategory> speedCategoryFromRawValue(int raw) noexcept;
/// c1 … c5 in order.
std::span<const SpeedCategory> allSpeedCategories() noexcept;

ColorComponents colorComponents(SpeedCategory c) noexcept;

} // namespace corvel
