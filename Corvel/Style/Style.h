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
/// The least contrast of secondary text on the window and on a view (WCAG AA).
inline constexpr double minimumSecondaryContrast = 4.5;
/// WCAG's contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
/// Made from the palette's text and backgrounds, not its placeholder role,
/// which a platform palette setting only the main roles leaves black: the
/// text toward the window and view colours, reading at 4.5:1 on both.
QColor secondaryColor(const QPalette& palette);
QColor secondaryColor();
/// The secondary colour, fainter.
QColor tertiaryColor(const QPalette& palette);
QColor tertiaryColor();
/// The palette's highlight.
QColor tintColor(const QPalette& palette);
QColor tintColor();

/// `palette` with the secondary colour as its placeholder text, in every group.
QPalette withReadablePlaceholder(QPalette palette);
/// The application's palette keeps a readable placeholder (the search fields'
/// hints), now and whenever the platform sets another palette.
void keepPlaceholderReadable();

/// Draws the widget's text in `color` (its palette's window and button text).
void setTextColor(QWidget& widget, const QColor& color);

} // namespace corvel::Style
