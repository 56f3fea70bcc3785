/*
 * Shows a raid's stages as painted rows and turns a pointer position in a row into an action on
 * that stage. The list model keeps no copy of the stages: it reads the screen model's members at
 * each request and resets when they change. The delegate paints from the model's roles, the stored
 * film layouts and the hovered row, which the list tracks from mouse moves. Painting, help texts
 * and clicks take the two button areas from the same static functions, so what is drawn and what
 * answers stay together. A row carries its stage's id as text, which the handlers parse back
 * before calling the screen model.
 */
#include "Corvel/Raid/RaidStagesList.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHelpEvent>

#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidSectionStyle.h"
#include "Corvel/Raid/RaidStageLayoutSheet.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/Formatters.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

RaidStagesModel::RaidStagesModel(RaidScreenModel& model, QObject* parent) : QAbstractListModel(parent), model_(model)
{
    // A change of the members resets the whole model instead of inserting or removing rows; the
    // list also relies on that reset to forget its hovered row and ask for a new height.
    connect(&model_, &RaidScreenModel::membersChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int RaidStagesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row of this flat list and has no children.
    return parent.isValid() ? 0 : int(model_.members().size());
}

QString RaidStagesModel::subtitle(const ActivitySummary& stage)
{
    return raidDayText(stage.startDate) + QStringLiteral(" · ") + raidDistanceText(stage.distance) +
           QStringLiteral(" · ") + Formatters::rowElevationGain(stage.elevationGain);
}

QVariant RaidStagesModel::data(const QModelIndex& index, int role) const
{
    // Checked against the current members, so an invalid index (row -1) or one kept from a longer
    // list gives an empty value instead of reading past the end.
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const ActivitySummary& stage = model_.members()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(stage.title);
    case idRole: return QString::fromStdString(stage.id.toString());
    case subtitleRole: return subtitle(stage);
    case symbolRole: return QString::fromUtf8(symbolName(stage.activityType).data(),
                                              qsizetype(symbolName(stage.activityType).size()));
    // Numbered from 1 in list order: row 0 gives 1, painted as "J1".
    case numberRole: return index.row() + 1;
    default: return {};
    }
}

namespace {

class StageRowDelegate final : public QStyledItemDelegate {
public:
    StageRowDelegate(RaidStagesList& list) : QStyledItemDelegate(&list), list_(list) {}

    // The 58 here is also the row height RaidStagesList::sizeHint multiplies by; change both
    // together, or the list is cut short or leaves a gap.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 58}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Three pixels off the top and bottom: a row of 58 paints a back of 52, with 6 between two
        // neighbours.
        const QRect row = option.rect.adjusted(0, 3, 0, -3);
        QPainterPath back;
        back.addRoundedRect(QRectF(row), 8, 8);
        p->fillPath(back, raidFaintColor(option.palette, list_.hoveredRow() == index.row() ? 0.16 : 0.08));
        const QColor tint = Style::tintColor(option.palette);
        // "J1" in its circle.
        const QRectF badge(row.left() + 8, row.center().y() - 17, 34, 34);
        QColor badgeFill = tint;
        badgeFill.setAlphaF(0.15f);
        p->setPen(Qt::NoPen);
        p->setBrush(badgeFill);
        p->drawEllipse(badge);
        QFont bold = Style::captionFont();
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(badge, Qt::AlignCenter, QStringLiteral("J%1").arg(index.data(RaidStagesModel::numberRole).toInt()));
        const QIcon icon = Icons::named(index.data(RaidStagesModel::symbolRole).toString().toStdString(), tint);
        icon.paint(p, QRect(int(badge.right()) + 12, row.center().y() - 10, 20, 20));
        // The icon is 20 wide in a slot of 24 with 12 on either side, so the text starts 90 pixels
        // from the row's left: 8 + 34 + 12 + 24 + 12.
        const int textLeft = int(badge.right()) + 12 + 24 + 12;
        // Both areas are taken from the full rectangle, not the inset one: the mouse handlers pass
        // visualRect(), and an area computed from another rectangle would be drawn beside where it
        // answers.
        const QRect remove = RaidStagesList::removeButtonRect(option.rect);
        const QRect thumbnail = RaidStagesList::layoutButtonRect(option.rect);
        // The title gets what is left before the picture: in a row 600 wide starting at 0 the
        // picture begins at 441, so 441 - 8 - 90 = 343.
        const int textWidth = thumbnail.left() - 8 - textLeft;
        p->setFont(option.font);
        p->drawText(QRect(textLeft, row.top() + 8, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
        p->setFont(Style::captionFont());
        p->setPen(Style::secondaryColor(option.palette));
        p->drawText(QRect(textLeft, row.top() + 28, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(RaidStagesModel::subtitleRole).toString());
        // The stage's film layout, with the pencil over its bottom-trailing corner.
        const RaidStageLayouts& layouts = list_.screenModel().stageLayouts();
        // Text that does not parse falls back to a default id, so the row still paints a layout.
        const auto id = Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
        const double aspect = layouts.aspect();
        paintLayoutThumbnail(*p, QRectF(thumbnail), layouts.layoutForStage(id.value_or(Uuid())), aspect);
        // The pencil hangs on the film frame inside the picture's area, whose shape follows the
        // format, so it stays on the frame's corner in portrait as in landscape. It starts 9
        // pixels inside the corner and reaches 7 beyond it.
        const QRectF frame = layoutThumbnailFrame(QRectF(thumbnail), aspect);
        const QRectF pencil(frame.right() - 9, frame.bottom() - 9, 16, 16);
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawEllipse(pencil.adjusted(2, 2, -2, -2));
        Icons::named("pencil.circle.fill", tint).paint(p, pencil.toAlignedRect());
        if (list_.hoveredRow() == index.row())
            Icons::named("minus.circle.fill", Style::secondaryColor(option.palette)).paint(p, remove);
        p->restore();
    }

private:
    RaidStagesList& list_;
};

} // namespace

RaidStagesList::RaidStagesList(RaidScreenModel& model, std::function<void(const Uuid&)> openWindow, QWidget* parent)
    : QListView(parent), model_(model), rows_(model), openWindow_(std::move(openWindow))
{
    setObjectName(QStringLiteral("raidStages"));
    setModel(&rows_);
    // setItemDelegate does not take ownership; the delegate is freed as a child of the list, its
    // parent.
    setItemDelegate(new StageRowDelegate(*this));
    // Without tracking, moves arrive only while a button is held, and the remove button would not
    // follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // sizeHint asks for the height of the full set of rows, so the list is not meant to scroll by
    // itself.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // After a reset the same row number may stand for another stage, so the hovered row is
    // forgotten until the pointer moves again. The height depends on the number of rows, so the
    // layout has to ask for it anew.
    connect(&rows_, &QAbstractItemModel::modelReset, this, [this] {
        hovered_.reset();
        updateGeometry();
    });
    // The pictures follow a saved layout and the raid film's format.
    connect(&model_.stageLayouts(), &RaidStageLayouts::layoutsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&model_, &RaidScreenModel::settingsChanged, viewport(), qOverload<>(&QWidget::update));
}

// Measured from the remove button, 12 pixels to its left. In a row of 600 by 58 at the origin the
// button starts at 569 and the picture at 441, 116 wide and 40 high.
QRect RaidStagesList::layoutButtonRect(const QRect& row)
{
    const QRect remove = removeButtonRect(row);
    return QRect(remove.left() - 12 - 116, row.top() + 9, 116, row.height() - 18);
}

bool RaidStagesList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpTextAt(help->pos());
        if (!text.isEmpty())
            QToolTip::showText(help->globalPos(), text, this);
        else
            QToolTip::hideText();
        // Handled here in both cases, so the base class does not go on to ask the model for a
        // tooltip. Hiding clears the text of a button the pointer has just left.
        return true;
    }
    return QListView::viewportEvent(event);
}

