/*
 * Paints the raids and keeps the list's selection in step with the navigation model, in both
 * directions. A picked row is written to the navigation model, whose change signal comes back
 * through followSelection(); comparisons on both sides end that round trip. A model reset runs
 * followSelection() too, since rows may have moved or gone. Menu actions and the rename dialog
 * carry a raid's identifier rather than its row, so they still mean the same raid after a rebuild.
 */
#include "Corvel/Raid/RaidsListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {
namespace {

// Draws a row from the model's roles alone. The cover is decoded from its bytes at each paint, and
// nothing is cached between paints.
class RaidRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height is the same for all rows, which the view's setUniformItemSizes(true) relies on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {280, 52}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            p->fillRect(option.rect, option.palette.color(QPalette::Highlight));
        const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
        const QRectF thumb(option.rect.left() + 8, option.rect.center().y() - 22 + 0.5, 44, 44);
        QPainterPath rounded;
        rounded.addRoundedRect(thumb, 8, 8);
        QImage cover;
        const QByteArray bytes = index.data(RaidsListModel::coverRole).toByteArray();
        if (!bytes.isEmpty())
            cover = QImage::fromData(bytes);
        if (!cover.isNull()) {
            p->setClipPath(rounded);
            // The cover fills the square and the excess is cut by the clip: a 400 by 200 image
            // becomes 88 by 44, so 22 units fall outside the thumbnail on the left and on the
            // right.
            const QSizeF scaled = QSizeF(cover.size()).scaled(thumb.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(thumb.center().x() - scaled.width() / 2, thumb.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height()),
                         cover);
            // Clipping ends here, otherwise the title and the count would be cut to the
            // thumbnail's shape.
            p->setClipping(false);
        } else {
            const QColor orange(0xFF, 0x95, 0x00);
            QColor fill = orange;
            fill.setAlphaF(0.15f);
            p->fillPath(rounded, fill);
            // Taking 12 off each side of the 44-unit square leaves 20 by 20 for the icon.
            Icons::named("flag.2.crossed", orange).paint(p, thumb.adjusted(12, 12, -12, -12).toRect());
        }
        const int left = int(thumb.right()) + 12;
        QFont name = option.font;
        name.setWeight(QFont::Medium);
        p->setFont(name);
        p->setPen(text);
        const QFontMetrics nameMetrics(name);
        const int width = option.rect.right() - left - 8;
        const bool published = index.data(RaidsListModel::publishedRole).toBool();
        // A published raid gives up 20 units of its title: 6 for the gap before the globe, 12 for
        // the globe and 2 to spare. The globe therefore stays within the row even after an elided
        // title.
        const QString title =
            nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width - (published ? 20 : 0));
        const QRect nameRect(left, option.rect.top() + 7, width, 20);
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        if (published) {
            // The globe is placed after the elided text as measured, so it follows a short name
            // closely instead of sitting at the right edge.
            const int x = left + nameMetrics.horizontalAdvance(title) + 6;
            Icons::named("globe", selected ? text : Style::tintColor(option.palette))
                .paint(p, QRect(x, nameRect.center().y() - 6, 12, 12));
        }
        p->setFont(Style::captionFont());
        p->setPen(selected ? text : Style::secondaryColor(option.palette));
        p->drawText(QRect(left, option.rect.top() + 27, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    RaidsListModel::countText(index.data(RaidsListModel::countRole).toInt()));
        p->restore();
    }
};

// Needs an index of an existing row: the model's raidIdRole text is parsed back and the result is
// dereferenced without a check.
Uuid idAt(const QModelIndex& index) { return *Uuid::parse(index.data(RaidsListModel::raidIdRole).toString().toStdString()); }

} // namespace

RaidsListView::RaidsListView(LibraryModel& list, AppNavigationModel& navigation,
                             std::function<void(const Uuid&)> openWindow, QWidget* parent)
    : QListView(parent), list_(list), navigation_(navigation), openWindow_(std::move(openWindow)),
      rows_(list, navigation)
{
    setObjectName(QStringLiteral("raidsList"));
    setAccessibleName(QStringLiteral("Tous les raids"));
    // The model is set before selectionModel() is used below, because setModel() gives the view a
    // new selection model and a connection to the former one would hear nothing.
    setModel(&rows_);
    setItemDelegate(new RaidRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // The selection, not the current row, says which raid is chosen: a click on the row that
    // is still current after the raid was let go selects it without moving the current row.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A selection going to no row is ignored: the raid stays selected.
        const QModelIndexList picked = selectionModel()->selectedIndexes();
        if (picked.isEmpty())
            return;
        const Uuid id = idAt(picked.first());
        // Stops the round trip when followSelection() has just selected this row for the raid
        // already chosen.
        if (navigation_.selectedRaidInListId() == id)
            return;
        // The list selection and the stage are cleared first, so listeners to the raid's change do
        // not find a stage left from the previous choice.
        navigation_.setListSelection({});
        navigation_.setSelectedStageId(std::nullopt);
        navigation_.setSelectedRaidInListId(id);
    });
    connect(&navigation_, &AppNavigationModel::selectedRaidInListIdChanged, this, &RaidsListView::followSelection);
    // Connected after setModel(), so the view has handled the reset itself before the selection is
    // put back on the raid's new row.
    connect(&rows_, &QAbstractItemModel::modelReset, this, &RaidsListView::followSelection);
    followSelection();
}

