#pragma once
// The glyphs of the map's markers (waypoint flags, point-of-interest balloons,
// the placement crosshair), taken from the application's icons by symbol name
// and handed to the map view library, which has no icons of its own. Main thread.

#include <QImage>
#include <QString>

namespace corvel {

/// The symbol's icon drawn white in a square of `pointSize` points at `dpr`, or a
/// null image when no icon has that name.
QImage markerGlyph(const QString& symbol, double pointSize, double dpr);

} // namespace corvel
