#pragma once
// The geometry of the charts' lines, apart from their layout and painting: a
// long series thinned to what the pixels show, a dense line's coverage image,
// and the monotone cubic through a series.

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <vector>

class QPainterPath;

namespace corvel {

/// Keeps, of the points that fall into one device-pixel column, the first,
/// the lowest, the highest and the last.
std::vector<QPointF> decimatedLine(const std::vector<QPointF>& points, qreal ratio);
/// The picture of a line through more points than the plot has device pixels
/// (`px` in the plot's coordinates), `width` thick in the premultiplied colour.
QImage denseLineImage(const std::vector<QPointF>& px, QSizeF plot, qreal ratio, qreal width, QRgb premultiplied);

/// The Fritsch–Carlson tangents of a monotone cubic through the points (ascending x).
std::vector<double> monotoneTangents(const std::vector<QPointF>& points);
/// Appends the monotone cubic through the points to `path` (its first point joined by a line).
void appendMonotoneCubic(QPainterPath& path, const std::vector<QPointF>& points);

} // namespace corvel
