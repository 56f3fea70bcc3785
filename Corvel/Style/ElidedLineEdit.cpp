/*
 * Paints a shortened text only when shownText() differs from the real one; otherwise QLineEdit
 * draws itself as usual. The cut is made for painting alone, so text() and editing keep the full
 * string. Measuring and drawing both use textRoom(), so the text is cut for the very rectangle it
 * is drawn in.
 */
#include "Corvel/Style/ElidedLineEdit.h"

#include "Corvel/Style/Formatters.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace corvel {

namespace {
// QLineEdit's own room on each side of its text, in pixels.
constexpr int sideMargin = 2;
} // namespace

QRect ElidedLineEdit::textRoom() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    room = room.marginsRemoved(textMargins());
    return room.adjusted(sideMargin, 0, -sideMargin, 0);
}

QString ElidedLineEdit::shownText() const
{
    const QString full = text();
    // An empty text is left to QLineEdit for its placeholder, and so is a masked echo mode, whose
    // real characters must not be painted here.
    if (hasFocus() || full.isEmpty() || echoMode() != QLineEdit::Normal)
        return full;
    return Formatters::elidedTitle(fontMetrics(), full, textRoom().width(),
                                   layoutDirection() == Qt::RightToLeft ? Qt::ElideLeft : Qt::ElideRight);
}

void ElidedLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Moving the cursor to 0 also scrolls a long text back to its start.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setCursorPosition(0);
}

void ElidedLineEdit::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    painter.drawText(textRoom(), static_cast<int>(horizontal | Qt::AlignVCenter), shown);
}

} // namespace corvel
