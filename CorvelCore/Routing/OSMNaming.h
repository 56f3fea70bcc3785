#pragma once
// Names for points of a route from OpenStreetMap data: passes, saddles and
// named peaks near a line of points (Overpass, the configured host, or at
// the public default four endpoints tried in order), and the place name at one coordinate (Nominatim reverse). Every
// failure is an empty list or no name; nothing is thrown, logged or cached.
// Calls block on the network and are meant for a worker thread; the object
// keeps only its configuration, so one may serve any number of threads.

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/ServiceHosts.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

class OSMNaming {
public:
    struct NamedPoint {
        Coordinate coordinate;
        std::string name; ///< never empty

        friend bool operator==(const NamedPoint&, const NamedPoint&) = default;
    };

    struct Configuration {
        /// Interpreter addresses, tried in this order (an empty one is
        /// passed over); by default those of the configured host.
        std::array<std::string, 4> overpassEndpoints = overpassEndpointsAt(configuredServiceHosts().overpass);
        /// Scheme and host of the Nominatim service, no trailing slash; by
        /// default the configured one (`configuredServiceHosts`).
        std::string nominatim = configuredServiceHosts().nominatim;
    };

    /// The interpreters of an Overpass host: at the public default, the main
    /// public instance then three public mirrors; any other host alone.
    static std::array<std::string, 4> overpassEndpointsAt(const std::string& host);

    static constexpr std::chrono::milliseconds overpassTimeLimit{30'000};
    static constexpr std::chrono::milliseconds nominatimTimeLimit{20'000};

    /// Over the public services and the shared client (its User-Agent names the application).
    OSMNaming();
    explicit OSMNaming(Configuration configuration, const HttpClient& client = HttpClient::shared());

    /// Named passes, saddles and peaks near the line through `points`, in the
    /// answer's order; no request for no point.
    std::vector<NamedPoint> namedPoints(std::span<const Coordinate> points) const;
    /// The place name at `point`: village, town, city, hamlet, municipality,
    /// suburb, locality, then the answer's name, then the county.
    std::optional<std::string> reverseName(Coordinate point) const;

    /// The Overpass query for `points` (five decimals each, in order).
    static std::string overpassQuery(std::span<const Coordinate> points);
    /// "data=" and the query with every character but ASCII letters and digits escaped.
    static std::string overpassBody(std::string_view query);
    /// The named points of an Overpass answer; none when it does not decode.
    static std::optional<std::vector<NamedPoint>> parseOverpass(std::string_view body);
    /// The reverse-lookup address of `point`; none for a coordinate no address can carry.
    std::optional<std::string> reverseURL(Coordinate point) const;
    /// The place name of a Nominatim answer; none when it does not decode or names nothing.
    static std::optional<std::string> parseReverse(std::string_view body);

private:
    Configuration configuration_;
    const HttpClient& client_;
};

} // namespace corvel
