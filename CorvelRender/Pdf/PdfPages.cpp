#include "CorvelRender/Pdf/PdfPages.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelRender/Pages/ChartImages.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelRender/Pdf/PdfTextLayer.h"

namespace corvel::PdfPages {

namespace {

using Pdf::pageHeight;
using Pdf::pageInset;
using Pdf::pageWidth;

const QRectF contentBox(pageInset, pageInset, pageWidth - 2 * pageInset, pageHeight - 2 * pageInset);
const QColor secondary(110, 110, 115);
const QColor primary(28, 28, 30);
const QColor accent(0, 122, 255);
constexpr double chartHeight = 200;
/// The charts' paths and pictures are made at this many units per point.
constexpr double chartRatio = 2;

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor qcolor(const ColorComponents& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
}

/// The text styles, in the sizes of the desktop's standard scale. Emoji come
/// from Symbola (fonts-symbola), an outline font: left to Qt's fallback they
/// would come from a bitmap colour font that no PDF viewer draws.
QFont font(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Symbola")});
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}
QFont titleFont() { return font(22, QFont::Bold); }
QFont headlineFont() { return font(13, QFont::Bold); }
QFont bodyFont() { return font(13); }
QFont calloutFont() { return font(12); }
QFont caption2Font() { return font(10); }

double lineHeight(QPainter& painter, const QFont& f) { return QFontMetricsF(f, painter.device()).height(); }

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

/// The text's grapheme clusters in runs: plain text; a cluster beyond the
/// 16-bit plane drawn as outlines (Qt's text layer would lose it); or a
/// colour emoji cluster drawn as a picture. The last two are also put in the
/// text layer, each as one cluster.
struct TextRun {
    enum class Kind { text, outline, picture };
    QString text;
    Kind kind = Kind::text;
};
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

/// The symbol's SVG in `color` inside `box`, aspect kept; nothing without one.
void drawSymbol(QPainter& painter, const PDFSymbolSource& symbols, std::string_view name, const QColor& color,
                const QRectF& box)
{
    if (!symbols)
        return;
    QByteArray svg = symbols(name);
    if (svg.isEmpty())
        return;
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return;
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty())
        size = box.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size));
}

QPainterPath rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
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

/// The header row at `top`; its height.
double paintHeader(QPainter& painter, const ActivitySummary& activity, double top, const PDFSymbolSource& symbols)
{
    const double symbolSide = 26;
    const double gap = 12;
    const double left = contentBox.left();
    const double textLeft = left + symbolSide + gap;
    const double width = contentBox.right() - textLeft;
    // The title wraps: a long one in a smaller size, whole in up to four
    // lines (a title typed in the program always fits them), the fourth cut
    // only for a longer one.
    constexpr qsizetype titleLineLimit = 4;
    QFont titleStyle = titleFont();
    // Past the longest title a user may type (a file's older name) it is cut
    // first: a title of a million characters is laid out on every page.
    const QString title = q(limitedTitle(activity.title));
    QStringList titleLines = wrappedLines(painter, title, titleStyle, width);
    if (titleLines.size() > 2) {
        titleStyle = font(16, QFont::Bold);
        titleLines = wrappedLines(painter, title, titleStyle, width);
    }
    if (titleLines.size() > titleLineLimit) {
        titleLines = titleLines.mid(0, titleLineLimit);
        titleLines.back() += QStringLiteral(" …");
    }
    const double titleH = lineHeight(painter, titleStyle) * static_cast<double>(titleLines.size());
    const double subtitleH = lineHeight(painter, bodyFont());
    const double columnH = titleH + 2 + subtitleH;
    const double rowH = std::max(symbolSide, columnH);
    drawSymbol(painter, symbols, symbolName(activity.activityType), accent,
               QRectF(left, top + (rowH - symbolSide) / 2, symbolSide, symbolSide));
    double y = top + (rowH - columnH) / 2;
    for (const QString& line : titleLines)
        y += drawLine(painter, line, titleStyle, primary, {textLeft, y}, width);
    y += 2;
    const std::string subtitle = std::string(displayName(activity.activityType)) + " · "
        + Pdf::formattedDate(activity.startDate);
    drawLine(painter, q(subtitle), bodyFont(), secondary, {textLeft, y}, width);
    return rowH;
}

