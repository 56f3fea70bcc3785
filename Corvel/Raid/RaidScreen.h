#pragma once
// Plugs the raid screen into the window registry: the main window's detail
// column and a raid's own window build it for the raid kind.

#include <functional>
#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"

namespace corvel {

class CalendarExportService;
class WindowRegistry;

/// `calendar` gives the calendar service (the desktop's shared one by default);
/// `tiles` where the raid map takes its tiles (tests: a loopback server; none: the public servers).
void registerRaidScreen(WindowRegistry& windows, std::function<CalendarExportService&()> calendar = {},
                        std::optional<TrackMapView::TileSource> tiles = std::nullopt);

} // namespace corvel
