// What the map shows, as the scene its renderer draws on the widget or on any painter.
#include "Corvel/MapWidget/TrackMapView.h"

#include <QPaintEngine>
#include <QPainter>

#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

// Each frame is assembled from the view's current state as a MapScene and handed to the renderer,
// by paintEvent for the widget or by render for any painter. Markers and tracks come as the last
// update left them, while photo groups are formed here for the current camera and ratio. A change
// of state therefore shows only once another paint is requested.
void TrackMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The ratio of what is really painted: the screen, or the image a widget is
    // rendered into (pictures, exports), where the painter's device is still the widget.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    render(painter, target->devicePixelRatioF());
}

MapScene TrackMapView::scene() const { return scene(devicePixelRatioF()); }

MapScene TrackMapView::scene(double dpr) const
{
    MapScene scene;
    scene.camera = camera_;
    if (base_)
        scene.tiles.push_back({currentLayer_, 1, base_->images()});
    if (slope_)
        scene.tiles.push_back({MapLayer::ignSlopes, slopeOpacity_, slope_->images()});
    scene.tracks = {trackLines_, TrackStyle{4, SystemColors::blue()}};
    if (focusLines_)
        scene.stretches.push_back({focusLines_, TrackStyle{7, SystemColors::blue()}});
    for (const auto& id : poiOrder_) {
        const MapPOIItem& item = pois_.at(id);
        scene.balloons.push_back({item.coordinate, item.color, item.systemImage, item.title});
    }
    for (const PhotoGroup& group : photoGroups()) {
        const auto& m = photos_.at(group.ids.front());
        // A photo alone keeps its own thumbnail; only two or more get the composed picture, placed
        // at the first one's coordinate.
        scene.photos.push_back({m.item.coordinate, group.ids.size() == 1 ? m.image : groupImage(m, group.ids.size(), dpr),
                                MapSceneImage::Anchor::centre});
    }
    if (pin_)
        scene.highlights.push_back(*pin_);
    if (focus_ && focus_->hovered())
        scene.highlights.push_back(focus_->hovered()->coordinate);
    const auto& list = waypoints_.annotations();
    // Relies on waypointImages_ having one entry per annotation, in the same order.
    for (std::size_t i = 0; i < list.size(); ++i)
        scene.waypoints.push_back({list[i].coordinate, waypointImages_[i],
                                   list[i].isPreview ? MapSceneImage::Anchor::tip : MapSceneImage::Anchor::centre});
    if (auto c = crosshairCenter())
        scene.crosshair = MapSceneCrosshair{*c, dragCrosshair_ ? std::nullopt : crosshairSymbol_};
    if (const auto text = attribution(currentLayer_))
        scene.attribution = {QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())),
                             MapSceneAttribution::Style::screen};
    scene.font = font();
    // Runs last, so an override receives the scene already filled.
    addToScene(scene, dpr);
    return scene;
}

void TrackMapView::addToScene(MapScene&, double) const {}

void TrackMapView::render(QPainter& painter, double dpr)
{
    // The area is the camera's viewport in points, whatever the painter's device measures; dpr
    // affects only the pixels.
    renderer_.paint(painter, scene(dpr), QRectF(0, 0, camera_.viewportWidth(), camera_.viewportHeight()), dpr);
}

} // namespace corvel
