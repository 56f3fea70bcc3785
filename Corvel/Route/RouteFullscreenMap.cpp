/*
 * Lays a look-only copy of the route's map over its window, with an exit button and a layer
 * picker. The constructor wires the controls, covers the window, fills the map and then enters;
 * refresh() rebuilds the map's whole input from the screen's models each time. The button and
 * Escape only clear the model's full-screen flag; leave() is the separate step that cuts what the
 * screen and the model send here and fades out.
 */
#include "Corvel/Route/RouteFullscreenMap.h"

#include <QShortcut>
#include <QToolButton>

#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Style/FullWindowOverlay.h"
#include "CorvelMapKit/MapLayer.h"

namespace corvel {

namespace {
constexpr int exitInset = 16;
constexpr int routePickerInset = 12;
} // namespace

RouteFullscreenMap::RouteFullscreenMap(RouteDetailModel& screen, RouteMapModel& model,
                                       const std::optional<TrackMapView::TileSource>& tiles, QWidget* window)
    : FullWindowOverlay(window), screen_(screen), model_(model), map_(new StageColoredMap(this)),
      exit_(makeExitFullscreenButton(this)),
      layers_(new LayerPicker(this))
{
    setObjectName(QStringLiteral("fullscreenMap"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    if (tiles)
        map_->setTileSource(*tiles);

    // The model is the connection's context, so Qt drops the connection when the model goes,
    // before the lambda could reach it.
    connect(exit_, &QToolButton::clicked, &model_, [this] { model_.setFullscreenMap(false); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the overlay or on a widget inside it, not elsewhere in
    // the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, &model_, [this] { model_.setFullscreenMap(false); });

    connect(layers_, &LayerPicker::layerChosen, this,
            [this](MapLayer layer) { screen_.layoutModel().setSelectedLayerRaw(std::string(rawValue(layer))); });

    coverWindow(window);
    refresh();
    enter();
}

void RouteFullscreenMap::leave()
{
    // The screen may go while the map fades: nothing of it is read from now on.
    disconnect(&screen_, nullptr, this, nullptr);
    disconnect(&model_, nullptr, this, nullptr);
    fadeOut();
}

void RouteFullscreenMap::refresh()
{
    StageColoredMap::Inputs in;
    in.activityId = screen_.routeId();
    in.activityType = screen_.route().activityType;
    in.coords = model_.coordinates();
    in.partStarts = model_.partStarts();
    in.lines = model_.lines();
    in.stages = model_.mapStages();
    in.waypoints = model_.fullscreenMarkers();
    in.showsLayerPicker = false;
    in.layer = baseLayer(screen_.layoutModel().selectedLayerRaw());
    layers_->setLayer(in.layer);
    // Sized first, so the first fit frames the line at the window's size.
    place();
    map_->apply(std::move(in));
}

void RouteFullscreenMap::place()
{
    map_->setGeometry(rect());
    exit_->move(width() - exitInset - exit_->width(), exitInset);
    // The picker takes its final size before the move, since its top edge is computed from its
    // height: in a window 800 high, a picker 30 high goes to 800 − 12 − 30 = 758.
    layers_->adjustSize();
    // The bottom-left corner: the middle of the bottom edge is the tile notice's, the right the attribution's.
    layers_->move(routePickerInset, height() - routePickerInset - layers_->height());
    exit_->raise();
    layers_->raise();
}

} // namespace corvel
