#pragma once
// The zone a place keeps its clocks in, from the time zone database's own
// reference places (zone1970.tab: one place a zone, its main city): the zone
// of the nearest one, at its offset of the moment asked. A stand-in for the
// zones' borders, sound away from them, and read from the machine's zone
// files (under $TZDIR, else /usr/share/zoneinfo) once. Thread-safe.

#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel::PlaceZone {

/// The IANA name of the zone of `where`; empty when the database cannot be read.
std::string zoneNameAt(Coordinate where);
/// The offset east of UTC, in seconds, of the clocks at `where` at `when`;
/// nothing when the database cannot be read.
std::optional<int> offsetAt(Coordinate where, Date when);

} // namespace corvel::PlaceZone
