/*
 * Builds Overpass and Nominatim requests, sends them through the shared or given HTTP client and
 * decodes the answers. The line lookup goes from points to query to form body, then asks one
 * endpoint after another until an answer decodes; the coordinate lookup is a single GET. The
 * parsers tell an answer that cannot be decoded from one that holds nothing, and the endpoint loop
 * depends on that difference. Exceptions from the client end here and become an empty result.
 */
#include "CorvelCore/Routing/OSMNaming.h"

#include <array>
#include <cmath>
#include <exception>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace {

// Spelled out because std::isalnum follows the process locale and could let other bytes through
// unescaped.
bool isAsciiAlphanumeric(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The member as text when it is a string; nothing otherwise.
std::optional<std::string> text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::array<std::string, 4> OSMNaming::overpassEndpointsAt(const std::string& host)
{
    // The comparison is exact: the default host written with a trailing slash, say, counts as
    // one's own and gets no mirrors.
    if (host == ServiceHosts{}.overpass)
        return {
            host + "/api/interpreter",
            "https://maps.mail.ru/osm/tools/overpass/api/interpreter",
            "https://overpass.kumi.systems/api/interpreter",
            "https://overpass.private.coffee/api/interpreter",
        };
    // A host of one's own is the only one asked: the program talks to no other.
    return {host + "/api/interpreter", "", "", ""};
}

// Configuration{} reads the configured hosts at this moment, so a later change of them does not
// reach an object already built.
OSMNaming::OSMNaming() : OSMNaming(Configuration{}) {}

OSMNaming::OSMNaming(Configuration configuration, const HttpClient& client)
    : configuration_(std::move(configuration)), client_(client)
{
}

std::string OSMNaming::overpassQuery(std::span<const Coordinate> points)
{
    std::string list;
    for (const Coordinate& c : points) {
        if (!list.empty())
            list += ',';
        // Never the process locale: a French comma would break the list.
        list += Numbers::formatFixed(c.latitude, 5) + "," + Numbers::formatFixed(c.longitude, 5);
    }
    // The server gets 25 s, less than the 30 s of overpassTimeLimit, so it can give up before the
    // client does. Only the peak clause asks for a name; unnamed passes and saddles are left for
    // parseOverpass to drop.
    return "[out:json][timeout:25];(node(around:800," + list + ")[mountain_pass];node(around:800," + list
        + ")[natural=saddle];node(around:600," + list + ")[natural=peak][name];);out tags;";
}

std::string OSMNaming::overpassBody(std::string_view query)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string body = "data=";
    // Room for the worst case, where each byte becomes three characters, as "[" becomes "%5B".
    body.reserve(body.size() + query.size() * 3);
    for (const char ch : query) {
        // Without the cast a byte from 0x80 up could be negative where char is signed, and c >> 4
        // would index before the table.
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlphanumeric(c)) {
            body += ch;
        } else {
            body += '%';
            body += hex[c >> 4];
            body += hex[c & 0xF];
        }
    }
    return body;
}

// Nothing means "not decodable" and sends namedPoints to the next endpoint; an empty list is a
// valid answer and ends the search.
std::optional<std::vector<OSMNaming::NamedPoint>> OSMNaming::parseOverpass(std::string_view body)
{
    const auto root = JsonText::parse(body);
    if (!root || !root->is_object())
        return std::nullopt;
    const auto elements = root->find("elements");
    if (elements == root->end() || !elements->is_array())
        return std::nullopt;
    std::vector<NamedPoint> out;
    for (const auto& element : *elements) {
        if (!element.is_object())
            return std::nullopt;
        const auto lat = element.find("lat");
        const auto lon = element.find("lon");
        const auto tags = element.find("tags");
        // Present members of the wrong kind make the answer undecodable.
        if ((lat != element.end() && !lat->is_number()) || (lon != element.end() && !lon->is_number()))
            return std::nullopt;
        if (tags != element.end() && !tags->is_object())
            return std::nullopt;
        // Absent members only skip the element, while a member of the wrong kind, JSON null
        // included, has already rejected the whole answer above.
        if (lat == element.end() || lon == element.end() || tags == element.end() || tags->empty())
            continue;
        // Every tag is checked before the name is read, so a single number among the tags rejects
        // the answer even if the name is sound.
        for (const auto& [key, value] : tags->items())
            if (!value.is_string())
                return std::nullopt;
        auto name = text(*tags, "name");
        if (!name || name->empty())
            continue;
        out.push_back({{lat->get<double>(), lon->get<double>()}, std::move(*name)});
    }
    return out;
}

std::vector<OSMNaming::NamedPoint> OSMNaming::namedPoints(std::span<const Coordinate> points) const
{
    // An empty list would leave "around:800," without coordinates, which is no valid query.
    if (points.empty())
        return {};
    const std::string body = overpassBody(overpassQuery(points));
    for (const std::string& endpoint : configuration_.overpassEndpoints) {
        if (endpoint.empty())
            continue;
        // The try block sits inside the loop so that an exception costs one endpoint, not the
        // whole lookup. Each attempt has its own time limit: four endpoints at 30 s may add up to
        // about two minutes.
        try {
            const auto response = client_.post(
                endpoint, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, overpassTimeLimit);
            if (response.status != 200)
                continue;
            if (auto parsed = parseOverpass(response.body))
                return std::move(*parsed);
        } catch (const std::exception&) {
            // Unreachable, timed out or not an address: the next endpoint.
        }
    }
    return {};
}

std::optional<std::string> OSMNaming::reverseURL(Coordinate point) const
{
    if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude))
        return std::nullopt;
    // Six decimals of a degree are about 0.11 m of latitude, against about 1.1 m for the five in
    // the Overpass query.
    return HttpClient::url(configuration_.nominatim, "/reverse",
                           {{"format", "jsonv2"},
                            {"lat", Numbers::formatFixed(point.latitude, 6)},
                            {"lon", Numbers::formatFixed(point.longitude, 6)},
                            {"zoom", "14"},
                            {"addressdetails", "1"}});
}

std::optional<std::string> OSMNaming::parseReverse(std::string_view body)
{
    const auto root = JsonText::parse(body);
    if (!root || !root->is_object())
        return std::nullopt;
    const auto nameIt = root->find("name");
    if (nameIt != root->end() && !nameIt->is_string() && !nameIt->is_null())
        return std::nullopt;
    // Stands in for a missing or null address. It is a named object because the reference below
    // may bind to it for the rest of the method.
    const Json empty = Json::object();
    const auto addressIt = root->find("address");
    if (addressIt != root->end() && !addressIt->is_object() && !addressIt->is_null())
        return std::nullopt;
    const Json& address = addressIt != root->end() && addressIt->is_object() ? *addressIt : empty;
    // Stricter than a lookup needs: one address member that is not a string rejects the answer,
    // even if a village is given.
    for (const auto& [key, value] : address.items())
        if (!value.is_string())
            return std::nullopt;
    // The order is the priority. With an empty "village" and a filled "town", the loop passes over
    // the first and returns the second.
    static constexpr std::array places{"village", "town", "city", "hamlet", "municipality", "suburb", "locality"};
    for (const char* key : places)
        if (auto value = text(address, key); value && !value->empty())
            return value;
    if (auto name = text(*root, "name"); name && !name->empty())
        return name;
    return text(address, "county");
}

std::optional<std::string> OSMNaming::reverseName(Coordinate point) const
{
    const auto url = reverseURL(point);
    if (!url)
        return std::nullopt;
    try {
        const auto response = client_.get(*url, nominatimTimeLimit);
        if (response.status != 200)
            return std::nullopt;
        return parseReverse(response.body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvel
