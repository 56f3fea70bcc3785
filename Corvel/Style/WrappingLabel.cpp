/*
 * Keeps the whole text apart from what the label shows: the text is broken into lines for the
 * current width, and those lines, joined by line breaks, become the QLabel's text. A new text, a
 * resize or a font change breaks it again. The size hints and the height for a width are computed
 * from the whole text, never from the broken one, so the label can widen again after being narrow.
 */
#include "Corvel/Style/WrappingLabel.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvel {

void WrappingLabel::setWholeText(const QString& text)
{
    if (text == whole_)
        return;
    whole_ = text;
    // A file's name is never read as markup.
    setTextFormat(Qt::PlainText);
    // Read whole, as one text, wherever it breaks.
    setAccessibleName(text);
    fit();
    updateGeometry();
}

QStringList WrappingLabel::lines(int width) const
{
    QStringList out;
    QTextLayout layout(whole_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A label not laid out yet, or narrower than its margins, can give a width of zero or
        // less.
        line.setLineWidth(std::max(1, width));
        QString part = whole_.mid(line.textStart(), line.textLength());
        // The space at which a line broke stays at its end; kept, it would count in the width of
        // the shown line.
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        out.push_back(part);
    }
    layout.endLayout();
    return out;
}

void WrappingLabel::fit()
{
    const QString shown = lines(contentsRect().width()).join(QLatin1Char('\n'));
    // Setting a text can make the layout resize the label, which calls this again; the comparison
    // stops that round.
    if (shown != text())
        QLabel::setText(shown);
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // One pixel more than the text, so that rounding does not wrap its last word. At the greatest
    // width the height is that of the unwrapped text; its margins are taken off because grownBy()
    // adds them back.
    return QSize(fontMetrics().horizontalAdvance(whole_) + 1, heightForWidth(QWIDGETSIZE_MAX) - m.top() - m.bottom())
        .grownBy(m);
}

QSize WrappingLabel::minimumSizeHint() const
{
    // A few characters a line: the column decides, the text follows.
    const QMargins m = contentsMargins();
    return QSize(8 * fontMetrics().averageCharWidth(), heightForWidth(QWIDGETSIZE_MAX) - m.top() - m.bottom())
        .grownBy(m);
}

int WrappingLabel::heightForWidth(int width) const
{
    // Measured as the label lays out a selectable text: a document without margins.
    const QMargins m = contentsMargins();
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    // The lines come from the same breaking as the shown text, so the height matches what fit()
    // will display at this width.
    document.setPlainText(lines(width - m.left() - m.right()).join(QLatin1Char('\n')));
    return static_cast<int>(std::ceil(document.size().height())) + m.top() + m.bottom();
}

void WrappingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void WrappingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The breaks depend on the font's widths, and the size hints with them.
        fit();
        updateGeometry();
    }
}

} // namespace corvel
