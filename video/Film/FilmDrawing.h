#pragma once
// The drawing of a film frame's layers, from their layouts (FilmLayouts): the
// position marker, the head-up display, the profile overlay, the
// point-of-interest labels, the media badges' and diamonds' images, the
// insets and the title and end cards. Every function takes the frame's
// pixels, the painter's own (origin at the top-left corner, y downwards; a
// QRectF's y() is its top edge); lengths are multiples of the scale unit s.
//
// Texts are fitted by FilmText; colours are the fixed palette that stands for
// the system colours.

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
#include "video/Film/FilmLayouts.h"
#include "video/Film/FilmText.h"
#include "video/Film/FilmSampling.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::FilmPalette {

QColor red();
QColor orange();
QColor gray();
QColor cyan();
QColor indigo();
QColor teal();
/// A grey of `level` (0 black, 1 white) at `alpha`.
QColor white(double level, double alpha = 1);
/// The colour of a point-of-interest kind: city cyan, pass orange, summit indigo, other gray.
QColor of(TrackPOI::Kind kind);

} // namespace corvel::FilmPalette

namespace corvel::Film {

/// A frame-sized image the film draws on (opaque, 72 dots per inch so that
/// font sizes are pixels).
QImage newFrameImage(int width, int height);

/// Draws the text in its box.
void drawFilmText(QPainter& painter, const FilmText& text);

/// White disc 22s under a red disc 18s at P.
void drawMarker(QPainter& painter, QPointF p, double s);

/// The box with its lines, left edge 20s, lower edge `bottom`; nothing without a line.
/// Gives the box drawn, or none.
std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom);

void drawHud(QPainter& painter, const HudLayout& layout, double s);

void drawProfileOverlay(QPainter& painter, const ProfileOverlay& overlay, double s);
/// The overlay's picture alone, which is the same in every frame.
void drawProfilePicture(QPainter& painter, const ProfileOverlay& overlay);
/// The overlay's indicator alone: its line across the picture and its disc on the curve.
void drawProfileIndicator(QPainter& painter, const ProfileOverlay& overlay, double s);

/// The labels of the points of interest, in their layouts' order.
void drawPOILabels(QPainter& painter, const std::vector<POILabel>& labels, double s);

/// A media's badge on the map: a white rounded square 40s with the thumbnail
/// (or grey), a play sign for a video, in the middle of a transparent image.
QImage mediaBadgeImage(const QImage& thumbnail, bool isVideo, double s);
/// A point of interest's mark on the map: a diamond 16s of its colour edged in
/// white, in the middle of a transparent image.
QImage poiDiamondImage(const QColor& colour, double s);

/// The inset: shade, white frame and the picture, scaled about the zone's centre then shifted.
void drawInset(QPainter& painter, const QImage& picture, const QRectF& zone, double s, double opacity, double zoom,
               double offsetX, double offsetY);

/// A W × H image of the source scaled to cover it, centred.
QImage aspectFill(const QImage& source, int width, int height);

/// A card: the background darkened, a panel with the title, the subtitle and
/// the label/value grid, the footer near the bottom.
QImage renderCard(const QImage& background, const std::string& title, const std::optional<std::string>& subtitle,
                  const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                  const std::optional<std::string>& footer);

} // namespace corvel::Film
