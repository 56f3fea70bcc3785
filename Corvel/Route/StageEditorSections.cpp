/*
 * Builds the stage editor's panels over StageEditorModel: the row of figures, the tinted departure
 * box, and the arrival section with its search, profile choice and results, whose rows a delegate
 * paints. Clicks and typing call the arrival or settings model, and the widgets follow when
 * refresh() reads the models back. Nothing here connects to the models' signals, so whoever owns a
 * section has to call refresh() after a change. Each constructor creates its lasting widgets or
 * layout first and ends with refresh(), which uses them.
 */
#include "Corvel/Route/StageEditorSections.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Route/StageEditorArrivalModel.h"
#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Route/StageEditorSettingsModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Routing/RoutingProvider.h"

namespace corvel {

namespace SM = StageEditorMath;

namespace {

const QColor stageOrange(255, 149, 0);

// Wraps by default; callers that want a single line, such as the figures' captions, turn wrapping
// off.
QLabel* stageCaptionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Style::captionFont());
    Style::setTextColor(*label, Style::secondaryColor(label->palette()));
    label->setWordWrap(true);
    return label;
}

QFont headlineFont()
{
    QFont f = Style::systemFont(QFont().pointSizeF(), QFont::DemiBold);
    return f;
}

QProgressBar* smallBusy(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // An empty range makes the bar a busy indicator without a percentage. It starts hidden, and
    // refresh() shows it while the arrival model is routing.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    bar->hide();
    return bar;
}

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The object name is for lookup and is not displayed; the text doubles as what a screen reader
    // announces.
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setFont(Style::captionFont());
    return b;
}

} // namespace

// ---- Statistics

StageStatisticsRow::StageStatisticsRow(StageEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model), row_(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("stageStatistics"));
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(22);
    refresh();
}

std::vector<std::pair<QString, QString>> StageStatisticsRow::cells() const
{
    // Texts without widgets, which refresh() then lays out. There are three cells, or four when
    // the moving time is above zero.
    const auto f = model_.figures();
    std::vector<std::pair<QString, QString>> out{
        {QStringLiteral("Distance"), QString::fromStdString(SM::kilometresText(f.distance))},
        {QStringLiteral("D+"), QString::fromStdString(SM::gainText(f.elevationGain))},
        {QStringLiteral("D\u2212"), QString::fromStdString(SM::lossText(f.elevationLoss))},
    };
    if (f.movingDuration > 0)
        out.push_back({QStringLiteral("Durée"), QString::fromStdString(SM::durationText(f.movingDuration))});
    return out;
}

void StageStatisticsRow::refresh()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end is an item too; its widget is null, and deleting null does nothing.
    while (auto* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont value = Style::systemFont(QFont().pointSizeF() - 0.5, QFont::DemiBold);
    for (const auto& [label, text] : cells()) {
        auto* cell = new QWidget(this);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* l = stageCaptionLabel(label, cell);
        l->setWordWrap(false);
        column->addWidget(l);
        auto* v = new QLabel(text, cell);
        v->setObjectName(QStringLiteral("statValue"));
        v->setFont(value);
        column->addWidget(v);
        row_->addWidget(cell, 0, Qt::AlignVCenter);
    }
    // Removed with the cells by the loop above, so it is added again each time; it keeps the cells
    // to the left.
    row_->addStretch(1);
}

// ---- Departure box

