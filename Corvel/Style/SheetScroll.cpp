#include "Corvel/Style/SheetScroll.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace corvel {

SheetScroll::SheetScroll(QWidget& sheet) : QScrollArea(&sheet)
{
    setObjectName(QStringLiteral("sheetScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(this);
    column_ = new QVBoxLayout(body);
    setWidget(body);
    auto* outer = new QVBoxLayout(&sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(this);
}

void SheetScroll::addFooter(QWidget& sheet, QLayout* row, int margin)
{
    row->setContentsMargins(margin, margin / 2, margin, margin);
    static_cast<QVBoxLayout*>(sheet.layout())->addLayout(row);
}

QSize SheetScroll::sizeHint() const
{
    // The whole content, not QScrollArea's few lines: a large screen shows it all.
    const QSize content = widget()->sizeHint();
    return QSize(content.width() + verticalScrollBar()->sizeHint().width(), content.height());
}

QSize SheetScroll::minimumSizeHint() const
{
    // As wide as the content needs; a few lines high, the rest scrolls.
    const int width = widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width();
    return QSize(width, std::min(widget()->sizeHint().height(), 8 * fontMetrics().height()));
}

} // namespace corvel
