/*
 * Holds the fixed facts about each kind of place in one table: stored key, French label and symbol
 * name. The three name functions look a kind up by its enum value, while reading a key back
 * searches the same table.
 */
#include "CorvelCore/Track/TrackPOI.h"

#include <array>

namespace corvel {
namespace {

struct KindRow {
    TrackPOI::Kind kind;
    std::string_view key;
    std::string_view displayName;
    std::string_view symbolName;
};

// The enum value is the row index in kindEntry, so rows must stay in the order of TrackPOI::Kind:
// summit is 2 and finds the third row.
constexpr std::array<KindRow, 4> kindRows{{
    {TrackPOI::Kind::city, "city", "Ville", "building.2"},
    {TrackPOI::Kind::pass, "pass", "Col", "road.lanes.curved.right"},
    {TrackPOI::Kind::summit, "summit", "Sommet", "mountain.2"},
    {TrackPOI::Kind::other, "other", "Autre", "mappin"},
}};

constexpr std::array<TrackPOI::Kind, 4> kindCases{
    TrackPOI::Kind::city, TrackPOI::Kind::pass, TrackPOI::Kind::summit, TrackPOI::Kind::other};

const KindRow& kindEntry(TrackPOI::Kind kind) noexcept { return kindRows[static_cast<std::size_t>(kind)]; }

} // namespace

std::string_view rawValue(TrackPOI::Kind kind) noexcept { return kindEntry(kind).key; }
std::string_view displayName(TrackPOI::Kind kind) noexcept { return kindEntry(kind).displayName; }
std::string_view symbolName(TrackPOI::Kind kind) noexcept { return kindEntry(kind).symbolName; }

template <>
std::optional<TrackPOI::Kind> fromRawValue<TrackPOI::Kind>(std::string_view text)
{
    // The match is exact, so "City" gives nothing.
    for (const auto& r : kindRows)
        if (r.key == text)
            return r.kind;
    return std::nullopt;
}

template <>
std::span<const TrackPOI::Kind> allCases<TrackPOI::Kind>()
{
    return kindCases;
}

} // namespace corvel
