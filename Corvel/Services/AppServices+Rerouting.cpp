/*
 * Coroutines that finish at once: rerouting reports false, and the waypoints and the track come
 * back as default values.
 */
#include "Corvel/Services/AppServices.h"

namespace corvel {

QCoro::Task<bool> AppServices::rerouteRoute(Uuid, std::vector<RouteWaypoint>, std::vector<Coordinate>) { co_return false; }
QCoro::Task<std::vector<RouteWaypoint>> AppServices::loadRouteWaypoints(Uuid) { co_return {}; }
QCoro::Task<Track> AppServices::routeBetween(Coordinate, Coordinate) { co_return {}; }

} // namespace corvel