StageDepartureBox::StageDepartureBox(StageEditorModel& model, QWidget* parent) : QFrame(parent), model_(model)
{
    setObjectName(QStringLiteral("stageDepartureBox"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::named("arrow.up.forward").pixmap(16, 16));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Départ hors-trace"), this);
    title->setFont(headlineFont());
    header->addWidget(title);
    header->addStretch(1);
    busy_ = smallBusy(this);
    header->addWidget(busy_);
    recompute_ = smallButton(QStringLiteral("Recalculer"), QStringLiteral("recomputeDeparture"), this);
    // The box is the connection's context, so the connection ends with it. The click does not
    // change the box itself; the new line appears at the next refresh().
    connect(recompute_, &QPushButton::clicked, this, [this] { model_.arrivalModel().recomputeDepartureConnector(); });
    header->addWidget(recompute_);
    column->addLayout(header);
    line_ = stageCaptionLabel(QString(), this);
    line_->setObjectName(QStringLiteral("departureLine"));
    column->addWidget(line_);
    refresh();
}

void StageDepartureBox::refresh()
{
    const Track departure = model_.arrivalModel().departureConnectorPoints();
    // Without connector points the whole box disappears, its button included, and the old line can
    // stay because it is hidden too.
    setVisible(!departure.empty());
    // One routing state serves both sections: this bar and the one of the arrival section show
    // together.
    busy_->setVisible(model_.arrivalModel().isRouting());
    if (!departure.empty())
        line_->setText(QString::fromStdString(SM::departureLine(departure)));
}

void StageDepartureBox::paintEvent(QPaintEvent*)
{
    // Paints the rounded tint and leaves out QFrame's own frame. The labels and the button are
    // child widgets and draw themselves on top.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = stageOrange;
    fill.setAlphaF(0.10f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, fill);
}

// ---- Search results

void StageSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // A copy, because initStyleOption() fills in the row's font, palette and texts, and the option
    // passed in is const.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The view uses the same painter for the rows after this one, so font and pen are put back at
    // the end.
    painter->save();
    // Hovering is the one state drawn; a selected row looks like the others.
    if (opt.state & QStyle::State_MouseOver)
        painter->fillRect(opt.rect, opt.palette.color(QPalette::Midlight));
    const QRect r = opt.rect.adjusted(2, 0, -2, 0);
    const QIcon pin = Icons::named("mappin.circle", stageOrange);
    pin.paint(painter, QRect(r.left(), r.center().y() - 8, 16, 16));
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString address = index.data(Qt::UserRole).toString();
    // Leaves 16 pixels for the pin and 8 for the gap after it.
    QRect text = r.adjusted(16 + 8, 0, 0, 0);
    const QFont caption = Style::captionFont();
    int addressWidth = 0;
    if (!address.isEmpty()) {
        const QFontMetrics fm(caption);
        // The address takes at most half the width, so a long one cannot push out the name. With
        // 170 pixels of text, an address of 120 is cut to 85 and the name gets 170 - 85 - 8 = 77;
        // an address of 50 leaves it 112.
        addressWidth = std::min(fm.horizontalAdvance(address), text.width() / 2);
        painter->setFont(caption);
        painter->setPen(Style::secondaryColor(opt.palette));
        painter->drawText(QRect(text.right() - addressWidth, text.top(), addressWidth, text.height()),
                          Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(address, Qt::ElideRight, addressWidth));
    }
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    // The gap of 8 is taken off when there is an address; otherwise the name has the full width.
    const QRect nameRect = text.adjusted(0, 0, -(addressWidth ? addressWidth + 8 : 0), 0);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(opt.font).elidedText(name, Qt::ElideRight, nameRect.width()));
    painter->restore();
}

QSize StageSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // StageArrivalSection::refresh() repeats this height to size the list, so the two must change
    // together. A font 16 pixels high gives 24, one of 12 gives the minimum of 22.
    return {200, std::max(22, QFontMetrics(option.font).height() + 8)};
}

// ---- Arrival section

