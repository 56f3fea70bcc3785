#pragma once
// Draws one row of the activity list: the cover picture or a disc of the
// type's colour with its symbol, then the title (with a globe when published)
// and the date, then the type, the distance and the elevation gain. Painting
// only: one delegate for every row, no widget per row.

#include <QStyledItemDelegate>

namespace corvel {

class ActivityListItemModel;

class ActivityRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ActivityRowDelegate(const ActivityListItemModel& rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int minimumRowHeight = 54;

private:
    const ActivityListItemModel& rows_;
};

} // namespace corvel
