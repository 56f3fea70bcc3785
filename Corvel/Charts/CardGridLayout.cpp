/*
 * Lays out cards in rows of equal columns. One routine, arrange(), both measures the height for a
 * given width and places the cards, so the announced height and the real layout come from the same
 * arithmetic.
 */
#include "Corvel/Charts/CardGridLayout.h"

#include <algorithm>

namespace corvel {

CardGridLayout::CardGridLayout(QWidget* parent, int cellWidth, int gap, Columns columns)
    : QLayout(parent), cellWidth_(cellWidth), gap_(gap), columns_(columns)
{
    setContentsMargins(0, 0, 0, 0);
}

CardGridLayout::~CardGridLayout()
{
    // takeAt() hands each item over to its caller, which is why it is deleted here; it returns
    // null once the list is empty, which ends the loop.
    while (QLayoutItem* item = CardGridLayout::takeAt(0))
        delete item;
}

void CardGridLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    invalidate();
}

QLayoutItem* CardGridLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* CardGridLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

void CardGridLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle, from which currentWidth() then answers the size hints.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int CardGridLayout::arrange(const QRect& rect, bool place) const
{
    const int n = count();
    if (n == 0)
        return 0;
    const int width = std::max(rect.width(), cellWidth_);
    // Each column needs its width and a gap, except the last, so one gap is added to the total.
    // With cells of 110, a gap of 10 and a width of 500, 510 / 120 gives 4 columns. They start at
    // 0, 127, 255 and 382, with widths of 117, 118, 117 and 118, and end exactly at 500.
    const int fit = std::max(1, (width + gap_) / (cellWidth_ + gap_));
    const int columns = columns_ == Columns::atMostCards ? std::min(n, fit) : fit;
    // Column c spans [c (w + gap) / columns, (c + 1)(w + gap) / columns − gap): equal to the pixel.
    const auto left = [&](int c) { return c * (width + gap_) / columns; };
    int y = rect.y();
    for (int first = 0; first < n; first += columns) {
        int rowHeight = 0;
        for (int i = first; i < std::min(n, first + columns); ++i) {
            const QLayoutItem* item = items_[static_cast<std::size_t>(i)];
            const int c = i - first;
            const int w = left(c + 1) - gap_ - left(c);
            // The tallest card sets the height of its row, so the row is measured in full before
            // any card in it is placed.
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        }
        if (place)
            for (int i = first; i < std::min(n, first + columns); ++i) {
                const int c = i - first;
                items_[static_cast<std::size_t>(i)]->setGeometry(
                    QRect(rect.x() + left(c), y, left(c + 1) - gap_ - left(c), rowHeight));
            }
        y += rowHeight + gap_;
    }
    // Takes off the gap added after the last row.
    return y - gap_ - rect.y();
}

} // namespace corvel
