// The base layer's and the slope overlay's tiles: where they come from, when they are asked for
// and reloaded, and the base layer's state said over the map.
#include "Corvel/MapWidget/TrackMapView.h"

#include <algorithm>
#include <utility>

#include "Corvel/MapWidget/MapTileStatus.h"
#include "Corvel/Shell/AppNotifications.h"

namespace corvel {

void TrackMapView::setTileSource(TileSource source)
{
    tiles_ = std::move(source);
    if (layerApplied_) {
        base_ = makeTiles(currentLayer_);
        connect(base_.get(), &MapTileLayer::stateChanged, this, &TrackMapView::followTileState);
        if (slope_)
            slope_ = makeTiles(MapLayer::ignSlopes);
        updateTiles();
        followTileState();
    }
}

void TrackMapView::postReloadMapTiles() { AppNotifications::shared().postReloadMapTiles(); }

void TrackMapView::reloadTiles()
{
    if (base_)
        base_->reload();
    if (slope_)
        slope_->reload();
}

std::unique_ptr<MapTileLayer> TrackMapView::makeTiles(MapLayer layer)
{
    TileSession& session = tiles_.session ? *tiles_.session : TileSession::shared();
    auto tiles = std::make_unique<MapTileLayer>(tileAddresses(layer, tiles_.servers), maxZoom(layer), session, nullptr,
                                                tiles_.pause);
    connect(tiles.get(), &MapTileLayer::tileArrived, this, qOverload<>(&QWidget::update));
    return tiles;
}

void TrackMapView::followTileState() { tileStatus_->follow(base_ ? base_->state() : MapTileLayer::State::ready); }

void TrackMapView::applyLayer(MapLayer layer)
{
    // A new base layer also takes the slope overlay off; the slope step puts it back where it belongs.
    currentLayer_ = layer;
    layerApplied_ = true;
    base_ = makeTiles(layer);
    connect(base_.get(), &MapTileLayer::stateChanged, this, &TrackMapView::followTileState);
    followTileState();
    slope_.reset();
}

void TrackMapView::updateSlopeOverlay(double requested)
{
    const double opacity = std::clamp(requested, 0.0, 1.0);
    const bool wanted = opacity > 0 && isIGN(currentLayer_);
    const bool shown = slope_ != nullptr;
    if (wanted == shown && opacity == slopeOpacity_)
        return;
    slopeOpacity_ = opacity;
    slope_.reset();
    if (wanted)
        slope_ = makeTiles(MapLayer::ignSlopes);
}

void TrackMapView::requestTiles(std::optional<double> devicePixelRatio)
{
    if (!isLaidOut())
        return;
    const double dpr = devicePixelRatio.value_or(devicePixelRatioF());
    if (base_)
        base_->update(camera_, dpr);
    if (slope_)
        slope_->update(camera_, dpr);
}

} // namespace corvel
