/*
 * Breaks the items into lines and places them line by line. Everything rests on arrange():
 * heightForWidth() runs it dry to learn the height and setGeometry() runs it again to place the
 * items, so both break the lines by the same rule. Empty items, such as hidden widgets, are
 * skipped in measuring and placing. The layout owns its items until takeAt() hands one over.
 */
#include "Corvel/Style/FlowRowLayout.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace corvel {

namespace {

/// A wrapping label would rather stand on one line: its own hint is a
/// narrower, squarer block, which would wrap it where the room is ample.
int preferredWidth(const QLayoutItem* item)
{
    const auto* label = qobject_cast<const QLabel*>(item->widget());
    // Rich text keeps its own hint, as measuring its source would count the tags as letters.
    if (!label || !label->wordWrap() || label->textFormat() == Qt::RichText)
        return item->sizeHint().width();
    const QMargins m = label->contentsMargins();
    // Measured as the label measures its lines, with a point to spare for rounding.
    const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextSingleLine, label->text());
    const int line = text.width() + 1 + m.left() + m.right() + 2 * label->margin();
    return std::max(line, item->minimumSize().width());
}

/// A wrapping label is as tall as its text at the width it is given.
int itemHeight(const QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

} // namespace

FlowRowLayout::FlowRowLayout(Alignment alignment, QWidget* parent) : QLayout(parent), alignment_(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowRowLayout::~FlowRowLayout()
{
    // takeAt(0) shortens the list each time, so the loop ends once it is empty. Deleting a
    // widget's item does not delete the widget, which belongs to its parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int FlowRowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowRowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowRowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations FlowRowLayout::expandingDirections() const { return Qt::Horizontal; }

int FlowRowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize FlowRowLayout::sizeHint() const
{
    int w = 0;
    int h = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) {
            w += (w > 0 ? spacing() : 0) + preferredWidth(item);
            h = std::max(h, item->sizeHint().height());
        }
    const QMargins m = contentsMargins();
    return QSize(w, h).grownBy(m);
}

QSize FlowRowLayout::minimumSize() const
{
    QSize least(0, 0);
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    return least.grownBy(contentsMargins());
}

void FlowRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int FlowRowLayout::arrange(const QRect& rect, bool apply) const
{
    // The spacing can be negative where the style leaves it undecided.
    const int gap = std::max(0, spacing());
    std::vector<std::vector<QLayoutItem*>> lines(1);
    int used = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const int w = std::min(preferredWidth(item), rect.width());
        // With a width of 100 and a gap of 8, items of 40, 40 and 30 fill 88, then would need 126,
        // so the third starts a new line. The test on used keeps a very wide item from leaving an
        // empty line before it.
        if (used > 0 && used + gap + w > rect.width()) {
            lines.emplace_back();
            used = 0;
        }
        used += (used > 0 ? gap : 0) + w;
        lines.back().push_back(item);
    }
    // Looked for over the whole row, not per line: with firstLeftRestRight, the lines after the
    // first have all their items at the right.
    QLayoutItem* first = nullptr;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) {
            first = item;
            break;
        }
    int y = rect.y();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        int height = 0;
        for (QLayoutItem* item : lines[l])
            height = std::max(height, itemHeight(item, std::min(preferredWidth(item), rect.width())));
        if (apply) {
            const bool fromRight = alignment_ == Alignment::firstLeftRestRight;
            // QRect::right() is the last pixel inside, so the edge itself is one further.
            int x = fromRight ? rect.right() + 1 : rect.x();
            // At the right edge the line is placed from its end back; the
            // first item keeps the left edge and what is left of the line.
            const auto place = [&](QLayoutItem* item) {
                const int hintWidth = preferredWidth(item);
                int w = std::min(hintWidth, rect.width());
                // An item that does not expand vertically keeps its own height and is centred in
                // the line: 20 in a line of 30 sits 5 down.
                const int h = (item->expandingDirections() & Qt::Vertical) ? height : std::min(itemHeight(item, w), height);
                int left = fromRight ? x - w : x;
                if (fromRight && item == first) {
                    // In a width of 300 with a gap of 8, controls of 50 and 60 start at 182 and
                    // 240 and leave x at 174, so a title of 100 keeps its full width from the left
                    // edge.
                    w = std::min(hintWidth, std::max(0, x - rect.x()));
                    left = rect.x();
                }
                item->setGeometry(QRect(left, y + (height - h) / 2, w, h));
                x = fromRight ? left - gap : left + w + gap;
            };
            if (fromRight)
                std::for_each(lines[l].rbegin(), lines[l].rend(), place);
            else
                std::for_each(lines[l].begin(), lines[l].end(), place);
        }
        // The gap goes between lines only, so a row without items measures 0.
        y += height + (l + 1 < lines.size() ? gap : 0);
    }
    return y - rect.y();
}

} // namespace corvel
