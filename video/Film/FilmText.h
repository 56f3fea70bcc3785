#pragma once
// The film's texts: the font bundled with the module (DejaVu Sans, whose
// digits all have one width, so the display's figures do not jitter) and the
// fitting of a text to its room: shrunk to a least size, then on more lines
// split where they are most even, then cut with an ellipsis. Boxes are in the
// frame's pixels; nothing is drawn here. Any thread.

#include <vector>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include "CorvelCharts/UnboundFont.h"

namespace corvel::Film {

/// The bundled font at `pixels`, bold from the semibold weight up. Any thread.
QFont filmFont(double pixels, QFont::Weight weight);

/// Layouts keep, and frames draw, unbound copies of their fonts: a layout is
/// measured on one thread and drawn by the frame pool.
using corvel::unboundFont;

/// A text as a frame lays it out: its words (fitted, so maybe cut with an
/// ellipsis), its font and colour, its box (frame pixels: its advance by
/// the font's line height, the top edge in y) and the box it must keep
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
/// `text` on one line shrunk down to `least` × pixels; beyond that, wrapped
/// word by word at `least` × pixels onto as many lines as it takes, up to
/// `maxLines` (the last then cut with an ellipsis); a word wider than the
/// line is cut too. Boxes at the origin.
std::vector<FilmText> wrapLines(const QString& text, double pixels, QFont::Weight weight, double width, double least,
                                int maxLines);
/// Texts of one kind fitted to one width at one size (the smallest any of
/// them needs, so that a column of figures reads as one), then cut.
std::vector<FilmText> fitAlike(const std::vector<QString>& texts, double pixels, QFont::Weight weight, double width,
                               double least);
/// The text's box moved so that its top edge is at `top` and its centre at `centre`.
FilmText placedCentred(FilmText text, double centre, double top, const QColor& colour, const QRectF& within);

} // namespace corvel::Film
