/*
 * Finds the path of one leg between two points by asking the routing service chosen in the
 * settings. `route` settles straight lines itself; otherwise it has a short-lived Requests object
 * build the address, call the service and decode the answer, and turns to BRouter when nothing
 * usable comes back. Failures travel as empty optionals, so a leg always has at least its two end
 * points, and its flag tells whether the chosen service supplied it. Keys come from the secret
 * store, after any key still in the settings has been moved there. Calls block, including the
 * waits between attempts.
 */
#include "CorvelCore/Routing/ConnectorRouter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

namespace {

using namespace std::chrono_literals;

using Positions = std::vector<std::vector<double>>;
using Path = std::optional<std::vector<Coordinate>>;

// These count the first try as well, so seven attempts have six waits between them and three have
// two.
constexpr int osrmAttempts = 7;
constexpr int brouterAttempts = 3;
constexpr auto orsTimeLimit = 60s;

// The shortest text that reads back as the same double, a whole number keeping
// ".0"; nothing for a value no address can carry.
std::optional<std::string> number(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    std::string text = Numbers::format(value);
    // A text with an exponent is left alone, since ".0" behind it would spoil the number: 48
    // becomes 48.0, 1e-07 stays.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// "lon,lat" (or "lat,lon" when `latitudeFirst`).
std::optional<std::string> pair(Coordinate c, bool latitudeFirst = false)
{
    const auto lat = number(c.latitude);
    const auto lon = number(c.longitude);
    if (!lat || !lon)
        return std::nullopt;
    return latitudeFirst ? *lat + "," + *lon : *lon + "," + *lat;
}

// A GeoJSON geometry record: `coordinates` is required and is an array of
// positions, each an array of numbers; anything else does not decode.
std::optional<Positions> decodeGeometry(const Json& geometry)
{
    if (!geometry.is_object())
        return std::nullopt;
    const auto it = geometry.find("coordinates");
    if (it == geometry.end() || !it->is_array())
        return std::nullopt;
    Positions positions;
    positions.reserve(it->size());
    for (const auto& position : *it) {
        if (!position.is_array())
            return std::nullopt;
        std::vector<double> numbers;
        numbers.reserve(position.size());
        for (const auto& value : position) {
            // One value that is not a number, even in a third place such as an elevation, rejects
            // the whole geometry. The length of a position is not checked here;
            // coordinatesFromLonLat drops the short ones.
            if (!value.is_number())
                return std::nullopt;
            numbers.push_back(value.get<double>());
        }
        positions.push_back(std::move(numbers));
    }
    return positions;
}

// An object whose required member `listKey` is an array of records, each with
// the required geometry member `geometryKey`; every element must decode.
std::optional<std::vector<Positions>> decodeList(const Json& root, const char* listKey, const char* geometryKey)
{
    if (!root.is_object())
        return std::nullopt;
    const auto list = root.find(listKey);
    if (list == root.end() || !list->is_array())
        return std::nullopt;
    std::vector<Positions> out;
    // Only the first element is used by firstPath, yet a malformed later one still makes the whole
    // answer count as a failure.
    for (const auto& element : *list) {
        if (!element.is_object())
            return std::nullopt;
        const auto geometry = element.find(geometryKey);
        if (geometry == element.end())
            return std::nullopt;
        auto positions = decodeGeometry(*geometry);
        if (!positions)
            return std::nullopt;
        out.push_back(std::move(*positions));
    }
    return out;
}

// The path of the first element of a list answer (OpenRouteService, GraphHopper, BRouter).
Path firstPath(const HttpResponse& response, const char* listKey, const char* geometryKey)
{
    if (response.status != 200)
        return std::nullopt;
    const auto root = JsonText::parse(response.body);
    if (!root)
        return std::nullopt;
    const auto list = decodeList(*root, listKey, geometryKey);
    if (!list || list->empty())
        return std::nullopt;
    return ConnectorRouter::coordinatesFromLonLat(list->front());
}

// The default branch takes whatever is neither foot nor bike. The `line` profile does not get this
// far, as `route` returns before it needs a name; the same holds for the three functions below.
std::string_view orsProfile(RouteProfile p)
{
    switch (p) {
    case RouteProfile::foot: return "foot-hiking";
    case RouteProfile::bike: return "cycling-mountain";
    default: return "driving-car";
    }
}

std::string_view graphHopperProfile(RouteProfile p)
{
    switch (p) {
    case RouteProfile::foot: return "hike";
    case RouteProfile::bike: return "bike";
    default: return "car";
    }
}

std::string_view brouterProfile(RouteProfile p)
{
    switch (p) {
    case RouteProfile::foot: return "hiking-mountain";
    case RouteProfile::bike: return "trekking";
    default: return "car-fast";
    }
}

std::string_view osrmProfile(RouteProfile p)
{
    switch (p) {
    case RouteProfile::foot: return "foot";
    case RouteProfile::bike: return "bike";
    default: return "car";
    }
}

// Only spaces and tabs are trimmed from a key. A line break at its end is not, so holdsControl
// then rejects the key.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool holdsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F;
    });
}

