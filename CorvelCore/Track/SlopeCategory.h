#pragma once
// Slope classes of the profile and map colouring: four climbing classes from
// the gentlest to the steepest, and one for descents. No stored form.

#include "CorvelCore/Track/ColorComponents.h"

namespace corvel {

enum class SlopeCategory { gentle, moderate, steep, veryStep, descent };

ColorComponents colorComponents(SlopeCategory c) noexcept;

} // namespace corvel
