/*
 * Maps routing providers and travel profiles to their stored keys, French display texts and key
 * requirement, through one constant table per enum. Lookups by value index the table directly,
 * while parsing a stored key scans it. A separate rule picks the profile that suits an activity
 * type.
 */
#include "CorvelCore/Routing/RoutingProvider.h"

namespace corvel {

namespace {

// The views point to string literals, so the texts handed out stay valid for the whole run.
struct ProviderRow {
    RoutingProvider provider;
    std::string_view key;
    std::string_view name;
    bool needsKey;
    std::string_view summary;
};

// The OSRM service's stored value is "mapkit", as libraries already hold it.
constexpr ProviderRow providerRows[] = {
    {RoutingProvider::osrm, "mapkit", "OSRM (OpenStreetMap)", false,
     "Sans clé. À pied / route. Peut être saturé (limite du serveur) sur de longs parcours."},
    {RoutingProvider::ign, "ign", "IGN Géoplateforme", false,
     "Sans clé, France UNIQUEMENT (hors France → repli BRouter). Route / à pied. Inadapté aux parcours transfrontaliers."},
    {RoutingProvider::ors, "ors", "OpenRouteService", true, "Clé gratuite requise. Tous profils, transfrontalier, dénivelé."},
    {RoutingProvider::graphhopper, "graphhopper", "GraphHopper", true,
     "Clé gratuite requise. Tous profils, quota journalier plus serré."},
    {RoutingProvider::brouter, "brouter", "BRouter", false, "Sans clé (serveur public). Tous profils, qualité variable."},
    {RoutingProvider::line, "line", "Ligne droite", false, "Relie les points en ligne droite (aucun routage)."},
};

struct ProfileRow {
    RouteProfile profile;
    std::string_view key;
    std::string_view name;
};

constexpr ProfileRow profileRows[] = {
    {RouteProfile::foot, "foot", "À pied"},
    {RouteProfile::bike, "bike", "Vélo"},
    {RouteProfile::car, "car", "Route & moto"},
    {RouteProfile::line, "line", "Ligne droite"},
};

// Plain arrays of values, since a span over the enum cannot be taken from the rows. A new
// enumerator needs an entry here as well as its table row.
constexpr RoutingProvider allProviders[] = {RoutingProvider::osrm, RoutingProvider::ign, RoutingProvider::ors,
                                            RoutingProvider::graphhopper, RoutingProvider::brouter, RoutingProvider::line};
constexpr RouteProfile allProfiles[] = {RouteProfile::foot, RouteProfile::bike, RouteProfile::car, RouteProfile::line};

// The enumerator's number is the row index, without a bounds check: rows must stay in enumerator
// order, or a provider would get another one's key and texts.
const ProviderRow& row(RoutingProvider p) noexcept { return providerRows[static_cast<std::size_t>(p)]; }
const ProfileRow& row(RouteProfile p) noexcept { return profileRows[static_cast<std::size_t>(p)]; }

} // namespace

std::string_view rawValue(RoutingProvider provider) noexcept { return row(provider).key; }
std::string_view rawValue(RouteProfile profile) noexcept { return row(profile).key; }

// Exact, case-sensitive match on the stored key, not the enumerator's name: "mapkit" gives osrm,
// while "osrm" gives nothing.
template <>
std::optional<RoutingProvider> fromRawValue<RoutingProvider>(std::string_view text)
{
    for (const auto& r : providerRows)
        if (r.key == text)
            return r.provider;
    return std::nullopt;
}

// "line" is a key in both tables, so the template argument decides whether it is read as a
// provider or a profile.
template <>
std::optional<RouteProfile> fromRawValue<RouteProfile>(std::string_view text)
{
    for (const auto& r : profileRows)
        if (r.key == text)
            return r.profile;
    return std::nullopt;
}

template <> std::span<const RoutingProvider> allCases<RoutingProvider>() { return allProviders; }
template <> std::span<const RouteProfile> allCases<RouteProfile>() { return allProfiles; }

std::string_view displayName(RoutingProvider provider) noexcept { return row(provider).name; }
std::string_view summary(RoutingProvider provider) noexcept { return row(provider).summary; }
bool requiresAPIKey(RoutingProvider provider) noexcept { return row(provider).needsKey; }
std::string_view displayName(RouteProfile profile) noexcept { return row(profile).name; }

// Gives foot, bike, car or nothing; the straight-line profile is never derived from an activity.
std::optional<RouteProfile> travelledProfile(ActivityType type) noexcept
{
    // These types are settled before the category is looked at, so their result does not depend on
    // it. Virtual activities get no profile.
    switch (type) {
    case ActivityType::snowshoe:
    case ActivityType::skiingTouring:
    case ActivityType::mountaineering: return RouteProfile::foot;
    case ActivityType::virtualRide:
    case ActivityType::virtualRun: return std::nullopt;
    default: break;
    }
    // The remaining types follow their category, and one without a matching profile gives nothing,
    // which the caller must handle.
    switch (category(type)) {
    case ActivityCategory::walkingRunning: return RouteProfile::foot;
    case ActivityCategory::cycling: return RouteProfile::bike;
    case ActivityCategory::motorcycle: return RouteProfile::car;
    default: return std::nullopt;
    }
}

} // namespace corvel
