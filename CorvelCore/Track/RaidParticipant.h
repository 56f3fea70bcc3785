#pragma once
// A person taking part in a raid, and the JSON form of a raid's participant
// list (the stored raid's `participantsData`).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

struct RaidParticipant {
    Uuid id;
    std::string name;
    std::optional<std::vector<std::uint8_t>> avatarImageData; ///< encoded image

    friend bool operator==(const RaidParticipant&, const RaidParticipant&) = default;
};

namespace RaidParticipantCodec {

/// A JSON array in list order; an empty list is "[]". Nothing in a participant
/// lacks a JSON form, so this does not fail.
std::vector<std::uint8_t> encode(std::span<const RaidParticipant> participants);
/// No data, zero bytes or data that does not read as a whole (one bad element
/// is enough) give the empty list.
std::vector<RaidParticipant> decode(std::span<const std::uint8_t> bytes);

} // namespace RaidParticipantCodec
} // namespace corvel

template <>
struct std::hash<corvel::RaidParticipant> {
    std::size_t operator()(const corvel::RaidParticipant& p) const noexcept;
};
