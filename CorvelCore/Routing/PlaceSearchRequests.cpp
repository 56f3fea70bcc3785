/*
 * Turns a search text or a coordinate into a request address, and the JSON answer into PlaceResult
 * values. Both parsers build a title from the best text available, then collect the wider places
 * and let join drop repeats, so the subtitle does not say the title again. They need only the
 * outer frame of the answer to be right: an optional text of the wrong kind counts as absent.
 * Nothing is sent from here and no state is kept between calls.
 */
#include "CorvelCore/Routing/PlaceSearchRequests.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel::PlaceSearchRequests {

namespace {

// Length of the equator, taken as the width of the whole world at zoom 0; each zoom level halves
// the width shown.
constexpr double earthCircumferenceMetres = 40'075'016.7;
constexpr double locationBiasScale = 0.1;

// An empty string counts as absent, so the callers' fallback chains go on to the next key instead
// of stopping at a blank.
std::optional<std::string> nonEmptyText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    auto value = it->get<std::string>();
    if (value.empty())
        return std::nullopt;
    return value;
}

std::string join(const std::vector<std::string>& parts, const std::string& leaveOut)
{
    std::string out;
    // Seeding the list with the title keeps it out of the subtitle. With title "Lyon" and parts
    // "Lyon", "Rhône", "Rhône", "France" the result is "Rhône, France". Only exact repeats are
    // dropped.
    std::vector<std::string> seen{leaveOut};
    for (const auto& part : parts) {
        if (part.empty() || std::find(seen.begin(), seen.end(), part) != seen.end())
            continue;
        seen.push_back(part);
        if (!out.empty())
            out += ", ";
        out += part;
    }
    return out;
}

bool finite(Coordinate c) { return std::isfinite(c.latitude) && std::isfinite(c.longitude); }

} // namespace

std::string photonURL(std::string_view base, std::string_view text, const std::optional<PlaceRegion>& region,
                      std::string_view language)
{
    HttpQuery query{{"q", std::string(text)}};
    // A centre that is not finite drops the whole bias; the search by text still goes out.
    if (region && finite(region->center)) {
        const Coordinate c = region->center;
        query.push_back({"lat", Numbers::formatFixed(c.latitude, 6)});
        query.push_back({"lon", Numbers::formatFixed(c.longitude, 6)});
    }
    query.push_back({"limit", std::to_string(resultLimit)});
    query.push_back({"lang", std::string(language)});
    // A zero extent would divide by zero below. Such a region still biases by its centre, only
    // without a zoom.
    if (region && finite(region->center) && std::isfinite(region->latitudeMetres)
        && std::isfinite(region->longitudeMetres) && region->latitudeMetres > 0 && region->longitudeMetres > 0) {
        // A bias, not a filter (a box would hide the places just off the
        // map): the zoom of a map showing the region sets how far the bias
        // reaches, and a scale under Photon's default favours nearness over
        // prominence.
        const double extent = std::max(region->latitudeMetres, region->longitudeMetres);
        // An extent of 10 000 m gives log2(4007.5) = 11.97, so zoom 12; 100 m gives 18.6, rounded
        // to 19 and held at 18. An extent wider than the equator would go below 0 and is held
        // there.
        const double zoom = std::clamp(std::round(std::log2(earthCircumferenceMetres / extent)), 0.0, 18.0);
        query.push_back({"zoom", Numbers::formatFixed(zoom, 0)});
        query.push_back({"location_bias_scale", Numbers::formatFixed(locationBiasScale, 1)});
    }
    return HttpClient::url(base, "/api", query);
}

