/*
 * Turns a coordinate into at most one placemark by sending a single HTTP request and mapping the
 * JSON answer. The request step sorts failures into error kinds and passes only the body of a 200
 * answer on to the static parser, which needs no network and can be run on a stored body. The
 * parser works out inland water before the areas of interest, because the areas leave out a name
 * already used for the water.
 */
#include "CorvelCore/Import/NominatimGeocoder.h"

#include <algorithm>
#include <array>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

std::string_view errorKindName(GeocodingErrorKind kind) noexcept
{
    switch (kind) {
    case GeocodingErrorKind::network: return "network";
    case GeocodingErrorKind::serviceError: return "serviceError";
    case GeocodingErrorKind::badAnswer: return "badAnswer";
    }
    return "unknown";
}

std::string_view localizedDescription(GeocodingErrorKind kind) noexcept
{
    switch (kind) {
    case GeocodingErrorKind::network: return "Le service de noms de lieux est injoignable.";
    case GeocodingErrorKind::serviceError: return "Le service de noms de lieux a refusé la demande.";
    case GeocodingErrorKind::badAnswer: return "La réponse du service de noms de lieux est illisible.";
    }
    return "Erreur du service de noms de lieux.";
}

namespace {

// Order is priority: `firstOf` stops at the first key with text, so an address holding both "city"
// and "village" yields the city.
constexpr std::array localityKeys{"city", "town", "village", "municipality"};
constexpr std::array subLocalityKeys{"suburb", "city_district", "borough", "quarter", "neighbourhood", "hamlet"};
// Address parts and place categories that name a notable spot rather than a settlement.
constexpr std::array interestKeys{"tourism", "natural", "leisure", "historic", "amenity", "mountain_pass", "man_made"};
// Consulted only under the "natural" category; "waterway" counts as water whatever its type.
constexpr std::array waterTypes{"water", "lake", "reservoir", "pond", "river", "stream"};

// An empty text counts as absent, so a blank field neither ends the search in `firstOf` nor
// reaches a placemark.
std::optional<std::string> nonEmptyField(const Json& object, std::string_view key)
{
    auto text = JsonText::string(object, key);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

template <std::size_t N>
std::optional<std::string> firstOf(const Json& object, const std::array<const char*, N>& keys)
{
    for (const char* key : keys)
        if (auto text = nonEmptyField(object, key))
            return text;
    return std::nullopt;
}

template <std::size_t N>
bool contains(const std::array<const char*, N>& list, std::string_view value)
{
    return std::any_of(list.begin(), list.end(), [&](const char* item) { return value == item; });
}

} // namespace

NominatimGeocoder::NominatimGeocoder() : NominatimGeocoder(Configuration{}) {}

// The client is kept by reference and must outlive the geocoder.
NominatimGeocoder::NominatimGeocoder(Configuration configuration, const HttpClient& client)
    : configuration_(std::move(configuration)), client_(client)
{
}

std::vector<Placemark> NominatimGeocoder::placemarks(std::string_view body)
{
    const auto document = JsonText::parse(body);
    if (!document || !document->is_object())
        throw GeocodingError(GeocodingErrorKind::badAnswer);
    // Nothing known at this place.
    if (document->contains("error"))
        return {};
    // A named local, because `address` may refer to it until the function returns. A missing or
    // malformed address then reads as one without fields instead of failing the whole answer.
    const Json empty = Json::object();
    const auto addressIt = document->find("address");
    const Json& address = addressIt != document->end() && addressIt->is_object() ? *addressIt : empty;
    const std::string category = JsonText::string(*document, "category").value_or("");
    const std::string type = JsonText::string(*document, "type").value_or("");

    Placemark placemark;
    placemark.name = nonEmptyField(*document, "name");
    placemark.locality = firstOf(address, localityKeys);
    placemark.subLocality = firstOf(address, subLocalityKeys);

    // For example, natural/lake is water, while natural/peak is not and its name becomes an area
    // of interest below.
    const bool isWater = category == "waterway" || (category == "natural" && contains(waterTypes, type));
    if (isWater)
        placemark.inlandWater = placemark.name;
    // Also reached when the place is water but has no name of its own.
    if (!placemark.inlandWater)
        placemark.inlandWater = nonEmptyField(address, "water");

    std::vector<std::string> areas;
    // Keeps the first occurrence of each name, so a place whose own name recurs among its address
    // parts is listed once.
    auto addArea = [&](const std::optional<std::string>& text) {
        if (text && std::find(areas.begin(), areas.end(), *text) == areas.end()
            && text != placemark.inlandWater)
            areas.push_back(*text);
    };
    // The place's own name goes in before the address parts, since `POISuggestion::areaOfInterest`
    // looks only at the first entry.
    if (!isWater && contains(interestKeys, category))
        addArea(placemark.name);
    for (const char* key : interestKeys)
        addArea(nonEmptyField(address, key));
    // With no area found the field stays unset rather than holding an empty list.
    if (!areas.empty())
        placemark.areasOfInterest = std::move(areas);
    return {std::move(placemark)};
}

std::vector<Placemark> NominatimGeocoder::reverseGeocode(double latitude, double longitude) const
{
    // The "jsonv2" format is the one that names the `category` field the parser reads; plain
    // "json" calls it "class".
    const std::string url = HttpClient::url(configuration_.baseUrl, "/reverse",
                                            {{"format", "jsonv2"},
                                             {"lat", Numbers::format(latitude)},
                                             {"lon", Numbers::format(longitude)},
                                             {"accept-language", configuration_.language}});
    HttpResponse response;
    try {
        response = client_.get(url);
    } catch (const HttpError& error) {
        throw GeocodingError(GeocodingErrorKind::network, error.what());
    }
    // Checked before parsing, so an error page is reported with its status and not as an
    // unreadable answer.
    if (response.status != 200)
        throw GeocodingError(GeocodingErrorKind::serviceError, std::to_string(response.status));
    return placemarks(response.body);
}

} // namespace corvel
