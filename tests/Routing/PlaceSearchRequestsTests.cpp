// The addresses of place search and what is read from Photon and Nominatim answers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "CorvelCore/Routing/PlaceSearchRequests.h"

namespace corvel {
namespace {

namespace P = PlaceSearchRequests;

TEST(PlaceSearchRequests, PhotonAddressEncodesTheTextAndNeverUsesTheLocale)
{
    // Kept as a copy, since the next setlocale call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    // Without a region the address has no position. A space becomes %20, the ampersand %26 so that
    // it cannot end the parameter, and é its two UTF-8 bytes, %C3%A9.
    const std::string plain = P::photonURL("http://h", "Col du Galibier & Télégraphe", std::nullopt);
    // With one extent at zero the position is still sent, but neither zoom nor bias scale.
    const std::string near =
        P::photonURL("http://h", "Chamonix", PlaceRegion{{45.9237, 6.8694}, 2 * 111'320.0, 0});
    const std::string boxed =
        P::photonURL("http://h", "Chamonix", PlaceRegion{{45.0, 6.0}, 2 * 111'320.0, 2 * 111'320.0});
    // The three addresses are built by now, so the locale can go back before the comparisons.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(plain, "http://h/api?q=Col%20du%20Galibier%20%26%20T%C3%A9l%C3%A9graphe&limit=8&lang=fr");
    EXPECT_EQ(near, "http://h/api?q=Chamonix&lat=45.923700&lon=6.869400&limit=8&lang=fr");
    // The visible region biases the search, it does not filter it: no box.
    EXPECT_EQ(boxed, "http://h/api?q=Chamonix&lat=45.000000&lon=6.000000&limit=8&lang=fr&zoom=7"
                     "&location_bias_scale=0.1");
}

TEST(PlaceSearchRequests, PhotonAnswer)
{
    // GeoJSON puts the longitude first, so [6.8694,45.9237] must come out as latitude 45.9237 and
    // longitude 6.8694. The last two features are dropped: one has a single coordinate, the other
    // nothing to show as a title.
    const auto places = P::parsePhoton(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","geometry":{"type":"Point","coordinates":[6.8694,45.9237]},
         "properties":{"name":"Chamonix-Mont-Blanc","county":"Haute-Savoie","state":"Auvergne-Rhône-Alpes",
                       "country":"France","osm_key":"place"}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[6.1,45.9]},
         "properties":{"street":"Rue Royale","housenumber":"12","city":"Annecy","country":"France"}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[6.1]},"properties":{"name":"Sans position"}},
        {"type":"Feature","geometry":{"type":"Point","coordinates":[6.1,45.9]},"properties":{}}]})");
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ((*places)[0], (PlaceResult{"Chamonix-Mont-Blanc", {45.9237, 6.8694}, "Chamonix-Mont-Blanc",
                                         "Haute-Savoie, Auvergne-Rhône-Alpes, France"}));
    // A place without a name keeps it unset, and its title is put together from house number and
    // street.
    EXPECT_EQ((*places)[1], (PlaceResult{std::nullopt, {45.9, 6.1}, "12 Rue Royale", "Annecy, France"}));
    // An unreadable answer gives none while an empty feature list gives an empty vector, so a
    // caller can tell failure from no match.
    EXPECT_FALSE(P::parsePhoton("<html>"));
    EXPECT_EQ(P::parsePhoton(R"({"features":[]})"), std::vector<PlaceResult>{});
}

TEST(PlaceSearchRequests, NominatimReverse)
{
    EXPECT_EQ(P::nominatimReverseURL("http://h", {45.5, 6.25}),
              "http://h/reverse?format=jsonv2&lat=45.500000&lon=6.250000&addressdetails=1&accept-language=fr");
    // A latitude that is not a number yields no address at all.
    EXPECT_FALSE(P::nominatimReverseURL("http://h", {std::nan(""), 6}));
    // Nominatim sends lat and lon as strings, which must be turned into numbers.
    const auto place = P::parseNominatimReverse(
        R"({"lat":"45.9","lon":"6.87","name":"Refuge du Lac Blanc",
            "address":{"village":"Argentière","county":"Haute-Savoie","country":"France"}})");
    EXPECT_EQ(place, (PlaceResult{"Refuge du Lac Blanc", {45.9, 6.87}, "Refuge du Lac Blanc",
                                  "Argentière, Haute-Savoie, France"}));
    // An error object is valid JSON but has no place in it, so the result is none.
    EXPECT_FALSE(P::parseNominatimReverse(R"({"error":"Unable to geocode"})"));
}

} // namespace
} // namespace corvel
