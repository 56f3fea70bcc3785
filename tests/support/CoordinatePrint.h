#pragma once
// Readable coordinates in failure messages: GoogleTest finds PrintTo beside the type.

#include <ostream>

#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

inline void PrintTo(const Coordinate& c, std::ostream* out) { *out << '(' << c.latitude << ", " << c.longitude << ')'; }

} // namespace corvel
