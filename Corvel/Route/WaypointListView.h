#pragma once
// The waypoint list of an editable route: a caption over a list view of
// `WaypointListModel` whose delegate paints each row (the selection bar and
// tint, the badge, the name field, the stage summary, the delete button) and
// opens a text field only on the name that is clicked; no widget per row.
// Rows are dragged to reorder the route; the badge opens the type menu; the
// list follows the editing model's selection, centring its row.

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

#include "Corvel/Route/WaypointListModel.h"

class QLabel;
class QMenu;
class QVariantAnimation;

namespace corvel {

class WaypointListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Layout {
        QRect content; ///< inside the row's insets
        QRect bar;     ///< the selection bar on the leading edge
        QRect badge;
        QRect name;
        QRect stage; ///< the stage-detail button; empty without a summary
        QRect trash;
    };
    static Layout layout(const QRect& row, const QModelIndex& index);

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

class WaypointListView final : public QListView {
    Q_OBJECT
public:
    explicit WaypointListView(WaypointListModel& model, QWidget* parent = nullptr);

    WaypointListModel& waypoints() const noexcept { return model_; }
    /// The badge's type menu of a row; none with a single waypoint.
    QMenu* typeMenu(int row, QWidget* parent);
    /// The row's context menu; none for the first and last waypoints.
    QMenu* contextMenu(int row, QWidget* parent);
    /// The insertion offset a drag released at `y` (viewport coordinates) gives.
    std::size_t dropOffset(int y) const;
    /// The row being dragged, while a drag runs.
    std::optional<int> draggedRow() const noexcept { return dragRow_; }
    /// The help of the control at a point of the viewport; empty where there is none.
    QString helpAt(const QPoint& at) const;

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* menuOf(const std::vector<WaypointMenuItem>& items, int row, const QString& name, QWidget* parent);
    void fitHeight();
    void centre(int row);
    void setHovered(int row);

    WaypointListModel& model_;
    QVariantAnimation* scroll_;
    int hovered_ = -1;
    std::optional<int> pressRow_;
    QPoint pressAt_;
    std::optional<int> dragRow_;
    int dragY_ = 0;
};

/// The caption and the list, at most 720 wide; shown while the route has a waypoint.
class WaypointListSection final : public QWidget {
    Q_OBJECT
public:
    explicit WaypointListSection(WaypointListModel& model, QWidget* parent = nullptr);

    WaypointListView& list() const noexcept { return *list_; }
    QLabel& caption() const noexcept { return *caption_; }

private:
    void refreshVisibility();

    WaypointListModel& model_;
    QLabel* caption_;
    WaypointListView* list_;
};

} // namespace corvel
