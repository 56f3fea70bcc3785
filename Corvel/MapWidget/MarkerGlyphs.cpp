/*
 * Renders a named icon in white into a transparent square image for use as a marker glyph.
 */
#include "Corvel/MapWidget/MarkerGlyphs.h"

#include <cmath>

#include <QPainter>

#include "Corvel/Style/Icons.h"

namespace corvel {

QImage markerGlyph(const QString& symbol, double pointSize, double dpr)
{
    const QIcon icon = Icons::named(symbol.toStdString(), QColor(Qt::white));
    if (icon.isNull() || pointSize <= 0 || dpr <= 0)
        return {};
    // Rounded up to whole pixels: 13 points at a ratio of 1.5 make 19.5, so 20.
    const int side = static_cast<int>(std::ceil(pointSize * dpr));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        icon.paint(&p, QRect(0, 0, side, side));
    }
    // Set after painting, because the painter above works in pixels.
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace corvel
