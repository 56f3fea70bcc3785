#pragma once
// The drawing of a film frame's layers: the position marker, the head-up
// display, the profile overlay, the point-of-interest labels, the media
// badges, the insets and the title and end cards. Every function takes the
// film's own coordinates (pixels, origin at the bottom-left corner, y upwards;
// a QRectF's y() is its lower edge) and the frame height H to turn them into
// the painter's; lengths are multiples of the scale unit s.
//
// Texts use the font bundled with the module (DejaVu Sans, whose digits all
// have one width, so the display's figures do not jitter); colours are the
// fixed palette that stands for the system colours.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "CorvelCore/Track/TrackPOI.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/FilmSampling.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::FilmPalette {

QColor red();
QColor orange();
QColor gray();
QColor cyan();
QColor indigo();
QColor teal();
/// The colour of a point-of-interest kind: city cyan, pass orange, summit indigo, other gray.
QColor of(TrackPOI::Kind kind);

} // namespace corvel::FilmPalette

namespace corvel::TrackVideoExporter {

/// The bundled font at `pixels`, bold from the semibold weight up. Any thread.
QFont filmFont(double pixels, QFont::Weight weight);

/// A frame-sized image the film draws on (opaque, 72 dots per inch so that
/// font sizes are pixels).
QImage newFrameImage(int width, int height);

/// The painter's point for a film point in a frame H high.
inline QPointF toPainter(QPointF p, double height) { return {p.x(), height - p.y()}; }
/// The painter's rectangle for a film rectangle.
inline QRectF toPainter(const QRectF& r, double height) { return {r.x(), height - r.y() - r.height(), r.width(), r.height()}; }

/// White disc 22s under a red disc 18s at P.
void drawMarker(QPainter& painter, QPointF p, double s, double height);

/// The lines the display shows, in order: time, altitude, speed, heart rate, slope.
std::vector<QString> hudLines(const Hud& hud);
/// The box with its lines, left edge 20s, lower edge `bottom`; nothing without a line.
/// Gives the box drawn (film coordinates), or none.
std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom, double height);

void drawProfileOverlay(QPainter& painter, const ProfileOverlay& overlay, double s, double height);

/// A label's pill for text of (tw, th) at the point P: centred above it, kept 8s inside the frame's sides.
QRectF pillRect(QPointF p, double tw, double th, double s, int width) noexcept;
/// The labels of the active points of interest at track frame k.
void drawPOILabels(QPainter& painter, const std::vector<FilmPOI>& active, int k, int duration,
                   std::span<const double> c, std::span<const std::optional<double>> altitudes, double total,
                   double s, int width, int height, std::span<const QPointF> projected);

/// A white rounded square 40s with the thumbnail (or grey), a play sign for a video.
void drawMediaBadge(QPainter& painter, const QImage& thumbnail, bool isVideo, double x, double y, double s,
                    double height);

struct TransitionValues {
    double opacity = 1;
    double zoom = 1;
    double offsetY = 0; ///< pixels, negative downwards
};
TransitionValues transitionValues(MediaTransition transition, double u, double zoneHeight) noexcept;
/// The picture's rectangle: fitted in the zone less 7s, centred.
QRectF insetPictureRect(QSizeF picture, const QRectF& zone, double s) noexcept;
/// The inset: shade, white frame and the picture, scaled about the zone's centre then shifted.
void drawInset(QPainter& painter, const QImage& picture, const QRectF& zone, double s, double opacity, double zoom,
               double offsetX, double offsetY, double height);

/// A W × H image of the source scaled to cover it, centred.
QImage aspectFill(const QImage& source, int width, int height);

/// A card: the background darkened, a panel with the title, the subtitle and
/// the label/value grid, the footer near the bottom.
QImage renderCard(const QImage& background, const std::string& title, const std::optional<std::string>& subtitle,
                  const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                  const std::optional<std::string>& footer);

/// The panel's rectangle of a card (film coordinates), as `renderCard` lays it out.
QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height);

} // namespace corvel::TrackVideoExporter
