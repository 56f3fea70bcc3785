#pragma once
// The outline of a locked route: a list view over `RouteOutlineModel` whose
// delegate paints each line (flags, pins, numbered circles, the stage figures,
// the fields of stops and points of interest) and opens a text field only on
// the field that is clicked; no widget per line. The list is as tall as its
// lines: the route screen's column scrolls, not the outline.

#include <QListView>
#include <QStyledItemDelegate>

#include "Corvel/Route/RouteOutlineModel.h"

class QMenu;

namespace corvel {

class RouteOutlineDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// Where the parts of a line lie.
    struct Layout {
        QRect content; ///< inside the line's insets
        QRect icon;
        QRect field;   ///< a stop's or a point's text field
        QRect trash;   ///< a point's delete button
    };
    static Layout layout(const QRect& line, OutlineItem::Kind kind);
    static int lineHeight(OutlineItem::Kind kind);
    /// The symbol's name of a header's numbered circle: up to "50.circle.fill".
    static QString circleSymbol(int number);

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

class RouteOutlineView final : public QListView {
    Q_OBJECT
public:
    explicit RouteOutlineView(RouteOutlineModel& model, QWidget* parent = nullptr);

    RouteOutlineModel& outline() const noexcept { return model_; }
    /// The context menu of a header line; none for other lines or a stage that is gone.
    QMenu* stageMenu(int row, QWidget* parent);
    /// The height of all lines.
    int contentHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fitHeight();

    RouteOutlineModel& model_;
};

} // namespace corvel
