/*
 * Flattens the layers of one map tile into a single image, painting only when at least two of them
 * are usable.
 */
#include "CorvelMapKit/TileComposer.h"

#include <QPainter>

#include "CorvelMapKit/TileSources.h"

namespace corvel::TileComposer {

std::optional<QImage> compose(std::vector<std::optional<QImage>> layers)
{
    if (layers.empty() || !layers.front())
        return std::nullopt;
    std::vector<QImage> present;
    for (auto& layer : layers)
        if (layer && !layer->isNull())
            present.push_back(std::move(*layer));
    if (present.empty())
        return std::nullopt;
    // A lone layer keeps its own size and format.
    if (present.size() == 1)
        return std::move(present.front());
    QImage tile(maxTileSide, maxTileSide, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QImage& layer : present)
        painter.drawImage(QRect(0, 0, maxTileSide, maxTileSide), layer);
    // The returned optional is built from tile before the painter's destructor would run, so
    // painting is ended by hand first.
    painter.end();
    return tile;
}

} // namespace corvel::TileComposer
