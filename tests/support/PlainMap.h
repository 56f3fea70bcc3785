#pragma once
// Map sources for tests that make films, in place of the tile servers: the
// view's scene drawn by the map engine over a ground of the test's own.

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include "CorvelMapKit/View/MapRenderer.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel::test {

inline int pixelsOf(double points) { return std::max(1, static_cast<int>(std::ceil(points))); }

/// The view's scene drawn over `ground` in place of its tiles, as the map engine draws it over them.
inline QImage sceneOver(QImage ground, const MapImageExporter::ViewRequest& view)
{
    MapScene scene = view.scene;
    scene.tiles.clear();
    scene.background.reset();
    QPainter painter(&ground);
    MapRenderer(view.frames, view.glyphs).paint(painter, scene, QRectF(QPointF(0, 0), view.viewport), view.devicePixelRatio);
    painter.end();
    return ground;
}

/// A map source whose ground is one colour.
inline Film::MapSceneSource plainMap(QColor colour = QColor(228, 236, 222))
{
    return [colour](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
        QImage ground(pixelsOf(view.viewport.width()), pixelsOf(view.viewport.height()), QImage::Format_RGB32);
        ground.fill(colour);
        co_return sceneOver(std::move(ground), view);
    };
}

} // namespace corvel::test
