#pragma once
// The main window's map mode: a selected route shows its own stage-coloured
// map, anything else the overview of the listed or selected activities. Each
// map is built on first use, over the model its `MapModeModel` makes, and kept,
// hidden, while the other shows; the screen stays while the window shows
// another mode.

#include <QPointer>
#include <QStackedWidget>

#include <optional>

#include "Corvel/Map/MapModeModel.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Shell/ModeScreen.h"

namespace corvel {

class MapOverviewView;
class StagedRouteOverviewMap;
class WindowRegistry;

class MapModeScreen final : public QStackedWidget {
    Q_OBJECT

public:
    explicit MapModeScreen(const ModeScreenContext& context);

    /// Shows the route's map or the overview of what the list shows.
    void present(const ModeInputs& inputs);
    /// Where the maps built from now on take their tiles (tests: a loopback server).
    void setTileSource(TrackMapView::TileSource source) { tiles_ = std::move(source); }

    MapOverviewView* overviewMap() const;
    StagedRouteOverviewMap* routeMap() const;

private:
    MapModeModel model_;
    std::function<void(const Uuid&)> openActivity_;
    std::optional<TrackMapView::TileSource> tiles_;
    QPointer<MapOverviewView> overview_;
    QPointer<StagedRouteOverviewMap> routeMap_;
};

/// Sets the map mode's screen factory and declares the mode available.
void registerMapModeScreen(WindowRegistry& windows);

} // namespace corvel
