#pragma once
// A map source that answers a plain picture of the asked size, in place of
// the tile servers', for tests that make films.

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <qcoro/qcorotask.h>

#include "video/Film/TrackVideoExporter.h"

namespace corvel::test {

/// A plain PNG of the asked size, of one colour.
inline TrackVideoExporter::MapImageSource plainMap(QColor colour = QColor(228, 236, 222))
{
    return [colour](MapLayer, MapRect rect, int pixelSize) -> QCoro::Task<QByteArray> {
        const double k = pixelSize / std::max(rect.width, rect.height);
        QImage image(std::max(1, static_cast<int>(rect.width * k)), std::max(1, static_cast<int>(rect.height * k)),
                     QImage::Format_RGB32);
        image.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return png;
    };
}

} // namespace corvel::test
