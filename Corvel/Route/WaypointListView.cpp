/*
 * Draws a route's waypoints as rows of a list and turns clicks, hovering and drags on them into
 * operations of the list model. The delegate computes one set of rectangles per row, which
 * painting, the name editor, help texts and hit testing share, so what is drawn is what reacts.
 * Changes come back from the model: a reset refits the list's height and the section's visibility,
 * and a new selected row is scrolled towards the centre. A press outside the controls arms a drag,
 * movement starts it, and the release gives the model an insertion offset.
 */
#include "Corvel/Route/WaypointListView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

namespace {

constexpr int waypointSpacing = 8;
// An upper bound: layout() narrows the name when the stage summary needs the room.
constexpr int nameWidth = 220;
constexpr int trashWidth = 22;

// Null when the index is invalid or belongs to another kind of model, so callers check it. The
// cast drops the const that QModelIndex::model() adds, because the name editor must call rename().
WaypointListModel* listModel(const QModelIndex& index)
{
    return const_cast<WaypointListModel*>(qobject_cast<const WaypointListModel*>(index.model()));
}

/// The parts of a stage summary, left to right: text and colour.
struct SummaryPart {
    QString text;
    QColor color;
};

// Both layout() and paint() take the parts from here; the width reserved for the summary matches
// the text drawn only while they agree. Empty when no stage ends at the row.
std::vector<SummaryPart> summaryParts(const QModelIndex& index, const QPalette& palette)
{
    std::vector<SummaryPart> parts;
    if (!index.data(WaypointListModel::HasStageInfoRole).toBool())
        return parts;
    parts.push_back({QStringLiteral("← ") + index.data(WaypointListModel::StatsRole).toString(),
                     Style::secondaryColor(palette)});
    if (const QVariant off = index.data(WaypointListModel::OffTrackRole); !off.isNull())
        parts.push_back({off.toString(), SystemColors::orange()});
    if (const QVariant date = index.data(WaypointListModel::DateRole); !date.isNull())
        parts.push_back({date.toString(), SystemColors::blue()});
    return parts;
}

// Must count the same gaps as paint(): 6 after each part, 10 for the chevron. Parts of 60 and 40
// with a chevron give 66 + 46 + 16 = 128, less the trailing 6, plus 2: 124.
int summaryWidth(const std::vector<SummaryPart>& parts, bool chevron)
{
    const QFontMetrics metrics(Style::captionFont());
    int w = 0;
    for (const auto& part : parts)
        w += metrics.horizontalAdvance(part.text) + 6;
    if (chevron)
        w += 10 + 6;
    // Two pixels for the rounding of fractional advances, so nothing is elided.
    return parts.empty() ? 0 : w - 6 + 2;
}

} // namespace

// Fixes the bar and badge on the left and the trash on the right, then shares the room between. In
// a 400 wide row at x 0 with a 30 wide badge, the name starts at 51 and the trash at 368, leaving
// 313; a summary of 150 takes its width and a gap of 8, so the name gets 155 instead of 220.
WaypointListDelegate::Layout WaypointListDelegate::layout(const QRect& row, const QModelIndex& index)
{
    Layout l;
    l.content = row.adjusted(6, 1, -6, -1);
    l.bar = QRect(l.content.left(), l.content.top(), 3, l.content.height());
    const WaypointListModel* model = listModel(index);
    const int badgeWidth = model ? model->badge(index.row()).frameWidth() : 30;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before each gap.
    int x = l.bar.right() + 1 + 4;
    l.badge = QRect(x, l.content.top(), badgeWidth, l.content.height());
    x = l.badge.right() + 1 + waypointSpacing;
    l.trash = QRect(l.content.right() - 4 - trashWidth + 1, l.content.top(), trashWidth, l.content.height());
    const int room = l.trash.left() - 4 - x;
    // Only the texts' widths matter here, so the palette passed has no effect on the result.
    const auto parts = summaryParts(index, QApplication::palette());
    const int stageWidth = summaryWidth(parts, !index.data(WaypointListModel::StageIdRole).isNull());
    // The summary is served first. With a room of 100 and a summary of 150 the name shrinks to 0
    // and the summary is cut to the 92 left after the gap.
    const int name = std::max(0, std::min(nameWidth, room - (stageWidth > 0 ? stageWidth + waypointSpacing : 0)));
    l.name = QRect(x, l.content.top() + 3, name, l.content.height() - 6);
    if (stageWidth > 0) {
        const int left = l.name.right() + 1 + waypointSpacing;
        l.stage = QRect(left, l.content.top(), std::max(0, std::min(stageWidth, l.trash.left() - 4 - left)),
                        l.content.height());
    }
    return l;
}

