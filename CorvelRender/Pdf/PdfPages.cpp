#include "CorvelRender/Pdf/PdfPages.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QTextOption>

#include "CorvelCharts/ChartRenderer.h"
#include "CorvelRender/Pages/ChartImages.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelRender/Pdf/PdfPageText.h"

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

using PdfPageText::drawLine;
using PdfPageText::drawRuns;
using PdfPageText::font;
using PdfPageText::hasEmojiRuns;
using PdfPageText::textRuns;
using PdfPageText::textWidth;
using PdfPageText::wrappedLines;

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor pdfColor(const ColorComponents& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue));
}

QFont titleFont() { return font(22, QFont::Bold); }
QFont headlineFont() { return font(13, QFont::Bold); }
QFont bodyFont() { return font(13); }
QFont calloutFont() { return font(12); }
QFont caption2Font() { return font(10); }

double lineHeight(QPainter& painter, const QFont& f) { return QFontMetricsF(f, painter.device()).height(); }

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

QPainterPath roundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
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
    painter.setClipPath(roundedPath(box, 8));
    painter.drawImage(box, cut.isNull() ? image : cut);
    painter.restore();
}

/// Over the bottom of a map frame whose tiles, or some of them, could not be
/// had, what it shows instead.
void paintMapNote(QPainter& painter, const QRectF& box, const QString& text)
{
    const QFont f = caption2Font();
    const double widest = box.width() - 24;
    const QStringList lines = wrappedLines(painter, text, f, widest - 16);
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, textWidth(painter, line, f));
    const double step = lineHeight(painter, f);
    const double height = step * static_cast<double>(lines.size()) + 8;
    const QRectF note(box.left() + 12, box.bottom() - 12 - height, std::min(widest, width + 16), height);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawPath(roundedPath(note, 5));
    painter.restore();
    for (qsizetype i = 0; i < lines.size(); ++i)
        drawLine(painter, lines[i], f, primary, note.topLeft() + QPointF(8, 4 + step * static_cast<double>(i)),
                 note.width() - 16);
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
    painter.fillPath(roundedPath(frame, 8), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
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
            painter.fillPath(roundedPath(QRectF(x, middle - 4.5, 9, 9), 2), c);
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
        const QRectF frame(contentBox.left(), y, Pdf::mapFrameWidth, Pdf::mapFrameHeight);
        paintMap(painter, *page.mapImage, frame);
        if (page.plainMap)
            paintMapNote(painter, frame,
                         QStringLiteral("Fond de carte indisponible : ses tuiles n’ont pas pu être téléchargées, "
                                        "le tracé est dessiné sur un fond uni."));
        else if (page.mapGaps.any())
            paintMapNote(painter, frame, QString::fromStdString(Pages::incompleteMapNote(page.mapGaps)));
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
            entries.push_back({pdfColor(ChartColors::slope(c)), false, q(slopes.label(c))});
        y += paintLegend(painter, entries, 12, y) + spacing;
    }
    if (page.time.available) {
        y += drawLine(painter, QStringLiteral("Profil altimétrique — temps / mouvement"), headlineFont(), primary,
                      {contentBox.left(), y}, contentBox.width())
            + 6;
        paintChart(painter, HTMLTimeChart{page.time}.content(), chartFrame.translated(0, y));
        y += chartHeight + 6;
        std::vector<LegendEntry> entries{{pdfColor(ChartColors::green()), false, q(page.movingLegend())},
                                         {pdfColor(ChartColors::grey()), false, q(page.pausedLegend())}};
        if (!page.time.hr.empty())
            entries.push_back({pdfColor(ChartColors::red()), true, QStringLiteral("Fréq. cardiaque")});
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