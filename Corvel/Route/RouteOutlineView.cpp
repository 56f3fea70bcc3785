/*
 * Paints the outline as a flat list and turns mouse events into calls on the model. The delegate's
 * layout() is the shared geometry: paint() draws by it, updateEditorGeometry() places the text
 * field by it and mousePressEvent() tests clicks against it. Text fields are only painted until a
 * click opens a real editor, which sends each keystroke to the model as it is typed. The view has
 * no scrolling of its own: it takes the summed height of its lines and refits when the rows
 * change.
 */
#include "Corvel/Route/RouteOutlineView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

namespace {

using Kind = OutlineItem::Kind;

constexpr int iconSize = 16;
// A line's height is this plus its vertical insets, and layout() takes the same insets off again;
// change them together.
constexpr int fieldHeight = 22;
constexpr int outlineSpacing = 8;

// An invalid index yields 0, which is Kind::departure, so mouse handlers check isValid() before
// asking.
Kind kindOf(const QModelIndex& index) { return static_cast<Kind>(index.data(RouteOutlineModel::KindRole).toInt()); }

// Used for both the painted name and the editor, so the text keeps its look when a field opens.
QFont fieldFont(Kind kind)
{
    if (kind == Kind::poi)
        return Style::captionFont();
    QFont font = QApplication::font();
    font.setWeight(QFont::DemiBold);
    return font;
}

/// A flag, a pin or a numbered circle: what a line starts with.
void paintSymbol(QPainter& p, const QRect& r, std::string_view symbol, const QColor& color)
{
    Icons::named(symbol, color).paint(&p, r);
}

void paintNumberedCircle(QPainter& p, const QRect& r, int number, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The half-pixel inset keeps the antialiased edge inside the rectangle: an 18-pixel icon gets
    // a 17-pixel circle.
    p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont font = QApplication::font();
    font.setBold(true);
    // The circle stops at 50, as in circleSymbol(), and two digits get a smaller font to fit.
    // Stage 63 shows 50 here while its title still says 63.
    const QString text = QString::number(std::min(number, 50));
    font.setPixelSize(text.size() > 1 ? 9 : 11);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

} // namespace

// Gives 28 pixels for a point of interest (6 + 22), 34 for the departure or a stop (12 + 22), and
// 35 for a header or the arrival, whose extra pixel is the divider.
int RouteOutlineDelegate::lineHeight(Kind kind)
{
    const int insets = kind == Kind::poi ? 3 + 3 : 6 + 6;
    const bool divider = kind == Kind::stageHeader || kind == Kind::arrival;
    return insets + fieldHeight + (divider ? 1 : 0);
}

QString RouteOutlineDelegate::circleSymbol(int number)
{
    return QStringLiteral("%1.circle.fill").arg(std::min(number, 50));
}

RouteOutlineDelegate::Layout RouteOutlineDelegate::layout(const QRect& line, Kind kind)
{
    Layout l;
    const bool divider = kind == Kind::stageHeader || kind == Kind::arrival;
    const QRect body = line.adjusted(0, 0, 0, divider ? -1 : 0);
    l.content = kind == Kind::poi ? body.adjusted(30, 3, -6, -3) : body.adjusted(6, 6, -6, -6);
    const int midY = l.content.center().y();
    const int iconExtent = kind == Kind::stageHeader ? 18 : iconSize;
    l.icon = QRect(l.content.left(), midY - iconExtent / 2, iconExtent, iconExtent);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 before the spacing.
    const int fieldLeft = l.icon.right() + 1 + outlineSpacing;
    if (kind == Kind::poi) {
        l.trash = QRect(l.content.right() - 21, l.content.top(), 22, l.content.height());
        l.field = QRect(fieldLeft, l.content.top(), l.trash.left() - 4 - fieldLeft, l.content.height());
    } else if (kind == Kind::stop || kind == Kind::arrival) {
        l.field = QRect(fieldLeft, l.content.top(), l.content.right() + 1 - fieldLeft, l.content.height());
    }
    return l;
}

QSize RouteOutlineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width falls back to 300 when the option has no rectangle yet; the height depends on the
    // kind alone.
    return {option.rect.width() > 0 ? option.rect.width() : 300, lineHeight(kindOf(index))};
}

void RouteOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    p.save();
    const Kind kind = kindOf(index);
    const Layout l = layout(option.rect, kind);
    const QPalette& palette = option.palette;
    // layout() and lineHeight() reserve the divider's pixel from the kind, while this comes from
    // the model. Both must name the same kinds, or the line would be drawn over the content.
    const bool divider = index.data(RouteOutlineModel::DividerRole).toBool();
    const QRect body = option.rect.adjusted(0, 0, 0, divider ? -1 : 0);

    // Filled before anything else so that text and icons lie on top of the tint.
    if (index.data(RouteOutlineModel::HighlightedRole).toBool()) {
        QColor tint = Style::tintColor(palette);
        tint.setAlphaF(0.12f);
        p.fillRect(body, tint);
    }
    if (divider) {
        QColor line = palette.color(QPalette::Mid);
        line.setAlphaF(0.5f);
        // bottom() is the last pixel row inside the line, the very one that lineHeight() added.
        p.fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), line);
    }

    const auto drawField = [&](const QFont& font) {
        const QString name = index.data(RouteOutlineModel::NameRole).toString();
        p.setFont(font);
        if (name.isEmpty()) {
            p.setPen(Style::secondaryColor(palette));
            p.drawText(l.field.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       index.data(RouteOutlineModel::PlaceholderRole).toString());
        } else {
            p.setPen(palette.color(QPalette::Text));
            // The text starts 2 pixels in, so the width allowed before eliding is 2 less than the
            // field's.
            p.drawText(l.field.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(font).elidedText(name, Qt::ElideRight, l.field.width() - 2));
        }
    };

    switch (kind) {
    case Kind::departure: {
        paintSymbol(p, l.icon, "flag.fill", SystemColors::green());
        QFont font = QApplication::font();
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(palette.color(QPalette::Text));
        const QRect text(l.icon.right() + 1 + outlineSpacing, l.content.top(), l.content.width(), l.content.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Départ"));
        break;
    }
    case Kind::poi: {
        paintSymbol(p, l.icon, "mappin.circle.fill", SystemColors::orange());
        drawField(fieldFont(kind));
        // The glyph is 14 pixels wide, centred in a trash area of 22 that takes the clicks.
        const QRect glyph(l.trash.center().x() - 7, l.trash.center().y() - 7, 14, 14);
        paintSymbol(p, glyph, "trash", palette.color(QPalette::Text));
        break;
    }
    case Kind::stageHeader: {
        const int number = index.data(RouteOutlineModel::NumberRole).toInt();
        paintNumberedCircle(p, l.icon, number, Style::secondaryColor(palette));
        // x moves right from the icon while trailing moves left from the edge; what remains
        // between them is for the captions. With the right edge at 293 the chevron takes 282 to
        // 293 and trailing becomes 274; a date 60 wide then brings it to 206.
        int x = l.icon.right() + 1 + outlineSpacing;
        const int right = l.content.right();
        // Trailing first: the chevron, then the date.
        int trailing = right;
        if (!index.data(RouteOutlineModel::StageIdRole).isNull()) {
            const QRect chevron(trailing - 11, l.content.center().y() - 6, 12, 12);
            paintSymbol(p, chevron, "chevron.right", Style::tertiaryColor(palette));
            trailing = chevron.left() - outlineSpacing;
        }
        const QFont caption = Style::captionFont();
        const QFontMetrics captionMetrics(caption);
        if (const QVariant date = index.data(RouteOutlineModel::DateRole); !date.isNull()) {
            const int w = captionMetrics.horizontalAdvance(date.toString());
            p.setFont(caption);
            p.setPen(SystemColors::blue());
            p.drawText(QRect(trailing - w, l.content.top(), w + 1, l.content.height()), Qt::AlignVCenter | Qt::AlignRight,
                       date.toString());
            trailing -= w + outlineSpacing;
        }
        QFont title = QApplication::font();
        title.setWeight(QFont::Medium);
        // Title and date are drawn at full width; only the captions after them are shortened.
        const QString titleText = QStringLiteral("Étape %1").arg(number);
        const int titleWidth = QFontMetrics(title).horizontalAdvance(titleText);
        p.setFont(title);
        p.setPen(palette.color(QPalette::Text));
        p.drawText(QRect(x, l.content.top(), titleWidth + 1, l.content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titleText);
        x += titleWidth + outlineSpacing;
        // Draws one caption in the space left and moves x past it. The figures come first, so when
        // room runs out the off-track note is the first to be cut or left out.
        const auto caption1 = [&](const QString& text, const QColor& color) {
            if (x >= trailing)
                return;
            const QString shown = captionMetrics.elidedText(text, Qt::ElideRight, trailing - x);
            p.setFont(caption);
            p.setPen(color);
            p.drawText(QRect(x, l.content.top(), trailing - x, l.content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       shown);
            x += captionMetrics.horizontalAdvance(shown) + outlineSpacing;
        };
        if (const QVariant stats = index.data(RouteOutlineModel::StatsRole); !stats.isNull())
            caption1(stats.toString(), Style::secondaryColor(palette));
        if (const QVariant off = index.data(RouteOutlineModel::OffTrackRole); !off.isNull())
            caption1(off.toString(), SystemColors::orange());
        break;
    }
    case Kind::stop:
    case Kind::arrival:
        paintSymbol(p, l.icon, kind == Kind::stop ? "flag.fill" : "flag.checkered", SystemColors::green());
        // Without its stage the line has no name to edit, and only the flag is drawn.
        if (index.flags() & Qt::ItemIsEditable)
            drawField(fieldFont(kind));
        break;
    }
    p.restore();
}

QWidget* RouteOutlineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* edit = new QLineEdit(parent);
    const Kind kind = kindOf(index);
    edit->setObjectName(kind == Kind::poi ? QStringLiteral("outlinePoiName") : QStringLiteral("outlineStopName"));
    edit->setAccessibleName(index.data(RouteOutlineModel::PlaceholderRole).toString());
    edit->setFrame(false);
    edit->setFont(fieldFont(kind));
    edit->setPlaceholderText(index.data(RouteOutlineModel::PlaceholderRole).toString());
    // Rows can change while the editor is open. A persistent index becomes invalid on a model
    // reset, and the keystroke is then ignored instead of renaming another row.
    const QPersistentModelIndex at(index);
    // The cast gives null for any other model type, such as a proxy, which is why both handlers
    // test it.
    auto* model = const_cast<RouteOutlineModel*>(qobject_cast<const RouteOutlineModel*>(index.model()));
    // textEdited fires for the user's typing only, so setText() in setEditorData() does not loop
    // back into the model. With the editor as context, the connection ends with it.
    connect(edit, &QLineEdit::textEdited, edit, [model, at](const QString& text) {
        if (model && at.isValid())
            model->setName(at.row(), text);
    });
    connect(edit, &QLineEdit::returnPressed, edit, [model] {
        if (model)
            model->commitName();
    });
    return edit;
}

void RouteOutlineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const QString name = index.data(RouteOutlineModel::NameRole).toString();
    // The field's own keystrokes come back through the model: left alone, the cursor stays.
    if (edit && edit->text() != name)
        edit->setText(name);
}