// Brings the view to the navigation model's raid. No raid chosen and a raid filtered out of the
// rows are treated alike: nothing is selected here, while the navigation model keeps its value.
void RaidsListView::followSelection()
{
    const auto& id = navigation_.selectedRaidInListId();
    const auto row = id ? rows_.rowOf(*id) : std::nullopt;
    if (!row) {
        // The current row goes too, so that the next click on it is a new choice.
        selectionModel()->clear();
        return;
    }
    const QModelIndex index = rows_.index(*row);
    // Both tests are needed, as a row can be current without being selected.
    if (selectionModel()->currentIndex() != index || !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void RaidsListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on empty space, or with no callback given, goes to the base class.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && openWindow_)
        openWindow_(idAt(index));
    else
        QListView::mouseDoubleClickEvent(event);
}

// The actions belong to the owner passed in and hold their own copy of the identifier, so they do
// not depend on the row still existing when triggered.
std::vector<QAction*> RaidsListView::menuActions(const Uuid& raidId, QObject* owner)
{
    const auto& raids = list_.snapshot().raids();
    if (std::none_of(raids.begin(), raids.end(), [&](const Raid& r) { return r.id == raidId; }))
        return {};
    auto* open = new QAction(QStringLiteral("Ouvrir dans une nouvelle fenêtre"), owner);
    connect(open, &QAction::triggered, this, [this, raidId] {
        if (openWindow_)
            openWindow_(raidId);
    });
    auto* divider = new QAction(owner);
    divider->setSeparator(true);
    auto* rename = new QAction(QStringLiteral("Renommer…"), owner);
    connect(rename, &QAction::triggered, this, [this, raidId] { beginRename(raidId); });
    auto* remove = new QAction(QStringLiteral("Supprimer le raid"), owner);
    connect(remove, &QAction::triggered, this, [this, raidId] { deleteRaid(raidId); });
    return {open, divider, rename, remove};
}

void RaidsListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // The menu is the actions' owner, so they are destroyed with it when this method returns,
    // after exec() has ended.
    QMenu menu(this);
    for (QAction* action : menuActions(idAt(index), &menu))
        menu.addAction(action);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

// Returns null for an unknown raid. Otherwise the dialog deletes itself on closing, so a caller
// must not keep the pointer beyond that.
QInputDialog* RaidsListView::beginRename(const Uuid& raidId)
{
    const auto& raids = list_.snapshot().raids();
    auto found = std::find_if(raids.begin(), raids.end(), [&](const Raid& r) { return r.id == raidId; });
    if (found == raids.end())
        return nullptr;
    auto* dialog = new QInputDialog(window());
    dialog->setObjectName(QStringLiteral("renameRaid"));
    dialog->setWindowTitle(QStringLiteral("Renommer le raid"));
    dialog->setLabelText(QStringLiteral("Nom"));
    dialog->setTextValue(QString::fromStdString(found->name));
    dialog->setOkButtonText(QStringLiteral("Renommer"));
    dialog->setCancelButtonText(QStringLiteral("Annuler"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LibraryModel> list(&list_);
    connect(dialog, &QInputDialog::textValueSelected, this, [list, raidId](const QString& text) {
        // Spaces and tabs around the name go; a blank name changes nothing.
        qsizetype start = 0, end = text.size();
        while (start < end && (text[start] == u' ' || text[start] == u'\t'))
            ++start;
        while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
            --end;
        // For two spaces, "Alpes" and a tab, start is 2 and end is 7, so five characters are kept.
        // With blanks alone start meets end and nothing is renamed.
        if (list && end > start)
            list->groups().renameRaid(raidId, text.mid(start, end - start));
    });
    dialog->open();
    return dialog;
}

void RaidsListView::deleteRaid(const Uuid& raidId)
{
    list_.groups().deleteRaid(raidId);
    // Only the selection of the deleted raid is dropped; deleting another one from its menu leaves
    // the chosen raid alone.
    if (navigation_.selectedRaidInListId() == raidId)
        navigation_.setSelectedRaidInListId(std::nullopt);
}

} // namespace corvel
