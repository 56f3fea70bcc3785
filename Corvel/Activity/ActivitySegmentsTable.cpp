/*
 * Shows the segments as a table whose row numbers are positions in the list held by
 * `ActivitySegmentsModel`. The item model copies nothing: it formats that list on demand and turns
 * the segments model's signals into resets or cell updates. The delegate paints the cells and the
 * row highlight itself and supplies the name field, while the table sends each left click to an
 * edit, the map, a deletion or a selection toggle. Qt's own selection is switched off; the
 * highlighted row is the one whose identifier equals `selectedSegmentId()`. A name changes in
 * memory at each keystroke and is handed to `saveSegments()` when the field commits.
 */
#include "Corvel/Activity/ActivitySegmentsTable.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace F = ActivityFormatters;
using Col = ActivitySegmentsTableModel::Column;

namespace {

// Indexed by column number, so the order must follow the `Column` enum and a new column needs an
// entry here. The name's 0 is a placeholder: that column stretches, and the constructor's loop
// starts after it.
constexpr int columnWidths[] = {0, 80, 70, 70, 85, 95, 28, 30};
// Used both for the rows themselves and for the height computed in `sizeHint()`; the two must
// agree, or the last rows would be cut off with no scroll bar to reach them.
constexpr int segmentRowHeight = 28;

/// The callout font (the application font's figures are all one width).
QFont segmentsCalloutFont()
{
    QFont f = Style::systemFont(QApplication::font().pointSizeF() - 1);
    return f;
}

/// A row's map or delete symbol as a pixmap, made once per colour and pixel
/// ratio: parsing and rendering the SVG for every painted cell costs a frame.
const QPixmap& rowSymbol(const char* name, const QColor& color, qreal dpr, int side)
{
    // Entries stay until the program ends, one for each distinct key; opaque black at ratio 2
    // gives "map|4278190080|2|15". The returned reference points into the hash, and a later
    // insertion can move its entries, so use it at once, as `paint()` does, and do not store it.
    static QHash<QString, QPixmap> made;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(QLatin1String(name)).arg(color.rgba()).arg(dpr).arg(side);
    auto it = made.find(key);
    if (it == made.end())
        it = made.insert(key, Icons::named(name, color).pixmap(QSize(side, side), dpr));
    return *it;
}

/// The name field: a press anywhere outside it while it edits takes its
/// focus away, so clicking elsewhere commits the name as Enter does.
class NameField final : public QLineEdit {
public:
    // The filter sits on the application because a press on another widget would otherwise never
    // reach this field.
    explicit NameField(QWidget* parent) : QLineEdit(parent) { qApp->installEventFilter(this); }
    ~NameField() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && hasFocus()) {
            auto* w = qobject_cast<QWidget*>(watched);
            // Presses in another window, such as a dialog, leave the edit open. Losing the focus
            // makes the delegate commit the text and close the field, and this happens before the
            // pressed widget receives its event: a click on another row saves the name first, then
            // does its own work.
            if (w && w != this && !isAncestorOf(w) && w->window() == window())
                clearFocus();
        }
        // The press is passed on, not swallowed, so a single click both commits the name and acts
        // where it landed.
        return QLineEdit::eventFilter(watched, event);
    }
};

} // namespace

// ---- The item model

