#pragma once
// Plugs the route screen into the window registry: the main window's detail
// column and a route's own window build it for the route kind.

#include <functional>

#include "Corvel/Route/RouteMapSection.h"

namespace corvel {

class CalendarExportService;
class WindowRegistry;

/// `calendar` gives the calendar service (the desktop's shared one by default);
/// `map` the route map's place search and tiles (the public services by default).
void registerRouteScreen(WindowRegistry& windows, std::function<CalendarExportService&()> calendar = {},
                         RouteMapOptions map = {});

} // namespace corvel