double footerHeight(QPainter& painter) { return lineHeight(painter, caption2Font()); }

/// Where the notes stop on a page: `spacing` above the footer.
double notesBottom(QPainter& painter, double spacing) { return contentBox.bottom() - footerHeight(painter) - spacing; }

/// The footer at the bottom of the content box.
void paintFooter(QPainter& painter, Date exportedAt)
{
    const std::string text = "Corvel — exporté le " + Pdf::formattedDate(exportedAt);
    drawLine(painter, q(text), caption2Font(), secondary, {contentBox.left(), contentBox.bottom() - footerHeight(painter)},
             contentBox.width());
}

void paintBackground(QPainter& painter) { painter.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white); }

/// The white page and its header; where the content goes on, `spacing` below the header.
double paintPageTop(QPainter& painter, const ActivitySummary& activity, const PDFSymbolSource& symbols, double spacing)
{
    paintBackground(painter);
    return contentBox.top() + paintHeader(painter, activity, contentBox.top(), symbols) + spacing;
}

/// The picture scaled to cover the box, centred and cut to its rounded corners
/// (a picture of the frame's proportions loses nothing but the corners).
void paintMap(QPainter& painter, const QImage& image, const QRectF& box)
{
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF seen(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((image.width() - seen.width()) / 2, (image.height() - seen.height()) / 2), seen);
    // Only the part that shows goes into the document.
    const QImage cut = image.copy(source.toAlignedRect());
    painter.save();
    painter.setClipPath(rounded(box, 8));
    painter.drawImage(box, cut.isNull() ? image : cut);
    painter.restore();
}

QFont cardValueFont() { return font(15, QFont::DemiBold); }
QFont cardLabelFont() { return font(10); }
QRectF cardInner(const QRectF& frame) { return frame.adjusted(10, 8, -10, -8); }
double cardTextLeft(const QRectF& inner) { return inner.left() + 20 + 8; }

/// A card's figure and, in the label's size below it, what qualifies it (the
/// part in parentheses: "(sur 1.26 km chronométrés)"), each in the lines
/// it takes in the card's width.
struct CardTexts {
    QStringList value, qualifier, label;
};
CardTexts cardTexts(QPainter& painter, const PDFStatCard& card, double width)
{
    QString value = q(card.value), qualifier;
    if (const qsizetype open = value.indexOf(QStringLiteral(" (")); open > 0) {
        qualifier = value.mid(open + 1);
        value = value.left(open);
    }
    return {wrappedLines(painter, value, cardValueFont(), width),
            qualifier.isEmpty() ? QStringList() : wrappedLines(painter, qualifier, cardLabelFont(), width),
            wrappedLines(painter, q(card.label), cardLabelFont(), width)};
}

/// How many lines the tallest card's figure and its small lines take.
struct CardLines {
    qsizetype value = 1;
    qsizetype small = 1;  ///< the qualifier's and the label's
};

double cardTextsHeight(QPainter& painter, CardLines lines)
{
    return static_cast<double>(lines.value) * lineHeight(painter, cardValueFont()) + 1
           + static_cast<double>(lines.small) * lineHeight(painter, cardLabelFont());
}

double cardHeight(QPainter& painter, CardLines lines = {})
{
    return 8 + std::max(20.0, cardTextsHeight(painter, lines)) + 8;
}

double cardTextWidth(const QRectF& frame)
{
    const QRectF inner = cardInner(frame);
    return inner.right() - cardTextLeft(inner);
}

