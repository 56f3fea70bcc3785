/*
 * Checks the fixed tables behind the choice of a routing service and a travel profile. The
 * enumerations are walked through allCases, so a new value joins the round-trip and key checks by
 * itself, while the asserted counts fail until they are updated. Raw values must survive a trip to
 * text and back, and the French captions are compared letter for letter. The last test maps
 * activity types to profiles, with no value where none applies.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Routing/RoutingProvider.h"

using namespace corvel;

TEST(RoutingProvider, RawValuesAreExactAndOrdered)
{
    const auto providers = allCases<RoutingProvider>();
    ASSERT_EQ(providers.size(), 6u);
    // The order of the cases is part of what is checked, not just their number.
    EXPECT_EQ(providers.front(), RoutingProvider::osrm);
    EXPECT_EQ(providers.back(), RoutingProvider::line);
    for (auto p : providers)
        EXPECT_EQ(fromRawValue<RoutingProvider>(rawValue(p)), p);
    const auto profiles = allCases<RouteProfile>();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles.front(), RouteProfile::foot);
    for (auto p : profiles)
        EXPECT_EQ(fromRawValue<RouteProfile>(rawValue(p)), p);

    // Parsing is exact: another case, a leading space or an empty text gives no value instead of a
    // near match.
    for (const char* bad : {"MapKit", "Line", "", " mapkit"}) {
        EXPECT_EQ(fromRawValue<RoutingProvider>(bad), std::nullopt) << bad;
        EXPECT_EQ(fromRawValue<RouteProfile>(bad), std::nullopt) << bad;
    }
}

TEST(RoutingProvider, KeysNamesAndCaptions)
{
    // Comparing the two booleans also checks that the other providers ask for no key.
    for (auto p : allCases<RoutingProvider>())
        EXPECT_EQ(requiresAPIKey(p), p == RoutingProvider::ors || p == RoutingProvider::graphhopper) << rawValue(p);
    // The stored value stays "mapkit"; what serves it is named as such.
    EXPECT_EQ(displayName(RoutingProvider::osrm), "OSRM (OpenStreetMap)");
    EXPECT_EQ(displayName(RoutingProvider::line), "Ligne droite");
    EXPECT_EQ(summary(RoutingProvider::brouter), "Sans clé (serveur public). Tous profils, qualité variable.");
    EXPECT_EQ(displayName(RouteProfile::car), "Route & moto");
    EXPECT_EQ(displayName(RouteProfile::foot), "À pied");
}

// A route's type says how it is travelled: a hike on foot, a ride by bike, a
// motorcycle on the road; a swim or a yoga session says nothing.
TEST(RoutingProvider, TheProfileATypeIsTravelledWith)
{
    // An empty profile is an expected answer: a virtual ride gets none, although the road,
    // mountain and electric rides give bike.
    const std::pair<ActivityType, std::optional<RouteProfile>> cases[] = {
        {ActivityType::hiking, RouteProfile::foot},       {ActivityType::trailRunning, RouteProfile::foot},
        {ActivityType::walking, RouteProfile::foot},      {ActivityType::snowshoe, RouteProfile::foot},
        {ActivityType::mountaineering, RouteProfile::foot}, {ActivityType::cyclingRoad, RouteProfile::bike},
        {ActivityType::cyclingMTB, RouteProfile::bike},   {ActivityType::eBike, RouteProfile::bike},
        {ActivityType::motorcycle, RouteProfile::car},    {ActivityType::sailing, std::nullopt},
        {ActivityType::yoga, std::nullopt},               {ActivityType::virtualRide, std::nullopt},
        {ActivityType::other, std::nullopt},
    };
    for (const auto& [type, profile] : cases)
        EXPECT_EQ(travelledProfile(type), profile) << rawValue(type);
}