ActivitySegmentsTableModel::ActivitySegmentsTableModel(ActivityDetailModel& screen, QObject* parent)
    : QAbstractTableModel(parent), screen_(screen)
{
    ActivitySegmentsModel& s = segments();
    // The signal does not say which rows changed, so the whole model is reset. A reset also closes
    // an open name field.
    connect(&s, &ActivitySegmentsModel::segmentsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Only the name cell is announced. A reset here would close the field at the first letter
    // typed, since each keystroke arrives through this signal.
    connect(&s, &ActivitySegmentsModel::segmentRenamed, this, [this](int row) {
        emit dataChanged(index(row, Col::name), index(row, Col::name), {Qt::DisplayRole, Qt::EditRole});
    });
    // Both the row losing the highlight and the one gaining it change, and the signal names
    // neither, so all cells are announced. The check on the count avoids building a range that
    // ends at row -1.
    connect(&s, &ActivitySegmentsModel::selectionChanged, this, [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
    });
    connect(&screen_, &ActivityDetailModel::activityChanged, this, [this] {
        // The type sets the units.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    });
}

ActivitySegmentsModel& ActivitySegmentsTableModel::segments() const { return screen_.segments(); }

int ActivitySegmentsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(segments().segments().size());
}

int ActivitySegmentsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// A row past the end of the list gives an empty value instead of reading out of bounds. With
// nothing selected the optional identifier is empty and equals no segment's.
QVariant ActivitySegmentsTableModel::data(const QModelIndex& index, int role) const
{
    const auto& list = segments().segments();
    if (!index.isValid() || index.row() >= static_cast<int>(list.size()))
        return {};
    const TrackSegment& segment = list[static_cast<std::size_t>(index.row())];
    const bool selected = segments().selectedSegmentId() == segment.id;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const ActivityStats stats = segments().statsOf(segment.id);
        const ActivitySummary& a = screen_.activity();
        switch (index.column()) {
        case Col::name: return QString::fromStdString(segment.name);
        case Col::distance: return F::formattedDistance(a, stats.distance);
        case Col::gain: return F::rounded(stats.elevationGain) + QStringLiteral(" m");
        case Col::loss: return F::rounded(stats.elevationLoss) + QStringLiteral(" m");
        case Col::duration: return F::formatDuration(stats.duration);
        // A distance of 1000 over a duration of 250 gives 4. A zero duration cannot be divided by,
        // so the stored average is used then, and a pause shows a dash whatever its figures are.
        case Col::speed:
            // The speed beside the segment's distance and time is the one over the other.
            return segment.phase == TrackPhase::pause
                       ? QStringLiteral("—")
                       : F::formattedSpeed(a, stats.duration > 0 ? stats.distance / stats.duration : stats.avgSpeed);
        default: return {};
        }
    }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case Col::name: return QStringLiteral("Renommer le segment (Entrée pour valider)");
        case Col::map: return QStringLiteral("Voir ce segment sur la carte en plein écran (Échap pour revenir)");
        case Col::remove: return QStringLiteral("Supprimer ce segment");
        default:
            return selected ? QStringLiteral("Cliquer pour désélectionner")
                            : QStringLiteral("Cliquer pour surligner ce segment sur la carte et le profil");
        }
    // The map and delete cells draw a symbol and have no display text, so a screen reader needs
    // these words; the other cells are read as displayed.
    case Qt::AccessibleTextRole:
        if (index.column() == Col::map)
            return QStringLiteral("Voir ce segment sur la carte");
        if (index.column() == Col::remove)
            return QStringLiteral("Supprimer ce segment");
        return data(index, Qt::DisplayRole);
    case Qt::TextAlignmentRole:
        return index.column() == Col::name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                           : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole: return segmentsCalloutFont();
    default: return {};
    }
}

QVariant ActivitySegmentsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case Col::name: return QStringLiteral("Nom");
        case Col::distance: return QStringLiteral("Distance");
        case Col::gain: return QStringLiteral("D+");
        case Col::loss: return QStringLiteral("D\u2212");
        case Col::duration: return QStringLiteral("Durée");
        case Col::speed: return QStringLiteral("Vitesse moy.");
        default: return QString();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return section == Col::name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                    : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// No cell is selectable, and only the name accepts an editor: `edit()` on a cell without the
// editable flag opens nothing.
Qt::ItemFlags ActivitySegmentsTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == Col::name)
        f |= Qt::ItemIsEditable;
    return f;
}

// Called when the name field commits. The text is normally in memory already from the keystrokes,
// and this step adds the write. It emits no `dataChanged` of its own, because the rename comes
// back through `segmentRenamed`. True means the name was taken in memory, not that it was saved; a
// failed write shows up later in `errorText()`.
bool ActivitySegmentsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() != Col::name)
        return false;
    const auto& list = segments().segments();
    if (index.row() >= static_cast<int>(list.size()))
        return false;
    segments().renameSegment(list[static_cast<std::size_t>(index.row())].id, value.toString());
    segments().saveSegments();
    return true;
}

// ---- The delegate

