#pragma once
// Plugs the activity screen into the window registry: the main window's
// detail column (which hands it the next selected activity in place) and the
// window of one activity both build it through this factory.

#include <functional>
#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"

namespace corvel {

class CalendarExportService;
class WindowRegistry;

struct ActivityScreenOptions {
    /// The calendar of the calendar action, asked for when a screen is built; none: no calendar.
    std::function<CalendarExportService*()> calendar;
    /// Where the screen's maps take their tiles (tests: a loopback server); none: the public servers.
    std::optional<TrackMapView::TileSource> tiles;
};

/// The options of the application: the shared calendar service, the public tile servers.
ActivityScreenOptions standardActivityScreenOptions();

void registerActivityScreen(WindowRegistry& windows, ActivityScreenOptions options = standardActivityScreenOptions());

} // namespace corvel
