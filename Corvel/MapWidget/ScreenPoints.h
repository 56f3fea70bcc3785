#pragma once
// The map view library's screen points as Qt's points and back, for the track map's files.

#include <QPointF>

#include "CorvelMapKit/View/MapCamera.h"

namespace corvel {

inline QPointF toQt(ScreenPoint p) { return {p.x, p.y}; }
inline ScreenPoint fromQt(QPointF p) { return {p.x(), p.y()}; }

} // namespace corvel