ActivitySegmentsDelegate::ActivitySegmentsDelegate(ActivityDetailModel& screen, QObject* parent)
    : QStyledItemDelegate(parent), screen_(screen)
{
}

QWidget* ActivitySegmentsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const
{
    auto* field = new NameField(parent);
    field->setObjectName(QStringLiteral("segmentNameField"));
    field->setAccessibleName(QStringLiteral("Nom"));
    field->setPlaceholderText(QStringLiteral("Nom"));
    field->setFrame(false);
    field->setFont(segmentsCalloutFont());
    field->setToolTip(QStringLiteral("Renommer le segment (Entrée pour valider)"));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding-left: 0px; }"));
    const QModelIndex at = index;
    // `paint()` compares cells with this index to leave out the name under the open field. It is
    // cleared only when the field is destroyed, so the name is drawn again from then on.
    editing_ = QPersistentModelIndex(index);
    connect(field, &QObject::destroyed, this, [this] { editing_ = QPersistentModelIndex(); });
    ActivitySegmentsModel& segments = screen_.segments();
    const auto& list = segments.segments();
    if (at.row() < static_cast<int>(list.size())) {
        // The identifier is kept rather than the row: if the list changes while the field is open,
        // the row could designate another segment.
        const Uuid id = list[static_cast<std::size_t>(at.row())].id;
        // Every keystroke renames in memory, so any later write carries the name.
        connect(field, &QLineEdit::textEdited, &segments, [&segments, id](const QString& text) {
            segments.renameSegment(id, text);
        });
    }
    return field;
}

// Each keystroke makes a round trip: the rename emits `segmentRenamed`, the item model emits
// `dataChanged`, and the view calls this method on the field being typed in.
void ActivitySegmentsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = static_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The live rename comes back here: the same text must not move the cursor.
    if (field->text() != text)
        field->setText(text);
}

void ActivitySegmentsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const
{
    // The left inset of 8 is the one `paint()` uses for the name, so the field starts where the
    // painted text did. A cell 200 wide and 28 high gives a field 190 by 24.
    editor->setGeometry(option.rect.adjusted(8, 2, -2, -2));
}