// The height is the constant that listHeight() multiplies by the row count; a different hint here
// would leave the list's fixed height out of step with its rows.
QSize WaypointListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 400, WaypointListModel::rowHeight};
}

void WaypointListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    const WaypointListModel* model = listModel(index);
    if (!model)
        return;
    p.save();
    const Layout l = layout(option.rect, index);
    const QPalette& palette = option.palette;
    const QColor accent = Style::tintColor(palette);
    // Selection is read from the model's role, not from the option's state, because the view
    // itself runs with NoSelection.
    if (index.data(WaypointListModel::SelectedRole).toBool())
        p.fillRect(l.bar, accent);
    if (index.data(WaypointListModel::HighlightedRole).toBool()) {
        QColor tint = accent;
        tint.setAlphaF(0.18f);
        p.fillRect(QRect(l.bar.right() + 1, l.content.top(), l.content.right() - l.bar.right(), l.content.height()),
                   tint);
    }
    if (index.data(WaypointListModel::SeparatorRole).toBool()) {
        QColor line = palette.color(QPalette::Mid);
        line.setAlphaF(0.6f);
        // Uses the row's last pixel line, which the content rectangle leaves free, so neither the
        // bar nor the tint covers it.
        p.fillRect(QRect(l.content.left(), option.rect.bottom(), l.content.width(), 1), line);
    }

    paintWaypointBadge(p, l.badge, model->badge(index.row()));

    const QFont caption = Style::captionFont();
    p.setFont(caption);
    const QString name = index.data(WaypointListModel::NameRole).toString();
    const QFontMetrics metrics(caption);
    if (name.isEmpty()) {
        p.setPen(Style::secondaryColor(palette));
        p.drawText(l.name.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   index.data(WaypointListModel::PlaceholderRole).toString());
    } else {
        p.setPen(palette.color(QPalette::Text));
        p.drawText(l.name.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(name, Qt::ElideRight, l.name.width() - 2));
    }

    if (!l.stage.isEmpty()) {
        int x = l.stage.left();
        const int right = l.stage.right() + 1;
        // Each part is elided to what remains of the stage rectangle, and x advances by the text
        // really shown, so a narrow row cuts the last parts first.
        for (const auto& part : summaryParts(index, palette)) {
            if (x >= right)
                break;
            const QString shown = metrics.elidedText(part.text, Qt::ElideRight, right - x);
            p.setPen(part.color);
            p.drawText(QRect(x, l.stage.top(), right - x, l.stage.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            x += metrics.horizontalAdvance(shown) + 6;
        }
        // The chevron marks a summary with a stored stage to select; it is dropped when fewer than
        // 10 pixels remain.
        if (!index.data(WaypointListModel::StageIdRole).isNull() && x + 10 <= right)
            Icons::named("chevron.right", Style::tertiaryColor(palette))
                .paint(&p, QRect(x, l.stage.center().y() - 5, 10, 10));
    }

    const bool enabled = model->canDelete();
    QColor trashColor = palette.color(QPalette::Text);
    if (!enabled)
        trashColor = Style::tertiaryColor(palette);
    Icons::named("trash", trashColor).paint(&p, QRect(l.trash.center().x() - 7, l.trash.center().y() - 7, 14, 14));
    p.restore();
}

// Opens the name field over the painted name. textEdited fires for the user's typing but not for
// setText(), so setEditorData() can refresh the field without sending the name back to the model.
QWidget* WaypointListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("waypointName"));
    edit->setAccessibleName(index.data(WaypointListModel::PlaceholderRole).toString());
    edit->setFrame(false);
    edit->setFont(Style::captionFont());
    edit->setPlaceholderText(index.data(WaypointListModel::PlaceholderRole).toString());
    // A persistent index follows its row when others are inserted or removed and turns invalid on
    // a model reset, so a late keystroke cannot rename whichever waypoint now has the old row
    // number.
    const QPersistentModelIndex at(index);
    WaypointListModel* model = listModel(index);
    connect(edit, &QLineEdit::textEdited, edit, [model, at](const QString& text) {
        if (model && at.isValid())
            model->rename(at.row(), text);
    });
    return edit;
}