// The requests of one leg. Failures of every kind are expected outcomes here:
// each function gives a path or nothing and never throws.
class Requests {
public:
    // Endpoints, sleep function and client are held by reference, so they must outlive this
    // object; `route` creates one per leg from the router's own members.
    Requests(const ConnectorRouter::Configuration& configuration, const HttpClient& client)
        : endpoints_(configuration.endpoints), sleep_(configuration.sleep), client_(client)
    {
    }

    Path ign(Coordinate from, Coordinate to, std::string_view profile) const
    {
        const auto start = pair(from);
        const auto end = pair(to);
        if (!start || !end)
            return std::nullopt;
        const std::string url = endpoints_.ign + "/navigation/itineraire?resource=bdtopo-osrm&start=" + *start
            + "&end=" + *end + "&profile=" + std::string(profile) + "&optimization=fastest&geometryFormat=geojson";
        const auto response = get(url);
        if (!response || response->status != 200)
            return std::nullopt;
        const auto root = JsonText::parse(response->body);
        if (!root || !root->is_object())
            return std::nullopt;
        // The geometry sits directly in the root object here, not in a list of results, hence no
        // use of firstPath.
        const auto geometry = root->find("geometry");
        if (geometry == root->end())
            return std::nullopt;
        const auto positions = decodeGeometry(*geometry);
        if (!positions)
            return std::nullopt;
        return ConnectorRouter::coordinatesFromLonLat(*positions);
    }