StageArrivalSection::StageArrivalSection(StageEditorModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("stageArrival"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Arrivée hors-trace"), this);
    title->setFont(headlineFont());
    header->addWidget(title);
    header->addStretch(1);
    busy_ = smallBusy(this);
    header->addWidget(busy_);
    remove_ = smallButton(QStringLiteral("Retirer"), QStringLiteral("removeArrival"), this);
    Style::setTextColor(*remove_, QColor(255, 59, 48));
    connect(remove_, &QPushButton::clicked, this, [this] { model_.arrivalModel().removeOffTrackArrival(); });
    header->addWidget(remove_);
    column->addLayout(header);

    hint_ = stageCaptionLabel(
        QStringLiteral("Placez l'arrivée hors du tracé (ex. refuge) : le raccord est calculé et compté dans l'étape."),
        this);
    hint_->setObjectName(QStringLiteral("arrivalHint"));
    column->addWidget(hint_);
    // The detour lines have a container of their own, so refresh() can replace them without
    // disturbing the rows around them.
    detourBox_ = new QWidget(this);
    detourLayout_ = new QVBoxLayout(detourBox_);
    detourLayout_->setContentsMargins(0, 0, 0, 0);
    detourLayout_->setSpacing(2);
    column->addWidget(detourBox_);

    auto* searchRow = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("arrivalSearchField"));
    field_->setAccessibleName(QStringLiteral("Rechercher un lieu"));
    field_->setPlaceholderText(QStringLiteral("Rechercher un lieu (refuge, village…)"));
    // textEdited fires for the user's typing and not for setText(), so refresh() can fill the
    // field without the text coming back to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.arrivalModel().setSearchText(t); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.arrivalModel().searchPlaces(); });
    searchRow->addWidget(field_, 1);
    search_ = new QPushButton(QStringLiteral("Rechercher"), this);
    search_->setObjectName(QStringLiteral("arrivalSearchButton"));
    connect(search_, &QPushButton::clicked, this, [this] { model_.arrivalModel().searchPlaces(); });
    searchRow->addWidget(search_);
    placeOnMap_ = new QPushButton(this);
    placeOnMap_->setObjectName(QStringLiteral("placeOnMapButton"));
    connect(placeOnMap_, &QPushButton::clicked, this, [this] { model_.arrivalModel().togglePlacingOnMap(); });
    searchRow->addWidget(placeOnMap_);
    column->addLayout(searchRow);

    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(8);
    auto* itinerary = stageCaptionLabel(QStringLiteral("Itinéraire"), this);
    itinerary->setWordWrap(false);
    profileRow->addWidget(itinerary);
    profile_ = new QComboBox(this);
    profile_->setObjectName(QStringLiteral("stageRouteProfile"));
    profile_->setAccessibleName(QStringLiteral("Itinéraire"));
    // Shows the display name and keeps the raw value as the item's data, which is what the
    // settings model receives and what refresh() searches for. The sizes are passed along, so
    // neither text needs a terminating zero.
    for (RouteProfile p : allCases<RouteProfile>())
        profile_->addItem(QString::fromUtf8(displayName(p).data(), static_cast<int>(displayName(p).size())),
                          QString::fromUtf8(rawValue(p).data(), static_cast<int>(rawValue(p).size())));
    profile_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes from the user's choice and not from setCurrentIndex(), so refresh() does not
    // write the setting back.
    connect(profile_, &QComboBox::activated, this,
            [this](int i) { model_.settingsModel().setEngineRaw(profile_->itemData(i).toString().toStdString()); });
    profileRow->addWidget(profile_);
    profileRow->addStretch(1);
    column->addLayout(profileRow);

    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("arrivalSearchResults"));
    // The list does not take ownership of a delegate; being its child is what gets it deleted.
    results_->setItemDelegate(new StageSearchResultDelegate(results_));
    results_->setFrameShape(QFrame::NoFrame);
    // No bar is needed, as refresh() gives the list the height of all its rows.
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_->setMouseTracking(true);
    results_->viewport()->setAutoFillBackground(false);
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row serves as the index into the model's results, which holds because refresh() adds
        // one item per place in the same order. Sorting or filtering the list would choose the
        // wrong place.
        model_.arrivalModel().chooseSearchResult(static_cast<std::size_t>(results_->row(item)));
    });
    column->addWidget(results_);
    refresh();
}

void StageArrivalSection::refresh()
{
    const StageEditorArrivalModel& arrival = model_.arrivalModel();
    const bool hasArrival = arrival.offTrackArrival().has_value();
    busy_->setVisible(arrival.isRouting());
    remove_->setVisible(hasArrival);
    hint_->setVisible(!hasArrival);
    // Deleting a label also takes it out of the layout. The pointers left in detour_ dangle until
    // it is cleared just below.
    for (auto* label : detour_)
        delete label;
    detour_.clear();
    const auto lines = arrival.detourLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* label = stageCaptionLabel(QString::fromStdString(lines[i]), detourBox_);
        label->setObjectName(QStringLiteral("detourLine%1").arg(i));
        // The third line, where there is one, is set in a heavier weight than the others.
        if (i == 2) {
            QFont f = label->font();
            f.setWeight(QFont::DemiBold);
            label->setFont(f);
        }
        detourLayout_->addWidget(label);
        detour_.push_back(label);
    }
    detourBox_->setVisible(!lines.empty());
    // Compared first because setText() moves the cursor to the end, which would disturb someone
    // typing in the middle of the text.
    if (field_->text() != arrival.searchText())
        field_->setText(arrival.searchText());
    placeOnMap_->setText(arrival.placingOnMap() ? QStringLiteral("Annuler") : QStringLiteral("Choisir sur la carte"));
    const QString engine = QString::fromStdString(model_.settingsModel().engineRaw());
    const int at = profile_->findData(engine);
    // findData() gives -1 for a value that is not in the list; the box then shows the entry for
    // car, while the setting itself keeps its value.
    profile_->setCurrentIndex(at >= 0 ? at : profile_->findData(QStringLiteral("car")));

    results_->clear();
    for (const auto& place : arrival.searchResults()) {
        auto* item = new QListWidgetItem(place.name ? QString::fromStdString(*place.name) : QStringLiteral("Lieu"));
        item->setData(Qt::UserRole, QString::fromStdString(place.subtitle));
        results_->addItem(item);
    }
    const int rows = results_->count();
    results_->setVisible(rows > 0);
    // Three rows at a font height of 16 make 3 * 24 + 2 = 74 pixels. The height is the delegate's,
    // so no row is cut off.
    results_->setFixedHeight(rows * std::max(22, QFontMetrics(results_->font()).height() + 8) + 2);
}

} // namespace corvel
