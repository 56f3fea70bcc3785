#include "CorvelRender/Pdf/PdfPageText.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include "CorvelRender/Pdf/PdfTextLayer.h"

namespace corvel::PdfPageText {

namespace {

/// A flag (two regional indicators), a skin-tone modifier sequence or a
/// joined emoji sequence: Symbola draws each of these as separate boxes, so
/// they are drawn as pictures from the colour emoji font instead.
bool isColourEmojiCluster(QStringView cluster)
{
    bool pictographic = false, joined = false;
    for (const char32_t u : cluster.toUcs4()) {
        if ((u >= 0x1F1E6 && u <= 0x1F1FF) || (u >= 0x1F3FB && u <= 0x1F3FF))
            return true;
        joined = joined || u == 0x200D;
        pictographic = pictographic || u >= 0x1F000 || (u >= 0x2600 && u <= 0x27BF);
    }
    return joined && pictographic;
}

/// The cluster drawn by the colour emoji font (fonts-noto-color-emoji) at its bitmaps' own size.
QImage colourEmoji(const QString& cluster)
{
    QFont f(QStringLiteral("Noto Color Emoji"));
    f.setPixelSize(109);
    const QFontMetricsF metrics(f);
    QImage image(std::max(1, static_cast<int>(std::ceil(metrics.horizontalAdvance(cluster)))),
                 std::max(1, static_cast<int>(std::ceil(metrics.height()))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(f);
    painter.drawText(QPointF(0, metrics.ascent()), cluster);
    return image;
}

/// Width of a run in the font; a picture as wide as it is drawn, the font's height tall.
double runWidth(const TextRun& run, const QFontMetricsF& metrics, QImage* picture = nullptr)
{
    if (run.kind != TextRun::Kind::picture)
        return metrics.horizontalAdvance(run.text);
    const QImage image = colourEmoji(run.text);
    if (picture)
        *picture = image;
    return image.width() * (metrics.ascent() + metrics.descent()) / image.height();
}

/// A line that holds emoji, cut with an ellipsis at a cluster's end to `width`.
void drawRunsElided(QPainter& painter, const QString& text, const QFontMetricsF& metrics, QPointF baseline,
                    double width)
{
    std::vector<TextRun> runs = textRuns(text);
    double total = 0;
    for (const TextRun& run : runs)
        total += runWidth(run, metrics);
    if (total > width) {
        const QString ellipsis = QStringLiteral("…");
        const double room = width - metrics.horizontalAdvance(ellipsis);
        std::vector<TextRun> kept;
        double used = 0;
        for (const TextRun& run : runs) {
            const double w = runWidth(run, metrics);
            if (used + w <= room) {
                kept.push_back(run);
                used += w;
                continue;
            }
            // The text cut where the ellipsis still fits after it; a cluster is never cut.
            const bool whole = run.kind != TextRun::Kind::text;
            QString part = whole ? QString() : metrics.elidedText(run.text, Qt::ElideRight, width - used);
            if (!part.endsWith(ellipsis))
                part = whole ? ellipsis : metrics.elidedText(run.text, Qt::ElideRight, room - used) + ellipsis;
            kept.push_back({part, TextRun::Kind::text});
            break;
        }
        runs = std::move(kept);
    }
    drawRuns(painter, runs, metrics, baseline.x(), baseline.y());
}

} // namespace

/// The text styles, in the sizes of the desktop's standard scale. Emoji come
/// from Symbola (fonts-symbola), an outline font: left to Qt's fallback they
/// would come from a bitmap colour font that no PDF viewer draws.
QFont font(double size, QFont::Weight weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")});
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}

std::vector<TextRun> textRuns(const QString& text)
{
    std::vector<TextRun> runs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        start = end;
        const TextRun::Kind kind = isColourEmojiCluster(cluster)          ? TextRun::Kind::picture
                                   : PdfTextLayer::beyondBasicPlane(cluster) ? TextRun::Kind::outline
                                                                             : TextRun::Kind::text;
        if (kind == TextRun::Kind::text && !runs.empty() && runs.back().kind == TextRun::Kind::text)
            runs.back().text += cluster;
        else
            runs.push_back({cluster, kind});
    }
    return runs;
}

/// The runs from `x` on the baseline at `y` in the painter's font, pictures standing on the font's descent line.
void drawRuns(QPainter& painter, const std::vector<TextRun>& runs, const QFontMetricsF& metrics, double x, double y)
{
    for (const TextRun& run : runs) {
        QImage picture;
        const double w = runWidth(run, metrics, &picture);
        switch (run.kind) {
        case TextRun::Kind::text: painter.drawText(QPointF(x, y), run.text); break;
        case TextRun::Kind::outline: {
            QPainterPath outline;
            outline.addText(QPointF(x, y), QFont(painter.font(), painter.device()), run.text);
            painter.fillPath(outline, painter.pen().color());
            PdfTextLayer::mark(painter, run.text, QPointF(x, y), w);
            break;
        }
        case TextRun::Kind::picture:
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(x, y - metrics.ascent(), w, metrics.ascent() + metrics.descent()), picture);
            painter.restore();
            PdfTextLayer::mark(painter, run.text, QPointF(x, y), w);
            break;
        }
        x += w;
    }
}

/// Whether the text holds a cluster that plain drawing would keep out of the text layer.
bool hasEmojiRuns(const QString& text)
{
    for (const TextRun& run : textRuns(text))
        if (run.kind != TextRun::Kind::text)
            return true;
    return false;
}

/// One line at `top`, cut with an ellipsis to `width`; its height.
double drawLine(QPainter& painter, const QString& text, const QFont& f, const QColor& color, QPointF topLeft,
                double width)
{
    const QFontMetricsF metrics(f, painter.device());
    painter.setFont(f);
    painter.setPen(color);
    const QPointF baseline(topLeft.x(), topLeft.y() + metrics.ascent());
    if (hasEmojiRuns(text)) {
        drawRunsElided(painter, text, metrics, baseline, width);
        return metrics.height();
    }
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    painter.drawText(baseline, shown);
    return metrics.height();
}

double textWidth(QPainter& painter, const QString& text, const QFont& f)
{
    return QFontMetricsF(f, painter.device()).horizontalAdvance(text);
}

/// A text in lines that fit `width`: whole where it fits, else broken
/// before its parenthesis where both halves fit, else at spaces, each line as
/// full as it goes. A word wider than the card is broken too: a text is
/// shown whole, never cut.
QStringList wrappedLines(QPainter& painter, const QString& text, const QFont& f, double width)
{
    if (textWidth(painter, text, f) <= width)
        return {text};
    // A parenthesis keeps to its own line where both halves fit.
    if (const qsizetype open = text.indexOf(QStringLiteral(" (")); open > 0
        && textWidth(painter, text.left(open), f) <= width && textWidth(painter, text.mid(open + 1), f) <= width)
        return {text.left(open), text.mid(open + 1)};
    QTextLayout layout(text, f, painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{text} : lines;
}

} // namespace corvel::PdfPageText
