/*
 * Switches one stacked widget between two maps: a route in the inputs wins, and without one the
 * shown activities go to the overview. The first `present` for a map creates it with its data and
 * tile source, while later calls only hand it new data, so `setTileSource` has to run before that
 * first `present`. The QPointer members turn null if Qt deletes a map, and the next `present` then
 * builds it again.
 */
#include "Corvel/Map/MapModeScreen.h"

#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

MapModeScreen::MapModeScreen(const ModeScreenContext& context)
    : QStackedWidget(context.parent), model_(context.services, context.window), openActivity_(context.openActivity)
{
    setObjectName(QStringLiteral("mapModeScreen"));
}

MapOverviewView* MapModeScreen::overviewMap() const { return overview_; }
StagedRouteOverviewMap* MapModeScreen::routeMap() const { return routeMap_; }

void MapModeScreen::present(const ModeInputs& inputs)
{
    if (inputs.route) {
        if (!routeMap_) {
            routeMap_ = new StagedRouteOverviewMap(model_.makeRouteMap(*inputs.route), this);
            if (tiles_)
                routeMap_->setTileSource(*tiles_);
            addWidget(routeMap_);
        } else {
            routeMap_->model().setActivity(*inputs.route);
        }
        setCurrentWidget(routeMap_);
        return;
    }
    if (!overview_) {
        overview_ = new MapOverviewView(model_.makeOverview(), inputs.shown, [open = openActivity_](Uuid id) { open(id); },
                                        this);
        if (tiles_)
            overview_->setTileSource(*tiles_);
        addWidget(overview_);
    } else {
        overview_->setActivities(inputs.shown);
    }
    setCurrentWidget(overview_);
}

void registerMapModeScreen(WindowRegistry& windows)
{
    windows.setFeatureAvailable(ShellFeature::mapOverview, true);
    windows.setModeScreenFactory(VisualizationMode::mapOverview, [](const ModeScreenContext& context) {
        auto* screen = new MapModeScreen(context);
        // The callback doesn't own the screen: once Qt has deleted it, this pointer is null and a
        // call does nothing.
        QPointer<MapModeScreen> shown(screen);
        return ModeScreen{screen, [shown](const ModeInputs& inputs) {
                              if (shown)
                                  shown->present(inputs);
                          }};
    });
}

} // namespace corvel