// Draws everything without calling the base class, so Qt adds no selection or focus look of its
// own. The order matters: highlight first, then the symbol or text on top.
void ActivitySegmentsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    ActivitySegmentsModel& segments = screen_.segments();
    const auto& list = segments.segments();
    const bool selected = index.row() < static_cast<int>(list.size())
                       && segments.selectedSegmentId() == list[static_cast<std::size_t>(index.row())].id;
    painter->save();
    if (selected && view) {
        // One rounded highlight behind the whole row, each cell drawing its part.
        const QRect first = view->visualRect(index.sibling(index.row(), 0));
        const QRect last = view->visualRect(index.sibling(index.row(), Col::remove));
        QColor fill = Style::tintColor(option.palette);
        fill.setAlphaF(0.18f);
        QPainterPath path;
        path.addRoundedRect(QRectF(first.united(last)).adjusted(0, 1, 0, -1), 6, 6);
        painter->setRenderHint(QPainter::Antialiasing);
        // The path covers the whole row, so each cell must clip it to its own rectangle. Without
        // the clip, the translucent fill would be laid once per repainted cell and grow darker;
        // with it, only the outer cells show rounded corners.
        painter->setClipRect(option.rect);
        painter->fillPath(path, fill);
        painter->setClipping(false);
    }
    const QColor secondary = Style::secondaryColor(option.palette);
    if (index.column() == Col::map || index.column() == Col::remove) {
        const int side = 15;
        // Places the symbol 4 from the right edge and centred vertically. In a cell 30 wide and 28
        // high at the origin, `right()` is 29 and the centre is 13, so the square starts at 10, 6.
        const QRect r(option.rect.right() - side - 4, option.rect.center().y() - side / 2, side, side);
        painter->drawPixmap(r, rowSymbol(index.column() == Col::map ? "map" : "trash", secondary,
                                         painter->device()->devicePixelRatioF(), side));
        painter->restore();
        return;
    }
    // The field has a transparent background, so a name painted here would show through behind the
    // one being typed. The highlight is already drawn and remains visible.
    if (index == editing_) {
        // The open field draws the name.
        painter->restore();
        return;
    }
    const QRect text = option.rect.adjusted(index.column() == Col::name ? 8 : 4, 0,
                                            index.column() == Col::speed ? -8 : -4, 0);
    painter->setFont(segmentsCalloutFont());
    painter->setPen(option.palette.color(QPalette::Text));
    const QString value = index.data(Qt::DisplayRole).toString();
    // An empty name shows the same placeholder as the field, in the secondary colour, so the cell
    // still looks like something to click.
    if (index.column() == Col::name && value.isEmpty()) {
        painter->setPen(secondary);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Nom"));
    } else {
        const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        painter->drawText(text, static_cast<int>(align),
                          painter->fontMetrics().elidedText(value, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

// ---- The table

ActivitySegmentsTable::ActivitySegmentsTable(ActivityDetailModel& screen, QWidget* parent)
    : QTableView(parent), screen_(screen), model_(new ActivitySegmentsTableModel(screen, this))
{
    setObjectName(QStringLiteral("segmentsTable"));
    setAccessibleName(QStringLiteral("Segments"));
    setModel(model_);
    setItemDelegate(new ActivitySegmentsDelegate(screen, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    // No key or click opens an editor by itself; `mousePressEvent()` asks for it explicitly.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(segmentRowHeight);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    QFont caption = Style::captionFont();
    caption.setWeight(QFont::DemiBold);
    header->setFont(caption);
    const QColor secondary = Style::secondaryColor(palette());
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: transparent; border: none;"
                                         " border-bottom: 1px solid rgba(128,128,128,70); color: %1;"
                                         " padding: 4px 8px; }")
                              .arg(secondary.name()));
    // Must not exceed 28, the narrowest fixed column, because a header does not size a section
    // below its minimum.
    header->setMinimumSectionSize(20);
    // The name takes what the fixed columns leave. Their widths add up to 458, so a viewport 700
    // wide gives it 242.
    header->setSectionResizeMode(Col::name, QHeaderView::Stretch);
    for (int c = Col::distance; c < ActivitySegmentsTableModel::columnCount_; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, columnWidths[c]);
    }
    // Row counts change only through a reset, so this one signal is enough to keep the height
    // right; the direct call covers the rows already there.
    connect(model_, &QAbstractItemModel::modelReset, this, &ActivitySegmentsTable::fitHeight);
    fitHeight();
}

QRect ActivitySegmentsTable::cellRect(int row, ActivitySegmentsTableModel::Column column) const
{
    return visualRect(model_->index(row, column));
}

// The height is the header plus 28 per row: 5 rows under a header of 24 make 164, the frame being
// absent. `fitHeight()` makes this height fixed, while the width of 400 is only a suggestion to
// the layout.
QSize ActivitySegmentsTable::sizeHint() const
{
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    return {400, header + segmentRowHeight * model_->rowCount() + 2 * frameWidth()};
}

void ActivitySegmentsTable::fitHeight()
{
    // Every row is shown: the screen scrolls, not the table.
    setFixedHeight(sizeHint().height());
}

// Acts on the press, not the release. Other buttons and the empty area go to the base class; a
// left click on a row is handled entirely here. A click on the name only edits and does not change
// the highlight.
void ActivitySegmentsTable::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    ActivitySegmentsModel& segments = screen_.segments();
    const auto& list = segments.segments();
    if (index.row() >= static_cast<int>(list.size()))
        return;
    // Copied, not referenced: the calls below can change the list, and deleting the row would
    // leave a reference to its identifier dangling.
    const Uuid id = list[static_cast<std::size_t>(index.row())].id;
    switch (index.column()) {
    // `AllEditTriggers` opens the editor even though the view's own triggers are disabled; the
    // item must still be editable.
    case Col::name: edit(index, QAbstractItemView::AllEditTriggers, event); break;
    case Col::map: segments.showOnMap(id); break;
    case Col::remove: segments.deleteRow(id); break;
    default: segments.toggleRow(id); break;
    }
    event->accept();
}

// Qt delivers the second press of a quick pair as a double click instead of a press, so without
// this override that press would not reach the dispatch above.
void ActivitySegmentsTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Two clicks are two toggles, as two single clicks would be.
    mousePressEvent(event);
}

} // namespace corvel