    Path openRouteService(Coordinate from, Coordinate to, std::string_view profile, const std::string& key) const
    {
        const auto fromLon = number(from.longitude), fromLat = number(from.latitude);
        const auto toLon = number(to.longitude), toLat = number(to.latitude);
        if (!fromLon || !fromLat || !toLon || !toLat)
            return std::nullopt;
        // The body is joined by hand without escaping, which works because only texts made by
        // `number` go into it. Longitude comes first in each position.
        const std::string body =
            "{\"coordinates\":[[" + *fromLon + "," + *fromLat + "],[" + *toLon + "," + *toLat + "]]}";
        const std::string url = endpoints_.openRouteService + "/v2/directions/" + std::string(profile) + "/geojson";
        try {
            // The key travels unencoded as a header value, which is why apiKey refuses control
            // characters. This is a single attempt with its own time limit.
            const auto response = client_.post(url, body,
                                           {{"Authorization", key}, {"Content-Type", "application/json"}},
                                           std::chrono::duration_cast<std::chrono::milliseconds>(orsTimeLimit));
            return firstPath(response, "features", "geometry");
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    Path graphHopper(Coordinate from, Coordinate to, std::string_view profile, const std::string& key) const
    {
        // This service takes latitude first in its address, yet its answer is read longitude first
        // like the others.
        const auto start = pair(from, true);
        const auto end = pair(to, true);
        if (!start || !end)
            return std::nullopt;
        // `points_encoded=false` asks for plain coordinate arrays; an encoded line would be a
        // string, which decodeGeometry rejects. The key is part of the address here, so it has to
        // be percent-encoded.
        const std::string url = endpoints_.graphHopper + "/api/1/route?point=" + *start + "&point=" + *end
            + "&profile=" + std::string(profile) + "&points_encoded=false&key=" + HttpClient::percentEncode(key);
        const auto response = get(url);
        if (!response)
            return std::nullopt;
        return firstPath(*response, "paths", "points");
    }

    Path brouter(Coordinate from, Coordinate to, std::string_view profile) const
    {
        const auto start = pair(from);
        const auto end = pair(to);
        if (!start || !end)
            return std::nullopt;
        const std::string url = endpoints_.brouter + "/brouter?lonlats=" + *start + "|" + *end
            + "&profile=" + std::string(profile) + "&alternativeidx=0&format=geojson";
        // Any failure leads to another attempt: a failed call, another status, an answer that does
        // not decode or a path under two points. The waits are 800 and 1600 ms, with none after
        // the last attempt.
        for (int attempt = 0; attempt < brouterAttempts; ++attempt) {
            if (const auto response = get(url))
                if (auto path = firstPath(*response, "features", "geometry"))
                    return path;
            if (attempt < brouterAttempts - 1)
                sleep_(std::chrono::milliseconds(800 * (attempt + 1)));
        }
        return std::nullopt;
    }

    // The default provider: an OSRM-compatible service. Its not-found codes end
    // the attempts at once; an answer is never retried.
    Path osrm(Coordinate from, Coordinate to, std::string_view profile) const
    {
        const auto start = pair(from);
        const auto end = pair(to);
        if (!start || !end)
            return std::nullopt;
        const std::string url = endpoints_.osrm + "/route/v1/" + std::string(profile) + "/" + *start + ";" + *end
            + "?overview=full&geometries=geojson";
        for (int attempt = 0; attempt < osrmAttempts; ++attempt) {
            if (const auto response = get(url)) {
                const auto root = JsonText::parse(response->body);
                // The code is read before the status is looked at, so a not-found code ends the
                // attempts even in an error answer. A body without a readable code leaves this
                // empty, matches none of the comparisons and leads to a retry.
                const auto code = root && root->is_object() ? JsonText::string(*root, "code") : std::nullopt;
                if (code == "NoRoute" || code == "NoSegment")
                    return std::nullopt;
                // Whatever osrmRoute makes of an "Ok" answer is final, even nothing: the same
                // request would not be expected to bring a better line.
                if (response->status == 200 && code == "Ok")
                    return osrmRoute(*root);
            }
            // The wait grows by 600 ms per attempt up to 3 seconds: 600, 1200, 1800, 2400, 3000
            // and 3000 ms, 12 seconds in all on top of the calls themselves.
            if (attempt < osrmAttempts - 1)
                sleep_(std::min(std::chrono::milliseconds(600 * (attempt + 1)), std::chrono::milliseconds(3000)));
        }
        return std::nullopt;
    }

private:
    std::optional<HttpResponse> get(const std::string& url) const
    {
        // Turns an exception from the client into an empty result, so that the retry loops treat
        // it as one more failed attempt instead of being left early.
        try {
            return client_.get(url);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The first route's line, without the points that are no valid coordinate;
    // kept even when fewer than two remain (the leg then fails).
    static Path osrmRoute(const Json& root)
    {
        const auto routes = root.find("routes");
        if (routes == root.end() || !routes->is_array() || routes->empty())
            return std::nullopt;
        const Json& first = routes->front();
        if (!first.is_object())
            return std::nullopt;
        const auto geometry = first.find("geometry");
        if (geometry == first.end() || !geometry->is_object())
            return std::nullopt;
        const auto line = geometry->find("coordinates");
        if (line == geometry->end() || !line->is_array())
            return std::nullopt;
        std::vector<Coordinate> out;
        out.reserve(line->size());
        for (const auto& position : *line) {
            // More lenient than decodeGeometry: a malformed position is skipped and the rest of
            // the line is kept.
            if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number())
                continue;
            // GeoJSON puts longitude first, while Coordinate takes latitude first, hence the
            // swapped indices.
            const Coordinate c{position[1].get<double>(), position[0].get<double>()};
            if (c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180)
                out.push_back(c);
        }
        return out;
    }

    const ConnectorRouter::Endpoints& endpoints_;
    const std::function<void(std::chrono::nanoseconds)>& sleep_;
    const HttpClient& client_;
};

// Two points are the least that make a line. The size test matters for osrmRoute, which can return
// a shorter list, even an empty one.
bool usable(const Path& path) { return path && path->size() >= 2; }

} // namespace

ConnectorRouter::ConnectorRouter(Settings& defaults, SecretStore& secrets)
    : ConnectorRouter(defaults, secrets, Configuration{})
{
}

ConnectorRouter::ConnectorRouter(Settings& defaults, SecretStore& secrets, Configuration configuration,
                                 const HttpClient& client)
    : defaults_(defaults), secrets_(secrets), configuration_(std::move(configuration)), client_(client)
{
    // Calling an empty std::function throws, so a configuration without a sleep function gets one
    // that blocks the calling thread.
    if (!configuration_.sleep)
        configuration_.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

// The flag in the result is false for a straight line that was asked for and for an answer of the
// chosen service, and true for a BRouter replacement or a straight line drawn because routing
// failed.
RoutedLeg ConnectorRouter::route(RouteProfile profile, Coordinate from, Coordinate to) const
{
    const RoutedLeg straight{{from, to}, false};
    if (profile == RouteProfile::line)
        return straight;
    const RoutingProvider provider = currentProvider();
    if (provider == RoutingProvider::line)
        return straight;

    const Requests requests(configuration_, client_);
    Path answer;
    switch (provider) {
    case RoutingProvider::ign:
        // Only two profiles are used with this service, so a bike leg is routed as a pedestrian
        // one.
        answer = requests.ign(from, to, profile == RouteProfile::car ? "car" : "pedestrian");
        break;
    case RoutingProvider::ors:
        // No key: straight to the fallback, reported like a failure of the service.
        if (const auto key = apiKey(provider))
            answer = requests.openRouteService(from, to, orsProfile(profile), *key);
        break;
    case RoutingProvider::graphhopper:
        if (const auto key = apiKey(provider))
            answer = requests.graphHopper(from, to, graphHopperProfile(profile), *key);
        break;
    case RoutingProvider::brouter:
        answer = requests.brouter(from, to, brouterProfile(profile));
        break;
    case RoutingProvider::osrm:
        answer = requests.osrm(from, to, osrmProfile(profile));
        break;
    case RoutingProvider::line:
        break;
    }
    if (usable(answer))
        return {std::move(*answer), false};
    // BRouter has already used up its attempts, so asking it again as its own fallback would only
    // repeat the waits.
    if (provider == RoutingProvider::brouter)
        return {{from, to}, true};

    // The fallback runs after the chosen service has given up, so the waits add up: with OSRM, up
    // to 12 seconds there and 2.4 more here, besides the calls.
    auto fallback = requests.brouter(from, to, brouterProfile(profile));
    if (!usable(fallback))
        return {{from, to}, true};
    consoleLine("⚠️ [ConnectorRouter] " + std::string(displayName(provider)) + " indisponible → repli BRouter");
    return {std::move(*fallback), true};
}

// True for the three services that are asked without a key. The answer follows the current
// setting, so it can change between two legs.
bool ConnectorRouter::needsPacing() const
{
    const auto p = currentProvider();
    return p == RoutingProvider::osrm || p == RoutingProvider::ign || p == RoutingProvider::brouter;
}

RoutingProvider ConnectorRouter::currentProvider() const
{
    // Read afresh on each call, so a changed setting applies from the next leg. A value that names
    // no known provider gives OSRM.
    return fromRawValue<RoutingProvider>(defaults_.value(PreferenceKeys::routingProvider)).value_or(RoutingProvider::osrm);
}

std::optional<std::string> ConnectorRouter::apiKey(RoutingProvider provider) const
{
    // Doubles as the test for providers that use a key: the others get no account and leave with
    // nothing just below.
    const char* account = provider == RoutingProvider::ors           ? orsKeyAccount
                          : provider == RoutingProvider::graphhopper ? graphHopperKeyAccount
                                                                     : nullptr;
    if (!account)
        return std::nullopt;
    const auto& legacyKey =
        provider == RoutingProvider::ors ? PreferenceKeys::legacyOrsApiKey : PreferenceKeys::legacyGraphHopperApiKey;

    std::optional<std::string> stored;
    // A key found in the settings takes precedence over the store and replaces what the store
    // holds for that account.
    if (auto legacy = defaults_.value(legacyKey)) {
        // A key from before the secret store: moved there, and taken out of the
        // settings file only once the store holds it, so it is never lost.
        stored = std::move(legacy);
        try {
            // The order matters: if storing throws, the removal is skipped, the key still serves
            // this leg, and the next call tries the move again.
            secrets_.setPassword(account, *stored);
            defaults_.remove(legacyKey);
        } catch (const std::exception&) {
        }
    } else {
        try {
            stored = secrets_.password(account);
        } catch (const std::exception&) {
            // A store that cannot be read counts as having no key, so `route` goes on to its
            // fallback.
            return std::nullopt;
        }
    }
    if (!stored)
        return std::nullopt;

    // A view into `stored`, narrowed without copying, so `stored` must stay alive until the copy
    // at the end. The trimmed text is not written back to the store.
    std::string_view key = *stored;
    while (!key.empty() && isBlank(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && isBlank(key.back()))
        key.remove_suffix(1);
    // A control character (a line break) could change the request it travels in.
    if (key.empty() || holdsControl(key))
        return std::nullopt;
    return std::string(key);
}

std::optional<std::vector<Coordinate>>
ConnectorRouter::coordinatesFromLonLat(const std::vector<std::vector<double>>& positions)
{
    std::vector<Coordinate> out;
    out.reserve(positions.size());
    // Positions with fewer than two values are dropped and values past the second are ignored:
    // [6.1, 45.9, 1200] becomes latitude 45.9, longitude 6.1.
    for (const auto& position : positions)
        if (position.size() >= 2)
            out.push_back({position[1], position[0]});
    // Counted after the short positions are gone, so a list of three with two of them too short
    // gives nothing.
    if (out.size() < 2)
        return std::nullopt;
    return out;
}

} // namespace corvel
