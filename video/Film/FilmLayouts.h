#pragma once
// Where a film frame's texts and boxes go, computed apart from their drawing:
// the head-up display, the point-of-interest pills and pass banners, the
// inset's picture and its transition, the title and end cards. The frame's
// pixels, as the painter's (origin at the top-left corner, y downwards; a
// QRectF's y() is its top edge); lengths are multiples of the scale unit s.
// Pure; any thread.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "CorvelCore/Track/TrackPOI.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/FilmSampling.h"
#include "video/Film/FilmText.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::Film {

/// The lines the display shows, in order: time, altitude, speed, heart rate, slope.
std::vector<QString> hudLines(const Hud& hud);
/// The display's lines in a column, left edge `left`, lower edge `bottom`; empty without a line.
struct HudLayout {
    QRectF box; ///< empty without a line
    std::vector<FilmText> lines;
};
HudLayout hudColumn(const std::vector<QString>& lines, double s, double left, double bottom);
/// The display laid out in a W × H frame: the column in the lower-left
/// corner (20s, 20s) when its fullest form keeps clear of `keepClear` (the
/// profile; empty: none), else the figures on one row just above that box
/// (below it, else the column in the upper-left corner, when there is no room).
/// The choice depends on the frame and the box only, so it holds for the whole film.
HudLayout hudLayout(const Hud& hud, double s, int width, int height, const QRectF& keepClear);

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
/// A pass's banner: centred, 46s above the frame's foot; slid sideways into the room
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
/// A point of interest's label at a track frame: a pass's banner or another's pill, and its opacity.
struct POILabel {
    TrackPOI::Kind kind = TrackPOI::Kind::other;
    double opacity = 1;
    std::optional<BannerLayout> banner;
    std::optional<PillLayout> pill;
};
/// The labels of the active points of interest at track frame k: the passes'
/// banners first, clear of `keepClear`, then the pills, clear of those and
/// of one another where they can be.
std::vector<POILabel> poiLabels(const std::vector<FilmPOI>& active, int k, int duration, std::span<const double> c,
                                std::span<const std::optional<double>> altitudes, double total, double s, int width,
                                int height, std::span<const QPointF> projected, std::span<const QRectF> keepClear = {});

struct TransitionValues {
    double opacity = 1;
    double zoom = 1;
    double offsetY = 0; ///< pixels, positive downwards
};
TransitionValues transitionValues(MediaTransition transition, double u, double zoneHeight) noexcept;
/// The picture's rectangle: fitted in the zone less 7s, centred.
QRectF insetPictureRect(QSizeF picture, const QRectF& zone, double s) noexcept;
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

/// The panel's rectangle of a card, as `renderCard` lays it out.
QRectF cardPanelRect(const std::string& title, const std::optional<std::string>& subtitle, std::size_t lineCount,
                     double s, int width, int height);

} // namespace corvel::Film
