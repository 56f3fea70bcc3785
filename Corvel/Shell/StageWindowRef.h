#pragma once
// The value that opens a stage window: the route and the stage within it.

#include <cstddef>
#include <functional>
#include <optional>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

struct StageWindowRef {
    Uuid activityId; ///< the route that holds the stage
    Uuid stageId;

    friend bool operator==(const StageWindowRef&, const StageWindowRef&) = default;
    friend auto operator<=>(const StageWindowRef&, const StageWindowRef&) = default;

    /// {"activityId": "…", "stageId": "…"}, identifiers in canonical text.
    Json toJson() const;
    static std::optional<StageWindowRef> fromJson(const Json& json);
};

} // namespace corvel

template <>
struct std::hash<corvel::StageWindowRef> {
    std::size_t operator()(const corvel::StageWindowRef& ref) const noexcept
    {
        std::size_t seed = std::hash<corvel::Uuid>{}(ref.activityId);
        seed ^= std::hash<corvel::Uuid>{}(ref.stageId) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
