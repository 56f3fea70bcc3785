#pragma once
// The shared presentation vocabulary of every screen: the caption font, the
// secondary and tertiary text colours and the tint, so that screens say them
// the same way. Main thread only (they read the application's font and palette).

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace corvel::Style {

/// The application font less 2 points.
QFont captionFont();
/// The application font at `points` points, with the given weight.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
/// The palette's placeholder text colour.
QColor secondaryColor(const QPalette& palette);
QColor secondaryColor();
/// The secondary colour, fainter.
QColor tertiaryColor(const QPalette& palette);
QColor tertiaryColor();
/// The palette's highlight.
QColor tintColor(const QPalette& palette);
QColor tintColor();

/// Draws the widget's text in `color` (its palette's window and button text).
void setTextColor(QWidget& widget, const QColor& color);

} // namespace corvel::Style
