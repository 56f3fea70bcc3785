#pragma once
// The colours tracks are drawn in: one per group of activity types, and four
// fixed colours that tell apart several tracks of the same type. Pure
// functions, usable from any thread.

#include <array>

#include <QColor>

#include "CorvelCore/Track/ActivityType.h"

namespace corvel::MapTrackPalette {

/// The opaque sRGB colour of the type's group.
QColor color(ActivityType type) noexcept;

/// Blue, red, green and orange, in that order.
const std::array<QColor, 4>& palette() noexcept;

/// The palette colour at ((index mod 4) + 4) mod 4, so -1 is orange and 4 blue again.
QColor paletteColor(int index) noexcept;

} // namespace corvel::MapTrackPalette
