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

/// A text as a frame lays it out: its words (fitted, so maybe cut with an
/// ellipsis), its font and colour, its box (film coordinates: its advance by
/// the font's line height, the lower edge in y) and the box it must keep
/// within (its panel, else the frame).
struct FilmText {
    QString text;
    QFont font;
    QColor colour;
    QRectF box;
    QRectF within;
};

/// `text` at `pixels`, shrunk to fit `width` down to `least` × pixels, then
/// cut with an ellipsis; its box at the origin.
FilmText fitText(const QString& text, double pixels, QFont::Weight weight, double width, double least);
/// `text` on one line shrunk down to `least` × pixels; beyond that, on two
/// lines split where they are most even (three, up to `maxLines`, when two
/// would be smaller than half the size), as large as they fit (at most
/// 0.7 × pixels), each cut with an ellipsis if still too wide. Boxes at the origin.
std::vector<FilmText> fitLines(const QString& text, double pixels, QFont::Weight weight, double width, double least,
                               int maxLines = 2);
/// Texts of one kind fitted to one width at one size (the smallest any of
/// them needs, so that a column of figures reads as one), then cut.
std::vector<FilmText> fitAlike(const std::vector<QString>& texts, double pixels, QFont::Weight weight, double width,
                               double least);
/// The text's box moved so that its lower edge is at `lower` and its centre at `centre`.
FilmText placedCentred(FilmText text, double centre, double lower, const QColor& colour, const QRectF& within);
/// Draws the text in its box.
void drawFilmText(QPainter& painter, const FilmText& text, double height);

/// White disc 22s under a red disc 18s at P.
void drawMarker(QPainter& painter, QPointF p, double s, double height);

/// The lines the display shows, in order: time, altitude, speed, heart rate, slope.
std::vector<QString> hudLines(const Hud& hud);
/// The box with its lines, left edge 20s, lower edge `bottom`; nothing without a line.
/// Gives the box drawn (film coordinates), or none.
std::optional<QRectF> drawHud(QPainter& painter, const Hud& hud, double s, double bottom, double height);

/// The display laid out in a W × H frame: the column in the lower-left
/// corner (20s, 20s) when its fullest form keeps clear of `keepClear` (the
/// profile; empty: none), else the figures on one row just above that box
/// (below it, else the column in the upper-left corner, when there is no room).
/// The choice depends on the frame and the box only, so it holds for the whole film.
struct HudLayout {
    QRectF box; ///< empty without a line
    std::vector<FilmText> lines;
};
HudLayout hudLayout(const Hud& hud, double s, int width, int height, const QRectF& keepClear);
void drawHud(QPainter& painter, const HudLayout& layout, double s, double height);

void drawProfileOverlay(QPainter& painter, const ProfileOverlay& overlay, double s, double height);

/// A label's pill for text of (tw, th) at the point P: centred above it, kept 8s inside the frame's sides.
QRectF pillRect(QPointF p, double tw, double th, double s, int width) noexcept;
/// A point of interest's pill label at P: the name (cut to the frame's
/// width) in its pill, kept inside the frame, below P when there is no room
/// above or when above it would cover one of `keepClear` (the display, the
/// profile, the labels already drawn) and below it would not.
struct PillLayout {
    QRectF pill;
    FilmText name;
};
PillLayout poiPill(const QString& name, QPointF p, double s, int width, int height,
                   std::span<const QRectF> keepClear = {});
/// A pass's banner: centred, lower edge 46s; slid sideways into the room
/// between shapes of `keepClear` (the display, the profile) that stand wholly
/// on either side of the frame's middle when it fits there, else raised above
/// whatever of them it would meet; the name fitted to the frame. One rule in
/// units of s, so the banner stands alike at every size of a format.
struct BannerLayout {
    QRectF banner;
    FilmText name;
    std::optional<FilmText> altitude;
};
BannerLayout passBanner(const QString& name, const std::optional<QString>& altitude, double s, int width, int height,
                        std::span<const QRectF> keepClear);
/// The labels of the active points of interest at track frame k: the passes'
/// banners first, clear of `keepClear`, then the pills, clear of those and
/// of one another where they can be.
void drawPOILabels(QPainter& painter, const std::vector<FilmPOI>& active, int k, int duration,
                   std::span<const double> c, std::span<const std::optional<double>> altitudes, double total,
                   double s, int width, int height, std::span<const QPointF> projected,
                   std::span<const QRectF> keepClear = {});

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

/// A card's layout: the panel, the separator above the grid (none without
/// lines) and every text with its box. Every text is fitted to its place:
/// the title to the panel (shrunk, then on two lines), the subtitle never
/// larger than the title, the labels and values to their columns (one size
/// for each kind), the footer to the frame; the grid takes three columns or
/// closer rows when its lines would not leave room for the footer.
struct CardLayout {
    QRectF panel;
    std::optional<QRectF> separator;
    std::vector<FilmText> texts;
};
CardLayout cardLayout(const std::string& title, const std::optional<std::string>& subtitle,
                      const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                      const std::optional<std::string>& footer);

/// A card: the background darkened, a panel with the title, the subtitle and
/// the label/value grid, the footer near the bottom.
QImage renderCard(const QImage& background, const std::string& title, const std::optional<std::string>& subtitle,
                  const std::vector<VideoSummaryLine>& lines, double s, int width, int height,
                  const std::optional<std::string>& footer);

/// The panel's rectangle of a card (film coordinates), as `renderCard` lays it out.
QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height);

} // namespace corvel::TrackVideoExporter