// Nothing is returned only when the frame (object, "features" array) is wrong. A feature that
// cannot be used is skipped and the others are kept, so the list may be empty.
std::optional<std::vector<PlaceResult>> parsePhoton(std::string_view body)
{
    const auto root = JsonText::parse(body);
    if (!root || !root->is_object())
        return std::nullopt;
    const auto features = root->find("features");
    if (features == root->end() || !features->is_array())
        return std::nullopt;
    std::vector<PlaceResult> out;
    for (const auto& feature : *features) {
        if (!feature.is_object())
            continue;
        const auto geometry = feature.find("geometry");
        const auto properties = feature.find("properties");
        if (geometry == feature.end() || !geometry->is_object() || properties == feature.end()
            || !properties->is_object())
            continue;
        const auto position = geometry->find("coordinates");
        if (position == geometry->end() || !position->is_array() || position->size() < 2
            || !(*position)[0].is_number() || !(*position)[1].is_number())
            continue;
        // GeoJSON puts longitude first, so index 1 is the latitude.
        const Coordinate c{(*position)[1].get<double>(), (*position)[0].get<double>()};
        if (!finite(c) || std::abs(c.latitude) > 90 || std::abs(c.longitude) > 180)
            continue;
        const Json& p = *properties;
        PlaceResult result;
        result.coordinate = c;
        result.name = nonEmptyText(p, "name");
        const auto street = nonEmptyText(p, "street");
        const auto number = nonEmptyText(p, "housenumber");
        const auto city = nonEmptyText(p, "city");
        // Title by preference: name, then street with its number in front ("12 Rue Haute"), then
        // city. A feature with none of these, such as one holding only a country, is left out.
        if (result.name)
            result.title = *result.name;
        else if (street)
            result.title = number ? *number + " " + *street : *street;
        else if (city)
            result.title = *city;
        else
            continue;
        std::vector<std::string> parts;
        // The street goes into the subtitle only when the name has taken the title; otherwise it
        // is the title already.
        if (result.name && street)
            parts.push_back(number ? *number + " " + *street : *street);
        for (const char* key : {"city", "county", "state", "country"})
            if (auto value = nonEmptyText(p, key))
                parts.push_back(*value);
        result.subtitle = join(parts, result.title);
        out.push_back(std::move(result));
    }
    return out;
}

std::optional<std::string> nominatimReverseURL(std::string_view base, Coordinate point, std::string_view language)
{
    if (!finite(point))
        return std::nullopt;
    return HttpClient::url(base, "/reverse",
                           {{"format", "jsonv2"},
                            {"lat", Numbers::formatFixed(point.latitude, 6)},
                            {"lon", Numbers::formatFixed(point.longitude, 6)},
                            {"addressdetails", "1"},
                            {"accept-language", std::string(language)}});
}

std::optional<PlaceResult> parseNominatimReverse(std::string_view body)
{
    const auto root = JsonText::parse(body);
    // Nominatim reports a point where it knows nothing as an object with an "error" member, not
    // necessarily as a failed request.
    if (!root || !root->is_object() || root->contains("error"))
        return std::nullopt;
    // Nominatim writes these two as JSON strings, so they are read as text and then parsed; JSON
    // numbers here would give no result.
    const auto lat = nonEmptyText(*root, "lat");
    const auto lon = nonEmptyText(*root, "lon");
    if (!lat || !lon)
        return std::nullopt;
    const auto latitude = Numbers::parseDouble(*lat);
    const auto longitude = Numbers::parseDouble(*lon);
    if (!latitude || !longitude || !finite({*latitude, *longitude}))
        return std::nullopt;
    const Json empty = Json::object();
    const auto addressIt = root->find("address");
    const Json& address = addressIt != root->end() && addressIt->is_object() ? *addressIt : empty;
    PlaceResult result;
    result.coordinate = {*latitude, *longitude};
    result.name = nonEmptyText(*root, "name");
    std::optional<std::string> place;
    // The assignment inside the condition is meant: place keeps the first non-empty value after
    // the break, and is empty when no key matches.
    for (const char* key : {"village", "town", "city", "hamlet", "municipality", "suburb", "locality"})
        if ((place = nonEmptyText(address, key)))
            break;
    if (result.name)
        result.title = *result.name;
    else if (place)
        result.title = *place;
    else if (auto display = nonEmptyText(*root, "display_name"))
        result.title = *display;
    else
        return std::nullopt;
    std::vector<std::string> parts;
    // Added even when place is also the title, since join leaves the title out. With a name as
    // title, the subtitle then starts with the village or town.
    if (place)
        parts.push_back(*place);
    for (const char* key : {"county", "state", "country"})
        if (auto value = nonEmptyText(address, key))
            parts.push_back(*value);
    result.subtitle = join(parts, result.title);
    return result;
}

} // namespace corvel::PlaceSearchRequests