void paintCard(QPainter& painter, const PDFStatCard& card, const QRectF& frame, const PDFSymbolSource& symbols)
{
    painter.fillPath(rounded(frame, 8), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    const QRectF inner = cardInner(frame);
    drawSymbol(painter, symbols, card.symbol, card.color, QRectF(inner.left() + 2.5, inner.center().y() - 7.5, 15, 15));
    const double textLeft = cardTextLeft(inner);
    const double width = cardTextWidth(frame);
    const CardTexts texts = cardTexts(painter, card, width);
    double y = inner.center().y()
               - cardTextsHeight(painter, {texts.value.size(), texts.qualifier.size() + texts.label.size()}) / 2;
    for (const QString& line : texts.value)
        y += drawLine(painter, line, cardValueFont(), primary, {textLeft, y}, width);
    y += 1;
    for (const QString& line : texts.qualifier)
        y += drawLine(painter, line, cardLabelFont(), primary, {textLeft, y}, width);
    for (const QString& line : texts.label)
        y += drawLine(painter, line, cardLabelFont(), secondary, {textLeft, y}, width);
}

/// The notes' lines from `notes.next` on, below a headline, that fit between
/// `top` and `bottom`; the height used (none when not even one line fits).
double paintNotes(QPainter& painter, NoteFlow& notes, double top, double bottom)
{
    // A page goes on with the next words, not with the gap between two paragraphs.
    if (notes.next > 0)
        while (!notes.finished() && notes.lines[notes.next].isEmpty())
            ++notes.next;
    if (notes.finished())
        return 0;
    const QFont f = calloutFont();
    const QFontMetricsF metrics(f, painter.device());
    const double headlineH = lineHeight(painter, headlineFont()) + 4;
    if (top + headlineH + metrics.height() > bottom)
        return 0;
    double y = top;
    y += drawLine(painter, notes.next == 0 ? QStringLiteral("Notes") : QStringLiteral("Notes (suite)"), headlineFont(),
                  primary, {contentBox.left(), y}, contentBox.width())
        + 4;
    painter.setFont(f);
    painter.setPen(primary);
    for (; !notes.finished() && y + metrics.height() <= bottom; ++notes.next) {
        const QString& line = notes.lines[notes.next];
        const QPointF baseline(contentBox.left(), y + metrics.ascent());
        // Laid out to the width already: drawn whole, never cut.
        if (hasEmojiRuns(line))
            drawRuns(painter, textRuns(line), metrics, baseline.x(), baseline.y());
        else
            painter.drawText(baseline, line);
        y += metrics.height();
    }
    return y - top;
}

void paintChart(QPainter& painter, ChartContent content, const QRectF& frame)
{
    for (ChartSeries& s : content.series) {
        if (s.kind == ChartSeries::Kind::area)
            s.opacity = 0.7;
        else if (s.kind == ChartSeries::Kind::line)
            s.width = 1.2;
    }
    ChartRenderer renderer;
    renderer.setContent(std::move(content));
    renderer.paint(painter, frame, chartRatio);
}

struct LegendEntry {
    QColor color;
    bool bar = false;  ///< a heart-rate line rather than a square
    QString text;
};

/// One row of swatches and texts at `top`, `spacing` apart; its height.
double paintLegend(QPainter& painter, const std::vector<LegendEntry>& entries, double spacing, double top)
{
    const QFont f = font(8);
    const double textH = lineHeight(painter, f);
    const double rowH = std::max(9.0, textH);
    double x = contentBox.left();
    for (const LegendEntry& e : entries) {
        const double middle = top + rowH / 2;
        double swatch = 9;
        if (e.bar) {
            swatch = 12;
            painter.fillRect(QRectF(x, middle - 1, 12, 2), e.color);
        } else {
            QColor c = e.color;
            c.setAlphaF(0.7f);
            painter.fillPath(rounded(QRectF(x, middle - 4.5, 9, 9), 2), c);
        }
        x += swatch + 4;
        drawLine(painter, e.text, f, secondary, {x, middle - textH / 2}, contentBox.right() - x);
        x += textWidth(painter, e.text, f) + spacing;
    }
    return rowH;
}

} // namespace

std::vector<QRectF> cardGrid(std::size_t count, QPointF origin, double width, double height)
{
    const double gap = 10;
    const double column = std::max(10.0, (width - 2 * gap) / 3);
    std::vector<QRectF> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double col = static_cast<double>(i % 3), row = static_cast<double>(i / 3);
        frames.emplace_back(origin.x() + col * (column + gap), origin.y() + row * (height + gap), column, height);
    }
    return frames;
}

NoteFlow layOutNotes(QPainter& painter, const std::optional<std::string>& notes)
{
    NoteFlow flow;
    if (!notes || notes->empty())
        return flow;
    const QFont f = calloutFont();
    for (const QString& paragraph : q(*notes).split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, f, painter.device());
        // A word wider than the page is broken rather than run off its edge.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const std::size_t first = flow.lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(contentBox.width());
            flow.lines.push_back(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (flow.lines.size() == first)
            flow.lines.emplace_back();
    }
    return flow;
}

