/*
 * Shows the activity's points of interest as a foldable section of painted rows, and opens the
 * sheet that adds or edits one. The rows are not widgets: painting, clicks and tooltips share the
 * same rectangles, computed from the row number and the widget's width. A click becomes a signal
 * carrying a row number, which the section turns into a removal or an editor sheet. The list
 * itself stays in the screen model, whose signals trigger refresh().
 */
#include "Corvel/Activity/ActivityPoiSection.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityPoiEditor.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Track/POIRules.h"

namespace corvel {

namespace {

constexpr int poiRowHeight = 30;
constexpr int poiRowSpacing = 4;

QString poiText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

// ---- The rows

ActivityPoiList::ActivityPoiList(ActivityDetailModel& screen, QWidget* parent) : QWidget(parent), screen_(screen)
{
    setObjectName(QStringLiteral("poiList"));
    setAccessibleName(QStringLiteral("Points d'intérêt"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Three rows need 3 × 30 + 2 × 4 = 98 pixels. No rows is a separate case, as the formula would
// give -4.
QSize ActivityPoiList::sizeHint() const
{
    const int n = static_cast<int>(screen_.pois().size());
    return {400, n == 0 ? 0 : n * poiRowHeight + (n - 1) * poiRowSpacing};
}

// Rows start 34 pixels apart, so row 2 begins at y = 68; the gap of 4 belongs to no row.
QRect ActivityPoiList::rowRect(int row) const { return {0, row * (poiRowHeight + poiRowSpacing), width(), poiRowHeight}; }

// A 20-pixel square, 5 from the top to centre it in the row. In a widget 400 wide, right() is 399,
// so it starts at x = 371, and the pencil's square, 28 further left, at 343.
QRect ActivityPoiList::deleteRect(int row) const
{
    const QRect r = rowRect(row);
    return {r.right() - 8 - 20, r.top() + 5, 20, 20};
}

QRect ActivityPoiList::editRect(int row) const { return deleteRect(row).translated(-28, 0); }

// Lays each row out from both ends: symbol and name from the left, bin, pencil and position from
// the right, with the kind in the room left between them.
void ActivityPoiList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Style::secondaryColor(palette());
    const QColor tint = Style::tintColor(palette());
    QColor fill = secondary;
    fill.setAlphaF(0.06f);
    const auto& pois = screen_.pois();
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    const QFont caption = Style::captionFont();
    QFont callout = font();
    callout.setPointSizeF(font().pointSizeF() - 1);
    for (int i = 0; i < static_cast<int>(pois.size()); ++i) {
        const TrackPOI& poi = pois[static_cast<std::size_t>(i)];
        const QRect r = rowRect(i);
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 8, 8);
        p.fillPath(path, fill);
        int x = r.left() + 8;
        Icons::named(symbolName(poi.kind), tint).paint(&p, QRect(x + 1, r.center().y() - 8, 16, 16));
        x += 18 + 10;
        p.setFont(medium);
        p.setPen(palette().color(QPalette::Text));
        const QString name = QString::fromStdString(poi.name);
        const QString position = QString::fromStdString(POIRules::rowPosition(poi.posMeters));
        // The painter's metrics follow its current font, so the position is measured in the font
        // it is drawn with, before the name's font comes back.
        p.setFont(callout);
        const int positionWidth = p.fontMetrics().horizontalAdvance(position);
        const int positionLeft = editRect(i).left() - 10 - positionWidth;
        p.setFont(medium);
        const QString kind = poiText(displayName(poi.kind));
        const int available = std::max(0, positionLeft - 10 - x);
        // The name takes at most three quarters of the room, so the kind keeps some. With the
        // pencil at 343 and a position 50 wide, positionLeft is 283 and x is 36, so 237 pixels are
        // available; a name cut at 177 leaves 50 for the kind.
        const QString shownName = p.fontMetrics().elidedText(name, Qt::ElideRight, available * 3 / 4);
        p.drawText(QRect(x, r.top(), available, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
        x += p.fontMetrics().horizontalAdvance(shownName) + 10;
        p.setFont(caption);
        p.setPen(secondary);
        p.drawText(QRect(x, r.top(), std::max(0, positionLeft - 10 - x), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   kind);
        p.setFont(callout);
        p.drawText(QRect(positionLeft, r.top(), positionWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, position);
        Icons::named("pencil", secondary).paint(&p, editRect(i).adjusted(2, 2, -2, -2));
        Icons::named("trash", QColor(255, 59, 48)).paint(&p, deleteRect(i).adjusted(2, 2, -2, -2));
    }
}

void ActivityPoiList::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < static_cast<int>(screen_.pois().size()); ++i) {
        if (editRect(i).contains(at)) {
            // Returns right after emitting, because a handler may change the list this loop walks
            // over.
            emit editRequested(i);
            return;
        }
        if (deleteRect(i).contains(at)) {
            emit deleteRequested(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

bool ActivityPoiList::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (int i = 0; i < static_cast<int>(screen_.pois().size()); ++i) {
            if (editRect(i).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Modifier"), this);
                return true;
            }
            if (deleteRect(i).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), QStringLiteral("Supprimer"), this);
                return true;
            }
        }
        // Away from the icons, a tooltip still showing is taken down.
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- The section

ActivityPoiSection::ActivityPoiSection(ActivityDetailModel& screen, std::optional<TrackMapView::TileSource> tiles,
                                       QWidget* parent)
    : QWidget(parent), screen_(screen), tiles_(std::move(tiles)),
      model_(std::make_unique<ActivityPoiSectionModel>(screen))
{
    setObjectName(QStringLiteral("poiSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("mappin.and.ellipse"), QStringLiteral("Points d'intérêt"),
                                        std::nullopt, this);
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { screen_.setExpanded(DetailSection::pois, !screen_.isExpanded(DetailSection::pois)); });
    count_ = new QLabel(header_);
    count_->setObjectName(QStringLiteral("poiCount"));
    Style::setTextColor(*count_, Style::secondaryColor(palette()));
    header_->addAfterTitle(count_);
    add_ = new QPushButton(Icons::named("plus"), QStringLiteral("Ajouter"), header_);
    add_->setObjectName(QStringLiteral("addPoiButton"));
    add_->setFont(Style::captionFont());
    add_->setToolTip(QStringLiteral("Placer un point d'intérêt nommé sur le parcours (ville, col…)"));
    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    header_->addTrailing(add_);
    column->addWidget(header_);
    empty_ = new QLabel(QStringLiteral("Aucun point d'intérêt. « Ajouter » pour nommer villes et cols traversés — ils "
                                       "apparaîtront sur les films et les pages web."),
                        this);
    empty_->setObjectName(QStringLiteral("poiEmptyText"));
    empty_->setWordWrap(true);
    Style::setTextColor(*empty_, Style::secondaryColor(palette()));
    column->addWidget(empty_);
    list_ = new ActivityPoiList(screen_, this);
    connect(list_, &ActivityPoiList::editRequested, this, [this](int row) { openEditor(row); });
    connect(list_, &ActivityPoiList::deleteRequested, this, [this](int row) {
        // The removal replaces this list, so remove() takes the identifier by value, not as a
        // reference into it. A row past the end is ignored.
        const auto& pois = screen_.pois();
        if (row < static_cast<int>(pois.size()))
            model_->remove(pois[static_cast<std::size_t>(row)].id);
    });
    column->addWidget(list_);
    connect(&screen_, &ActivityDetailModel::poisChanged, this, &ActivityPoiSection::refresh);
    connect(&screen_, &ActivityDetailModel::settingsChanged, this, &ActivityPoiSection::refresh);
    connect(&screen_, &ActivityDetailModel::derivedChanged, this, &ActivityPoiSection::refresh);
    refresh();
}

ActivityPoiSection::~ActivityPoiSection() = default;

ActivityPoiEditor* ActivityPoiSection::editor() const { return editor_; }

void ActivityPoiSection::setLookups(PoiLookups lookups) { lookups_ = std::move(lookups); }

// Lookups given to setLookups() win. Otherwise the search is created on first use and kept here,
// since PoiLookups holds only a plain pointer to it.
PoiLookups ActivityPoiSection::lookups()
{
    if (lookups_)
        return *lookups_;
    if (!search_)
        search_ = std::make_unique<PhotonPlaceSearch>();
    return PoiLookups::defaults(search_.get());
}

// Allows one sheet at a time: while one is open, the requested row is ignored and that sheet is
// returned. A row past the end opens a sheet for a new point.
ActivityPoiEditor* ActivityPoiSection::openEditor(std::optional<int> row)
{
    if (editor_)
        return editor_;
    std::optional<TrackPOI> poi;
    if (row && *row < static_cast<int>(screen_.pois().size()))
        poi = screen_.pois()[static_cast<std::size_t>(*row)];
    auto* editor = new ActivityPoiEditor(screen_, poi, lookups(), tiles_, this);
    editor_ = editor;
    // Clears editor_ at once, so another sheet can open before the deferred deletion.
    // deleteLater() is needed because this runs inside a callback stored in the editor: deleting
    // it directly would destroy the function being executed.
    const auto dismiss = [this, editor] {
        if (editor_ == editor)
            editor_ = nullptr;
        editor->hide();
        editor->deleteLater();
    };
    // The sheet closes only through its host, after a save or a cancel.
    editor->onSave = [this, dismiss](TrackPOI saved) {
        // QCoro starts a task as soon as it is called, so the list changes before the sheet
        // closes; the write then goes on without being awaited.
        model_->upsert(std::move(saved));
        dismiss();
    };
    editor->onCancel = dismiss;
    editor->open();
    return editor;
}

// Folded, only the header shows, with the count unless it is zero. Unfolded, either the hint or
// the list shows, never both.
void ActivityPoiSection::refresh()
{
    setVisible(screen_.hasTrack());
    const bool expanded = screen_.isExpanded(DetailSection::pois);
    const auto n = screen_.pois().size();
    header_->setExpanded(expanded);
    count_->setVisible(n > 0);
    count_->setText(QStringLiteral("(%1)").arg(n));
    add_->setVisible(expanded);
    empty_->setVisible(expanded && n == 0);
    list_->setVisible(expanded && n > 0);
    // The height follows the row count. update() is needed as well, since a renamed point changes
    // what is painted but not the size.
    list_->setFixedHeight(list_->sizeHint().height());
    list_->update();
}

} // namespace corvel
