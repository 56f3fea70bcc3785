#pragma once
// The images of the map's markers, plain functions of their inputs so that a
// marker is redrawn only when what it shows changes: the highlighted point, photo
// thumbnails, text badges and route waypoints. Sizes in points; each image is
// drawn at the given device pixel ratio. Any thread.

#include <functional>
#include <optional>

#include <QColor>
#include <QImage>
#include <QString>

#include "CorvelCore/Track/RouteWaypoint.h"

namespace corvel::MarkerImages {

/// A symbol by name drawn at a size in points, or a null image when there is no
/// such symbol (the marker then shows no glyph). Only its shape counts: markers
/// draw it white, the crosshair red.
using GlyphSource = std::function<QImage(const QString& symbol, double pointSize, double dpr)>;

/// The squares, in points, that the glyphs are fitted into; a glyph asked at that
/// size is drawn without resampling.
inline constexpr double waypointGlyphSize = 11;
inline constexpr double balloonGlyphSize = 14;
inline constexpr double crosshairGlyphSize = 17;

/// The accent colour of selected waypoints.
QColor accent();

/// 16 × 16: a white disc (1, 1, 14, 14) under a red one (3, 3, 10, 10).
QImage highlight(double dpr);
/// 46 × 46: the image covering a 42-point square with 6-point corners on a white
/// rounded card (gray without image); a video adds a dark disc and a white triangle.
QImage photoThumbnail(const QImage& image, bool isVideo, double dpr);
/// White bold text on a rounded badge of height h, at least h + 2 wide.
QImage labelBadge(const QString& text, const QColor& fill, double height, double fontSize, double dpr);
/// A waypoint's marker: stage badge "J<n>", label badge, dot or flagged circle.
QImage waypointImage(RouteWaypoint::Role role, bool isDeparture, bool isArrival, bool isSelected,
                     std::optional<int> stageIndex, const std::optional<QString>& label, double dpr,
                     const GlyphSource& glyphs = {});
/// The same image 1.5 times larger, for a selected waypoint.
QImage enlarged(const QImage& image);
/// The 48 × 48 red crosshair with a gap of 4 around its centre, and the symbol beside it, in red.
QImage crosshair(const QImage& symbol, double dpr);

/// A 26 × 34 balloon of the tint with the glyph in white, its tip at the bottom centre.
QImage balloon(const QColor& tint, const QImage& glyph, double dpr);

/// A disc `diameter` across filled with `fill` inside an outline of `outlineWidth`, centred in the image.
QImage dot(const QColor& fill, double diameter, const QColor& outline, double outlineWidth, double dpr);
/// A 28-point white disc with a faint rim around the glyph (20 points, in `tint`),
/// and the title under it, if any, in bold `font` over a light halo. The disc's
/// centre is the image's, so the image is drawn centred on its coordinate.
QImage symbolBadge(const QImage& glyph, const QColor& tint, const QString& title, const QFont& font, double dpr);

/// Size of an image in points.
QSizeF pointSize(const QImage& image);

} // namespace corvel::MarkerImages
