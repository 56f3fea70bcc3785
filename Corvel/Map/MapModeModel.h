#pragma once
// The map mode's state without widgets: it makes the model of each map the
// mode shows, the overview of the listed activities (its tracks read through
// the window's reader) and a route's stage-coloured map (over the hub's store),
// so that its screen never reaches the store.

#include <memory>

#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

class AppServices;
class MapOverviewModel;
class StagedRouteMapModel;
class WindowModel;

class MapModeModel final {
public:
    MapModeModel(AppServices& services, WindowModel& window) : services_(services), window_(window) {}

    std::unique_ptr<MapOverviewModel> makeOverview() const;
    /// Starts loading the route's track and stages.
    std::unique_ptr<StagedRouteMapModel> makeRouteMap(ActivitySummary route) const;

private:
    AppServices& services_;
    WindowModel& window_;
};

} // namespace corvel