void paintReportPage(QPainter& painter, const PDFReportPage& page, Date exportedAt, const PDFSymbolSource& symbols,
                     NoteFlow& notes)
{
    constexpr double spacing = 16;
    double y = paintPageTop(painter, page.activity, symbols, spacing);
    if (page.mapImage && !page.mapImage->isNull()) {
        paintMap(painter, *page.mapImage,
                 QRectF(contentBox.left(), y, Pdf::mapFrameWidth, Pdf::mapFrameHeight));
        y += Pdf::mapFrameHeight + spacing;
    }
    const std::vector<PDFStatCard> cards = page.cards();
    auto frames = cardGrid(cards.size(), {contentBox.left(), y}, contentBox.width(), cardHeight(painter));
    // Every card grows alike when one figure or label needs more lines.
    CardLines lines;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const CardTexts texts = cardTexts(painter, cards[i], cardTextWidth(frames[i]));
        lines.value = std::max(lines.value, texts.value.size());
        lines.small = std::max(lines.small, texts.qualifier.size() + texts.label.size());
    }
    if (lines.value > 1 || lines.small > 1)
        frames = cardGrid(cards.size(), {contentBox.left(), y}, contentBox.width(), cardHeight(painter, lines));
    for (std::size_t i = 0; i < cards.size(); ++i)
        paintCard(painter, cards[i], frames[i], symbols);
    y = frames.back().bottom();
    // The notes take the room above the footer; the rest goes on the next page.
    paintNotes(painter, notes, y + spacing, notesBottom(painter, spacing));
    paintFooter(painter, exportedAt);
}

void paintProfilesPage(QPainter& painter, const PDFProfilesPage& page, Date exportedAt, const PDFSymbolSource& symbols,
                       NoteFlow& notes)
{
    constexpr double spacing = 18;
    double y = paintPageTop(painter, page.activity, symbols, spacing);
    const QRectF chartFrame(contentBox.left(), 0, contentBox.width(), chartHeight);
    if (!page.distanceSamples.empty()) {
        y += drawLine(painter, QStringLiteral("Profil altimétrique — distance / pente"), headlineFont(), primary,
                      {contentBox.left(), y}, contentBox.width())
            + 6;
        paintChart(painter, HTMLDistanceChart{page.distanceSamples, page.distanceScale}.content(),
                   chartFrame.translated(0, y));
        y += chartHeight + 6;
        const SlopeScale slopes = slopeScale(page.activity.activityType);
        std::vector<LegendEntry> entries;
        for (SlopeCategory c : slopes.categories())
            entries.push_back({qcolor(ChartColors::slope(c)), false, q(slopes.label(c))});
        y += paintLegend(painter, entries, 12, y) + spacing;
    }
    if (page.time.available) {
        y += drawLine(painter, QStringLiteral("Profil altimétrique — temps / mouvement"), headlineFont(), primary,
                      {contentBox.left(), y}, contentBox.width())
            + 6;
        paintChart(painter, HTMLTimeChart{page.time}.content(), chartFrame.translated(0, y));
        y += chartHeight + 6;
        std::vector<LegendEntry> entries{{qcolor(ChartColors::green()), false, q(page.movingLegend())},
                                         {qcolor(ChartColors::grey()), false, q(page.pausedLegend())}};
        if (!page.time.hr.empty())
            entries.push_back({qcolor(ChartColors::red()), true, QStringLiteral("Fréq. cardiaque")});
        y += paintLegend(painter, entries, 14, y) + spacing;
    }
    paintNotes(painter, notes, y, notesBottom(painter, spacing));
    paintFooter(painter, exportedAt);
}

void paintNotesPage(QPainter& painter, const ActivitySummary& activity, Date exportedAt, const PDFSymbolSource& symbols,
                    NoteFlow& notes)
{
    constexpr double spacing = 16;
    paintNotes(painter, notes, paintPageTop(painter, activity, symbols, spacing), notesBottom(painter, spacing));
    paintFooter(painter, exportedAt);
}

} // namespace corvel::PdfPages
