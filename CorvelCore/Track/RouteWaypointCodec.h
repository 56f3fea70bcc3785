#pragma once
// The stored form of a route's waypoints (`routeWaypointsData`): a JSON array
// in route order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Track/RouteWaypoint.h"

namespace corvel::RouteWaypointCodec {

/// Nothing for an empty list (the attribute is then cleared, never "[]").
/// Throws RecordEncodingError when a coordinate is not finite: the caller
/// keeps what it had stored.
std::optional<std::vector<std::uint8_t>> encode(std::span<const RouteWaypoint> waypoints);

/// No data, zero bytes, "[]" or a document that does not read as a whole
/// (one bad element, an unknown role) give the empty list.
std::vector<RouteWaypoint> decode(std::span<const std::uint8_t> bytes);
inline std::vector<RouteWaypoint> decodeStored(std::span<const std::uint8_t> bytes) { return decode(bytes); }

} // namespace corvel::RouteWaypointCodec
