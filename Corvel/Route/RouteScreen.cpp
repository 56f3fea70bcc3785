/*
 * Registers the factory that turns a route item into a `RouteDetailView`, then marks the route
 * planner as available. Each run of the factory gathers the view's inputs from the given context,
 * builds the view under the context's parent and links the outline's stage requests to the window
 * registry.
 */
#include "Corvel/Route/RouteScreen.h"

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

void registerRouteScreen(WindowRegistry& windows, std::function<CalendarExportService&()> calendar,
                         RouteMapOptions map)
{
    // Calling an empty `std::function` throws, so the default is filled in before the factory
    // copies `calendar`.
    if (!calendar)
        calendar = []() -> CalendarExportService& { return CalendarExportService::shared(); };
    windows.setScreenFactory(ItemKind::route, [calendar, map](const ScreenContext& c) {
        RouteDetailModel::Inputs inputs{c.services,
                                           c.id,
                                           c.window.listVM(),
                                           c.navigation,
                                           &c.window,
                                           true,
                                           c.isStandaloneWindow(),
                                           calendar,
                                           c.session};
        auto* view = new RouteDetailView(inputs, c.parent, map);
        // With `view` as the context object, the connection ends when the view is destroyed. The
        // handler captures the registry alone, not the whole context.
        QObject::connect(&view->outline(), &RouteOutlineModel::stageWindowRequested, view,
                         [&windows = c.windows](const StageWindowRef& ref) { windows.openStageWindow(ref); });
        return ItemScreen{view, {}};
    });
    // "Nouveau parcours…" selects the route it makes, which this screen opens editable.
    windows.setFeatureAvailable(ShellFeature::routePlanner, true);
}

} // namespace corvel