// Runs again when the model's data changes while the field is open. The text is replaced only if
// it differs, since setText() would move the cursor to the end at each keystroke.
void WaypointListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const QString name = index.data(WaypointListModel::NameRole).toString();
    // A blank name typed stays on screen as typed while the model holds none.
    if (edit && edit->text() != name && !(name.isEmpty() && edit->text().trimmed().isEmpty()))
        edit->setText(name);
}

// The empty override also keeps the base class from writing the field's text through the model
// when the editor closes.
void WaypointListDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Every keystroke was passed on as typed.
}

void WaypointListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    editor->setGeometry(layout(option.rect, index).name);
}

// ---- The list

WaypointListView::WaypointListView(WaypointListModel& model, QWidget* parent)
    : QListView(parent), model_(model), scroll_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("waypointList"));
    setAccessibleName(QStringLiteral("Le long du parcours"));
    setItemDelegate(new WaypointListDelegate(this));
    // Comes before the connections below: slots run in connection order, so the view handles a
    // reset itself before fitHeight() runs.
    setModel(&model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events arrive only while a button is down and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // centre() computes scroll positions in pixels, which holds only in this mode.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroll_->setDuration(350);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(&model_, &QAbstractItemModel::modelReset, this, &WaypointListView::fitHeight);
    connect(&model_, &WaypointListModel::selectedRowChanged, this, &WaypointListView::centre);
    fitHeight();
}

// Forgets the hovered row without calling leave(): after a reset the old number may stand for
// another waypoint.
void WaypointListView::fitHeight()
{
    hovered_ = -1;
    setFixedHeight(WaypointListModel::listHeight(static_cast<std::size_t>(model_.rowCount())));
}

// visualRect() is relative to the viewport, so the current scroll value is added. Scrolled to 100,
// a row centred at 300 in a 400 high viewport gives 100 + 300 - 200 = 200, clamped to the scroll
// range so the first and last rows stop at the ends.
void WaypointListView::centre(int row)
{
    const QModelIndex index = model_.index(row);
    if (!index.isValid())
        return;
    const QRect r = visualRect(index);
    const int current = verticalScrollBar()->value();
    const int target = std::clamp(current + r.center().y() - viewport()->height() / 2, verticalScrollBar()->minimum(),
                                  verticalScrollBar()->maximum());
    // Stopped even when nothing needs to move; otherwise an earlier animation would carry the list
    // away from this row.
    scroll_->stop();
    if (target == current)
        return;
    scroll_->setStartValue(current);
    scroll_->setEndValue(target);
    scroll_->start();
}

// Null when there are no items or the row has no waypoint, so callers test the result. The menu is
// built with the waypoint's id rather than its row number.
QMenu* WaypointListView::menuOf(const std::vector<WaypointMenuItem>& items, int row, const QString& name,
                                QWidget* parent)
{
    const auto id = model_.idAt(row);
    if (items.empty() || !id)
        return nullptr;
    QMenu* menu = buildWaypointMenu(items, model_.routeModel(), *id, parent);
    menu->setObjectName(name);
    return menu;
}

QMenu* WaypointListView::typeMenu(int row, QWidget* parent)
{
    QMenu* menu = menuOf(model_.typeMenu(row), row, QStringLiteral("waypointTypeMenu"), parent);
    if (menu)
        menu->setToolTip(waypointTypeMenuHelp());
    return menu;
}

QMenu* WaypointListView::contextMenu(int row, QWidget* parent)
{
    return menuOf(model_.contextMenu(row), row, QStringLiteral("waypointContextMenu"), parent);
}

// Each row's middle is the boundary between inserting before and after it. With unscrolled rows 30
// high the first middle is 14: y 10 gives 0, y 20 gives 1, and a point below the last middle gives
// the row count.
std::size_t WaypointListView::dropOffset(int y) const
{
    const int rows = model_.rowCount();
    for (int r = 0; r < rows; ++r) {
        const QRect rect = visualRect(model_.index(r));
        if (y < rect.center().y())
            return static_cast<std::size_t>(r);
    }
    return static_cast<std::size_t>(rows);
}

// The old row is left before the new one is entered, so the model handles one hovered row at a
// time; -1 stands for none.
void WaypointListView::setHovered(int row)
{
    if (row == hovered_)
        return;
    if (hovered_ >= 0)
        model_.leave(hovered_);
    hovered_ = row;
    if (row >= 0)
        model_.hover(row);
}

QString WaypointListView::helpAt(const QPoint& at) const
{
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return {};
    const auto l = WaypointListDelegate::layout(visualRect(index), index);
    if (!l.stage.isEmpty() && l.stage.contains(at))
        return QStringLiteral("Détails de l'étape");
    return {};
}

