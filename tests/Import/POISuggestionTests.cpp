/*
 * Checks the pure functions that turn geocoding and search results into a suggested name for a
 * track's point of interest. They need no network or fixture, since each test builds its input by
 * hand. A placemark gives a town or an area name. Failing that, a query word goes with a list of
 * found places, and the choice comes back as an index into that list. The last test pins the exact
 * log texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvelCore/Import/POISuggestion.h"

using namespace corvel;
namespace PS = corvel::POISuggestion;

TEST(POISuggestion, TownTakesLocalityThenSubLocalityThenName)
{
    // Filled from the weakest field up, so each later assignment must override the one before
    // while the earlier values stay set.
    Placemark p;
    p.name = "Rue du Lac";
    EXPECT_EQ(PS::cityName(p), "Rue du Lac");
    p.subLocality = "Le Hameau";
    EXPECT_EQ(PS::cityName(p), "Le Hameau");
    p.locality = "Briançon";
    EXPECT_EQ(PS::cityName(p), "Briançon");
    EXPECT_EQ(PS::cityName(Placemark{}), std::nullopt);
}

TEST(POISuggestion, AreaOfInterestIsTheFirstNonEmptyOne)
{
    Placemark p;
    EXPECT_EQ(PS::areaOfInterest(p), std::nullopt);
    p.areasOfInterest = std::vector<std::string>{};
    EXPECT_EQ(PS::areaOfInterest(p), std::nullopt);
    // Only the first entry counts: an empty one gives nothing, even with a usable name behind it.
    p.areasOfInterest = std::vector<std::string>{"", "Col du Lautaret"};
    EXPECT_EQ(PS::areaOfInterest(p), std::nullopt);
    p.areasOfInterest = std::vector<std::string>{"Col du Galibier", "Autre"};
    EXPECT_EQ(PS::areaOfInterest(p), "Col du Galibier");
}

TEST(POISuggestion, QueryWordsByKind)
{
    EXPECT_EQ(PS::queryWord(TrackPOI::Kind::pass), "col");
    EXPECT_EQ(PS::queryWord(TrackPOI::Kind::summit), "sommet");
    EXPECT_EQ(PS::queryWord(TrackPOI::Kind::other), "lieu");
}

TEST(POISuggestion, CandidateIsTheNearestNamedOneStrictlyWithinTheRadius)
{
    using Items = std::vector<PS::SearchItem>;
    // Both contain the word: the nearer wins.
    EXPECT_EQ(PS::chooseCandidate(Items{{"Col de la Croix", 2500}, {"Refuge du Col", 800}}, "col"), 1u);
    // None contains it: any place within the radius.
    EXPECT_EQ(PS::chooseCandidate(Items{{"Pic Blanc", 1200}, {"Sommet far", 4000}}, "sommet"), 0u);
    // Exactly 3,000 m is out; no location is out.
    EXPECT_EQ(PS::chooseCandidate(Items{{"Col A", 3000}, {"Col B", std::nullopt}}, "col"), std::nullopt);
    // Equal distances: the first in the search's order.
    EXPECT_EQ(PS::chooseCandidate(Items{{"Lac", 900}, {"Col X", 500}, {"Col Y", 500}}, "col"), 1u);
    // Case aside.
    EXPECT_EQ(PS::chooseCandidate(Items{{"Lac", 100}, {"COL Z", 2000}}, "col"), 1u);
    // The result is an index, so an empty list must give nullopt, not 0.
    EXPECT_EQ(PS::chooseCandidate(Items{}, "col"), std::nullopt);
}

TEST(POISuggestion, LogLines)
{
    EXPECT_EQ(PS::areaOfInterestLine("Col du Galibier"), "Suggestion via areasOfInterest : Col du Galibier");
    EXPECT_EQ(PS::searchLine("col", 5), "Recherche « col » : 5 résultats");
    // The distance is cut to whole metres, not rounded: 799.9 gives 799.
    EXPECT_EQ(PS::retainedLine("Refuge du Col", 799.9), "Suggestion retenue : Refuge du Col (à 799 m)");
    EXPECT_EQ(PS::geocodingFailedLine("réseau"), "Géocodage inverse en échec : réseau");
    EXPECT_EQ(PS::searchFailedLine("réseau"), "MKLocalSearch en échec : réseau");
}