// The empty override is needed: the base class would write the editor's text to the model once
// more.
void RouteOutlineDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Every keystroke was applied as typed.
}

void RouteOutlineDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    // Only the field is covered, so a point's trash can still be clicked while its name is being
    // edited.
    editor->setGeometry(layout(option.rect, kindOf(index)).field);
}

// ---- The view

RouteOutlineView::RouteOutlineView(RouteOutlineModel& model, QWidget* parent) : QListView(parent), model_(model)
{
    setObjectName(QStringLiteral("routeOutline"));
    setAccessibleName(QStringLiteral("Itinéraire"));
    // The view does not take ownership of a delegate; the parent makes sure it is deleted.
    setItemDelegate(new RouteOutlineDelegate(this));
    setModel(&model_);
    // The highlight comes from the model's HighlightedRole, not from the view's selection.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Editors are opened by mousePressEvent() alone, which knows whether the click hit the field.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // dataChanged is not needed here, since the model resets whenever the ids, and with them the
    // heights, differ.
    connect(&model_, &QAbstractItemModel::modelReset, this, &RouteOutlineView::fitHeight);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &RouteOutlineView::fitHeight);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &RouteOutlineView::fitHeight);
    // setModel() ran before the connections, so the rows already present are measured here.
    fitHeight();
}

