#pragma once
// The requests and answers of place search: text search and completion over a
// Photon geocoder ("/api", made for search as you type), and the reverse
// lookup over Nominatim. Addresses and parsing only: the application's
// service sends them. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// A place found by name or at a coordinate.
struct PlaceResult {
    std::optional<std::string> name;
    Coordinate coordinate;
    std::string title;    ///< the first line of a suggestion
    std::string subtitle; ///< where it lies (town, county, region, country)

    friend bool operator==(const PlaceResult&, const PlaceResult&) = default;
};

/// A region of the map: its centre and its extent in metres.
struct PlaceRegion {
    Coordinate center;
    double latitudeMetres = 0;  ///< north to south
    double longitudeMetres = 0; ///< east to west

    friend bool operator==(const PlaceRegion&, const PlaceRegion&) = default;
};

namespace PlaceSearchRequests {

inline constexpr int resultLimit = 8;

/// `base` + "/api?q=…&lat=…&lon=…&limit=8&lang=fr", with "&zoom=…&location_bias_scale=0.1"
/// for a region with an extent: results are biased towards it, never limited to it; the
/// text percent-encoded. Numbers never follow the process locale.
std::string photonURL(std::string_view base, std::string_view text, const std::optional<PlaceRegion>& region,
                      std::string_view language = "fr");
/// The places of a Photon answer in its order; none when it does not decode.
std::optional<std::vector<PlaceResult>> parsePhoton(std::string_view body);

/// `base` + "/reverse?format=jsonv2&lat=…&lon=…&addressdetails=1&accept-language=fr";
/// none for a coordinate no address can carry.
std::optional<std::string> nominatimReverseURL(std::string_view base, Coordinate point,
                                               std::string_view language = "fr");
/// The place of a Nominatim "jsonv2" answer: none when it does not decode or knows nothing there.
std::optional<PlaceResult> parseNominatimReverse(std::string_view body);

} // namespace PlaceSearchRequests

} // namespace corvel
