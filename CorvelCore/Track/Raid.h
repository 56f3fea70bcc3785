#pragma once
// A multi-stage event grouping stored activities (its legs, which carry the
// raid's id as their `raidId`). The raid itself holds no track.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RaidParticipant.h"

namespace corvel {

struct Raid {
    Uuid id;
    std::string name;
    std::optional<std::string> subtitle;
    std::optional<std::string> place;
    std::optional<std::string> notes;
    std::optional<Date> startDate;
    std::optional<Date> endDate;
    std::optional<std::vector<std::uint8_t>> coverImageData; ///< encoded image
    std::vector<RaidParticipant> participants;               ///< in the user's order
    Date createdAt{};
    Date updatedAt{};
    bool isPublished = false;

    friend bool operator==(const Raid&, const Raid&) = default;
};

} // namespace corvel

template <>
struct std::hash<corvel::Raid> {
    std::size_t operator()(const corvel::Raid& r) const noexcept;
};