// Two stages without points of interest give 34 + 35 + 34 + 35 + 35 = 173: departure, header,
// stop, header, arrival.
int RouteOutlineView::contentHeight() const
{
    int total = 0;
    for (const auto& item : model_.items())
        total += RouteOutlineDelegate::lineHeight(item.kind);
    return total;
}

QSize RouteOutlineView::sizeHint() const { return {QListView::sizeHint().width(), contentHeight()}; }
QSize RouteOutlineView::minimumSizeHint() const { return {0, contentHeight()}; }

void RouteOutlineView::fitHeight()
{
    setFixedHeight(contentHeight());
    updateGeometry();
}

// Returns null for a line without a stage menu. The enabled state is taken when the menu is built;
// the model checks again when the action runs.
QMenu* RouteOutlineView::stageMenu(int row, QWidget* parent)
{
    if (!model_.hasStageMenu(row))
        return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("stageRowMenu"));
    QAction* rename = menu->addAction(QStringLiteral("Renommer l'étape…"));
    connect(rename, &QAction::triggered, this, [this, row] { model_.requestStageRename(row); });
    QAction* remove = menu->addAction(QStringLiteral("Supprimer l'étape"));
    remove->setEnabled(model_.canRemoveStage(row));
    connect(remove, &QAction::triggered, this, [this, row] { model_.removeStage(row); });
    return menu;
}

void RouteOutlineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    const Kind kind = kindOf(index);
    // visualRect() and the event position are both in viewport coordinates, so the painted layout
    // can be tested directly.
    const auto l = RouteOutlineDelegate::layout(visualRect(index), kind);
    const QPoint at = event->position().toPoint();
    switch (kind) {
    case Kind::departure: break;
    case Kind::poi:
        // A click beside both areas does nothing. Passing AllEditTriggers forces the editor open
        // although the view's own triggers are off.
        if (l.trash.contains(at))
            model_.deletePoi(index.row());
        else if (l.field.contains(at))
            edit(index, QAbstractItemView::AllEditTriggers, event);
        break;
    case Kind::stageHeader: model_.selectStage(index.row()); break;
    case Kind::stop:
    case Kind::arrival:
        // Selects the stage wherever the line was hit; a click inside the field opens the editor
        // as well.
        model_.selectStage(index.row());
        if (l.field.contains(at) && (index.flags() & Qt::ItemIsEditable))
            edit(index, QAbstractItemView::AllEditTriggers, event);
        break;
    }
    event->accept();
}

// The first click of the pair has already selected the stage through mousePressEvent(). On other
// lines the second click is handled as another press, so quick clicks are not lost.
void RouteOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && kindOf(index) == Kind::stageHeader) {
        model_.openStageWindow(index.row());
        event->accept();
        return;
    }
    mousePressEvent(event);
}

// Moves and releases are kept from the base class, as the press has already done the work and a
// drag should not select or scroll.
void RouteOutlineView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void RouteOutlineView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void RouteOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    if (QMenu* menu = stageMenu(index.row(), this)) {
        // popup() returns at once, so the menu cannot be deleted here; without this flag each one
        // would live on as a child of the view.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

} // namespace corvel
