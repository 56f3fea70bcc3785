#pragma once
// The stored form of an activity's points of interest (`poiData`): a JSON array
// of objects ordered by distance along the track.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Track/TrackPOI.h"

namespace corvel::POICodec {

/// No data, zero bytes or a document that does not read as a whole give the
/// empty list. Points come back sorted by `posMeters` (stable); a point stored
/// without an id gets a new random one; an unknown kind reads as `other`.
std::vector<TrackPOI> decode(std::span<const std::uint8_t> bytes);
/// The same, but none for a document that does not read as a whole, so that
/// a caller can keep it rather than take it for an empty list.
std::optional<std::vector<TrackPOI>> read(std::span<const std::uint8_t> bytes);

/// The document to store, sorted by `posMeters` (stable; the argument is not
/// reordered), or nothing for an empty list (the attribute is then cleared).
/// Throws RecordEncodingError when a `posMeters` is not finite: the caller
/// keeps what it had stored.
std::optional<std::vector<std::uint8_t>> encode(std::span<const TrackPOI> points);

} // namespace corvel::POICodec
