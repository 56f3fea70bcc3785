/*
 * Converts a route's waypoints to and from their stored JSON array, one object for each waypoint.
 * Both directions must agree on the keys and on the role names of `rawValue`; reading is all or
 * nothing, so a route is never rebuilt from part of its list.
 */
#include "CorvelCore/Track/RouteWaypointCodec.h"

#include "CorvelCore/Track/JsonColumn.h"

namespace corvel::RouteWaypointCodec {

std::optional<std::vector<std::uint8_t>> encode(std::span<const RouteWaypoint> waypoints)
{
    if (waypoints.empty())
        return std::nullopt;
    Json list = Json::array();
    for (const auto& w : waypoints) {
        Json element = Json::object();
        element["id"] = w.id.toString();
        element["latitude"] = w.latitude;
        element["longitude"] = w.longitude;
        // A missing name writes no key, which keeps it distinct from a name that is present but
        // empty.
        if (w.name)
            element["name"] = *w.name;
        element["role"] = std::string(rawValue(w.role));
        list.push_back(std::move(element));
    }
    return JsonColumn::encode(list, "routeWaypointsData");
}

std::vector<RouteWaypoint> decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return {};
    try {
        const Json document = JsonColumn::parse(bytes);
        std::vector<RouteWaypoint> waypoints;
        for (const auto& value : JsonColumn::array(document)) {
            const Json& element = JsonColumn::object(value);
            RouteWaypoint w;
            w.id = JsonColumn::requiredUuid(element, "id");
            w.latitude = JsonColumn::requiredNumber(element, "latitude");
            w.longitude = JsonColumn::requiredNumber(element, "longitude");
            w.name = JsonColumn::optionalString(element, "name");
            // Without a role the waypoint keeps its default, `shaping`; an unknown role discards
            // the waypoints already read too.
            if (auto role = JsonColumn::optionalString(element, "role")) {
                auto known = fromRawValue<RouteWaypoint::Role>(*role);
                if (!known)
                    return {};
                w.role = *known;
            }
            waypoints.push_back(std::move(w));
        }
        // Only `Unreadable` is turned into an empty list below; any other exception reaches the
        // caller.
        return waypoints;
    } catch (const JsonColumn::Unreadable&) {
        return {};
    }
}

} // namespace corvel::RouteWaypointCodec
