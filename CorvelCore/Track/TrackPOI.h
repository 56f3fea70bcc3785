#pragma once
// A named place along a track (town, pass, summit…), located by its distance
// from the track's first point. Its map position is not stored: screens take
// the track's coordinate at `posMeters` (MediaTrackResolver::coordinate).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

struct TrackPOI {
    /// In the order of the editor's picker.
    enum class Kind { city, pass, summit, other };

    Uuid id;
    std::string name;
    Kind kind = Kind::other;
    double posMeters = 0; ///< metres along the track from its first point

    friend bool operator==(const TrackPOI&, const TrackPOI&) = default;
};

std::string_view rawValue(TrackPOI::Kind kind) noexcept;
template <> std::optional<TrackPOI::Kind> fromRawValue<TrackPOI::Kind>(std::string_view text);
template <> std::span<const TrackPOI::Kind> allCases<TrackPOI::Kind>();
/// French label ("Ville", "Col", "Sommet", "Autre").
std::string_view displayName(TrackPOI::Kind kind) noexcept;
/// Name of the symbol image shown for the kind.
std::string_view symbolName(TrackPOI::Kind kind) noexcept;

} // namespace corvel
