#pragma once
// The segments table of the activity screen: an item model over the segments
// (name, distance, D+, D−, duration, mean speed, and the map and delete
// buttons of each row), and the table that shows every row at once at its
// full height. A click on the name edits it in place (each keystroke renames
// in memory; Enter or leaving the field stores the list); a click on the map
// or delete symbol runs that button; a click anywhere else on a row toggles
// its highlight.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace corvel {

class ActivityDetailModel;
class ActivitySegmentsModel;

class ActivitySegmentsTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { name, distance, gain, loss, duration, speed, map, remove, columnCount_ };

    explicit ActivitySegmentsTableModel(ActivityDetailModel& screen, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// A committed name (Enter or the field left): renamed and the list stored.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    ActivitySegmentsModel& segments() const;

private:
    ActivityDetailModel& screen_;
};

class ActivitySegmentsTable final : public QTableView {
    Q_OBJECT

public:
    explicit ActivitySegmentsTable(ActivityDetailModel& screen, QWidget* parent = nullptr);

    ActivitySegmentsTableModel& tableModel() const noexcept { return *model_; }
    /// The rectangle of a row's cell, in the viewport (tests click there).
    QRect cellRect(int row, ActivitySegmentsTableModel::Column column) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void fitHeight();

    ActivityDetailModel& screen_;
    ActivitySegmentsTableModel* model_;
};

/// The name field of a row, and the row's highlight and symbols.
class ActivitySegmentsDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    ActivitySegmentsDelegate(ActivityDetailModel& screen, QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    ActivityDetailModel& screen_;
    /// The cell whose name field is open.
    mutable QPersistentModelIndex editing_;
};

} // namespace corvel
