#pragma once
// The few text styles the settings panes share: the caption (the system font
// less 2 points) in the secondary colour, the callout, and the inline
// emphasis (**bold**, `code`) of the panes' explanations, and the busy bar.

#include <QColor>
#include <QLabel>
#include <QString>

class QProgressBar;

namespace corvel::PaneText {

enum class Tone { secondary, tertiary, warning, failure, plain };

/// A wrapping label in the caption size (or the callout size) and the given tone.
QLabel* caption(const QString& text, Tone tone = Tone::secondary, QWidget* parent = nullptr);
QLabel* callout(const QString& text, Tone tone = Tone::secondary, QWidget* parent = nullptr);
/// Gives an existing label the caption size and the tone.
void makeCaption(QLabel* label, Tone tone = Tone::secondary, int smaller = 2);

/// The text as rich text: the parts between double asterisks bold, between
/// back quotes in the fixed-width font; everything else escaped.
QString inlineMarkup(const QString& text);

QColor toneColor(Tone tone, const QWidget* widget);

/// The small busy bar shown beside a running job's button.
QProgressBar* spinner(const QString& objectName);

} // namespace corvel::PaneText