QString RaidStagesList::helpTextAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return {};
    const QRect row = visualRect(index);
    if (layoutButtonRect(row).contains(position))
        return QStringLiteral("Modifier la disposition (profil / photos) de cette étape");
    // The remove button is there only while its row is under the pointer.
    if (hovered_ == index.row() && removeButtonRect(row).contains(position))
        return QStringLiteral("Retirer cette étape du raid");
    return {};
}

// Three stages ask for 174 pixels, none for 0. The minimum is the same, so a layout that respects
// it does not squeeze rows out of sight.
QSize RaidStagesList::sizeHint() const { return {300, rows_.rowCount() * 58}; }
QSize RaidStagesList::minimumSizeHint() const { return sizeHint(); }

QRect RaidStagesList::removeButtonRect(const QRect& row)
{
    return QRect(row.right() - 8 - 22, row.center().y() - 11, 22, 22);
}

void RaidStagesList::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<int> row = index.isValid() ? std::optional(index.row()) : std::nullopt;
    // Repaints when the pointer changes row, not at each move; moving to the empty area gives no
    // row and so clears the hover.
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void RaidStagesList::leaveEvent(QEvent* event)
{
    // No move arrives once the pointer is outside, so the last row would otherwise stay lit with
    // its remove button.
    hovered_.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

void RaidStagesList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        // Copied out before acting, since the calls below may change the members and leave the
        // index stale. The text comes from toString in the model's data(), which is why the parse
        // is dereferenced directly.
        const Uuid id = *Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
        // The remove button takes clicks only while its row is under the pointer.
        if (hovered_ == index.row() && removeButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            model_.removeStage(id);
        } else if (layoutButtonRect(visualRect(index)).contains(event->position().toPoint())) {
            const auto& members = model_.members();
            // The row knows only the id, while the layout sheet needs the whole summary; a stage
            // no longer among the members opens nothing.
            const auto stage = std::find_if(members.begin(), members.end(),
                                            [&id](const ActivitySummary& m) { return m.id == id; });
            if (stage != members.end())
                model_.stageLayouts().openStageLayoutEditor(*stage);
        } else {
            model_.inspectStage(id);
        }
    }
    QListView::mouseReleaseEvent(event);
}

void RaidStagesList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Qt delivers the first click's release before this event, so mouseReleaseEvent has already
    // acted on the row. With no window function given, nothing more is opened.
    if (index.isValid() && openWindow_)
        openWindow_(*Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString()));
    QListView::mouseDoubleClickEvent(event);
}

void RaidStagesList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // Held by value in the menu's actions: exec() runs its own event loop, during which the rows
    // may be reset and the index lose its meaning.
    const Uuid id = *Uuid::parse(index.data(RaidStagesModel::idRole).toString().toStdString());
    QMenu menu(this);
    menu.addAction(Icons::named("arrow.up.right.square"), QStringLiteral("Ouvrir l'étape"), this,
                   [this, id] { model_.navigation().setListSelection({id}); });
    menu.addSeparator();
    menu.addAction(Icons::named("minus.circle"), QStringLiteral("Retirer du raid"), this,
                   [this, id] { model_.removeStage(id); });
    menu.exec(event->globalPos());
}

} // namespace corvel
