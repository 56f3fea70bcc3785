#pragma once
// The routing vocabulary: which service computes a route leg, and how one
// travels it. Both are stored by their raw values in the user defaults.

#include <optional>
#include <span>
#include <string_view>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class RoutingProvider { osrm, ign, ors, graphhopper, brouter, line };
enum class RouteProfile { foot, bike, car, line };

std::string_view rawValue(RoutingProvider provider) noexcept;
std::string_view rawValue(RouteProfile profile) noexcept;
template <> std::optional<RoutingProvider> fromRawValue<RoutingProvider>(std::string_view text);
template <> std::optional<RouteProfile> fromRawValue<RouteProfile>(std::string_view text);
template <> std::span<const RoutingProvider> allCases<RoutingProvider>();
template <> std::span<const RouteProfile> allCases<RouteProfile>();

/// Name in the provider picker and in the fallback console line.
std::string_view displayName(RoutingProvider provider) noexcept;
/// The caption under the picker.
std::string_view summary(RoutingProvider provider) noexcept;
/// True for the two providers that need the user's own key.
bool requiresAPIKey(RoutingProvider provider) noexcept;
std::string_view displayName(RouteProfile profile) noexcept;
/// How a route of this type is travelled, where its type says: on foot
/// (walking, running, mountain and snow on foot), by bike, or on the road
/// (a motorcycle); nothing for the other types, which keep the chosen profile.
std::optional<RouteProfile> travelledProfile(ActivityType type) noexcept;

} // namespace corvel
