#pragma once
// The stored form of an activity's media state (`mediaState`): a JSON array of
// the placements that carry a decision, ordered by key.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Track/MediaPlacement.h"

namespace corvel::MediaStateCodec {

/// No data, zero bytes or a document that does not read as a whole give the
/// empty state. Each placement is entered under its own key; of two with the
/// same key the later in the document wins.
MediaState decode(std::span<const std::uint8_t> bytes);

/// The non-default placements (dictionary keys are not used), sorted by their
/// own keys; nothing when none remains (the attribute is then cleared).
/// Throws RecordEncodingError when a date or position is not finite: the
/// caller keeps what it had stored.
std::optional<std::vector<std::uint8_t>> encode(const MediaState& state);

} // namespace corvel::MediaStateCodec
