#pragma once
// What the PDF pages' files share about text: the report's font, lines drawn
// with their emoji kept (as outlines or pictures, and in the text layer),
// and a text broken into lines of a width (PdfPages+Text.cpp).

#include <vector>

#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>

class QColor;
class QFontMetricsF;
class QPainter;

namespace corvel::PdfPageText {

QFont font(double size, QFont::Weight weight = QFont::Normal);

/// The text's grapheme clusters in runs: plain text; a cluster beyond the
/// 16-bit plane drawn as outlines (Qt's text layer would lose it); or a
/// colour emoji cluster drawn as a picture. The last two are also put in the
/// text layer, each as one cluster.
struct TextRun {
    enum class Kind { text, outline, picture };
    QString text;
    Kind kind = Kind::text;
};
std::vector<TextRun> textRuns(const QString& text);
void drawRuns(QPainter& painter, const std::vector<TextRun>& runs, const QFontMetricsF& metrics, double x, double y);
bool hasEmojiRuns(const QString& text);
double drawLine(QPainter& painter, const QString& text, const QFont& f, const QColor& color, QPointF topLeft,
                double width);
double textWidth(QPainter& painter, const QString& text, const QFont& f);
QStringList wrappedLines(QPainter& painter, const QString& text, const QFont& f, double width);

} // namespace corvel::PdfPageText