bool WaypointListView::viewportEvent(QEvent* event)
{
    // The row's controls are painted, so their help is given here.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpAt(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport());
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

// Handles left presses on a row entirely here and passes the rest to QListView. The branches are
// exclusive, so a press on a control never arms a drag.
void WaypointListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const int row = index.row();
    const auto l = WaypointListDelegate::layout(visualRect(index), index);
    // Every click on the row focuses its waypoint, its controls' clicks too.
    model_.focus(row);
    if (l.badge.contains(at)) {
        if (QMenu* menu = typeMenu(row, this)) {
            // popup() returns at once, so the menu must outlive this call; it deletes itself when
            // closed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(viewport()->mapToGlobal(l.badge.bottomLeft()));
        }
    } else if (l.name.contains(at)) {
        // AllEditTriggers opens the editor despite the view's NoEditTriggers, which makes this the
        // one place where editing starts.
        edit(index, QAbstractItemView::AllEditTriggers, event);
    } else if (!l.stage.isEmpty() && l.stage.contains(at)) {
        model_.selectStageOf(row);
    } else if (l.trash.contains(at)) {
        model_.remove(row);
    } else {
        pressRow_ = row;
        pressAt_ = at;
    }
    event->accept();
}

// While an armed press is held, movement serves the drag and hovering stands still. The drag
// begins once the pointer has gone the platform's drag distance, so a slightly shaky click does
// not reorder the route.
void WaypointListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (pressRow_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragRow_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
            dragRow_ = pressRow_;
        if (dragRow_) {
            dragY_ = at.y();
            viewport()->update();
        }
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(at);
    setHovered(index.isValid() ? index.row() : -1);
    event->accept();
}

// The offset counts rows before the move: for row 2, offsets 2 and 3 both mean its present place.
// The drag state is cleared before reorder(), so a repaint it causes shows no insertion line.
void WaypointListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragRow_) {
        const auto from = static_cast<std::size_t>(*dragRow_);
        const std::size_t to = dropOffset(event->position().toPoint().y());
        dragRow_.reset();
        viewport()->update();
        // Dropping a row beside itself moves nothing and records no step.
        if (to != from && to != from + 1)
            model_.reorder({from}, to);
    }
    pressRow_.reset();
    event->accept();
}

// Qt delivers the second press of a quick pair as a double-click, so it is handled as an ordinary
// press.
void WaypointListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void WaypointListView::leaveEvent(QEvent* event)
{
    setHovered(-1);
    QListView::leaveEvent(event);
}

void WaypointListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    if (QMenu* menu = contextMenu(index.row(), this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// Draws the insertion line over the rows, from the same dropOffset() the release uses. It lies at
// the top edge of the row to insert before, or below the last row when the offset equals the
// count.
void WaypointListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!dragRow_)
        return;
    // Where the dragged row would land.
    const std::size_t to = dropOffset(dragY_);
    const int rows = model_.rowCount();
    int y = 0;
    if (rows > 0)
        y = to < static_cast<std::size_t>(rows) ? visualRect(model_.index(static_cast<int>(to))).top()
                                                : visualRect(model_.index(rows - 1)).bottom() + 1;
    QPainter p(viewport());
    p.fillRect(QRect(6, y - 1, viewport()->width() - 12, 2), Style::tintColor(palette()));
}

// ---- The section's content

WaypointListSection::WaypointListSection(WaypointListModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("waypointListSection"));
    setMaximumWidth(720);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    caption_ = new QLabel(QStringLiteral("Cliquer une ligne situe le point et affiche son étape · cliquer la pastille "
                                         "change son type · glisser pour réordonner"),
                          this);
    caption_->setObjectName(QStringLiteral("waypointListHelp"));
    caption_->setFont(Style::captionFont());
    caption_->setWordWrap(true);
    Style::setTextColor(*caption_, Style::secondaryColor(palette()));
    column->addWidget(caption_);
    list_ = new WaypointListView(model_, this);
    column->addWidget(list_);
    // Connected after the list's own handler, so the list already has its new height when the
    // section appears.
    connect(&model_, &QAbstractItemModel::modelReset, this, &WaypointListSection::refreshVisibility);
    refreshVisibility();
}

// An empty route hides the section; with rows but no parent its visibility is left to whoever owns
// it.
void WaypointListSection::refreshVisibility()
{
    // Shown again only inside its section: a parentless widget shown would be a window.
    if (model_.rowCount() == 0)
        hide();
    else if (parentWidget())
        show();
}

} // namespace corvel
