#include <gtest/gtest.h>

#include "CorvelCore/Routing/RoutingProvider.h"

using namespace corvel;

TEST(RoutingProvider, RawValuesAreExactAndOrdered)
{
    const auto providers = allCases<RoutingProvider>();
    ASSERT_EQ(providers.size(), 6u);
    EXPECT_EQ(providers.front(), RoutingProvider::osrm);
    EXPECT_EQ(providers.back(), RoutingProvider::line);
    for (auto p : providers)
        EXPECT_EQ(fromRawValue<RoutingProvider>(rawValue(p)), p);
    const auto profiles = allCases<RouteProfile>();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_EQ(profiles.front(), RouteProfile::foot);
    for (auto p : profiles)
        EXPECT_EQ(fromRawValue<RouteProfile>(rawValue(p)), p);

    for (const char* bad : {"MapKit", "Line", "", " mapkit"}) {
        EXPECT_EQ(fromRawValue<RoutingProvider>(bad), std::nullopt) << bad;
        EXPECT_EQ(fromRawValue<RouteProfile>(bad), std::nullopt) << bad;
    }
}

TEST(RoutingProvider, KeysNamesAndCaptions)
{
    for (auto p : allCases<RoutingProvider>())
        EXPECT_EQ(requiresAPIKey(p), p == RoutingProvider::ors || p == RoutingProvider::graphhopper) << rawValue(p);
    // The stored value stays "mapkit"; what serves it is named as such.
    EXPECT_EQ(displayName(RoutingProvider::osrm), "OSRM (OpenStreetMap)");
    EXPECT_EQ(displayName(RoutingProvider::line), "Ligne droite");
    EXPECT_EQ(summary(RoutingProvider::brouter), "Sans clé (serveur public). Tous profils, qualité variable.");
    EXPECT_EQ(displayName(RouteProfile::car), "Route & moto");
    EXPECT_EQ(displayName(RouteProfile::foot), "À pied");
}
