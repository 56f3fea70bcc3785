/*
 * Builds four dialogs that edit tracks, each pairing a model with its controls and a preview map.
 * A moved slider or clicked row button calls the model, and the model's previewChanged signal then
 * runs refreshPreview, which reads the model back and redraws the map and texts. Each constructor
 * creates its model in the base-class call, takes it back by a cast, adds its controls above the
 * button row and connects its signals last. The function at the end ties the three single-track
 * dialogs to the flags of the activity screen and keeps at most one of each kind per attached
 * screen.
 */
#include "Corvel/TrackOperations/TrackOperationSheets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/TrackOperations/CleanTrackModel.h"
#include "Corvel/TrackOperations/MergeTracksModel.h"
#include "Corvel/TrackOperations/SimplifyTrackModel.h"
#include "Corvel/TrackOperations/SplitTrackModel.h"
#include "Corvel/Shell/LibrarySteps.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

namespace {

const QSize kSingleTrackSize(660, 580);
const QSize kMergeSize(680, 660);

// Computed on each call, so a sheet takes the application font in force when it is built.
QFont sheetsCalloutFont() { return Style::systemFont(QApplication::font().pointSizeF() - 1); }

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    Style::setTextColor(*label, Style::secondaryColor(label->palette()));
    return label;
}

/// A number beside its slider, at the trailing edge of a fixed box (the font's digits are of one width).
QLabel* makeValueLabel(const QString& name, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont f = QApplication::font();
    label->setFont(f);
    // The width is fixed so that the slider beside it keeps its length when the text changes, say
    // from one digit to three.
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QSlider* makeSlider(const QString& name, int minimum, int maximum, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(minimum, maximum);
    s->setSingleStep(1);
    // A page step is a twentieth of the range: 500 for the split slider's 0 to 10000, 25 for the
    // tolerance's 0 to 500. Integer division gives 0 for a range under 20, hence the floor of 1.
    s->setPageStep(std::max(1, (maximum - minimum) / 20));
    return s;
}

void setSliderQuietly(QSlider& s, int value)
{
    // Blocks valueChanged while the value is set, so a value that came from the model is not sent
    // back to it. The slider clamps to its range, so the range has to be set first, as makeSlider
    // does.
    const QSignalBlocker block(s);
    s.setValue(value);
}

/// A row of the label, the slider at `initial` and its value in a box `valueWidth` wide.
std::pair<QSlider*, QLabel*> addSliderRow(QVBoxLayout& controls, const QString& label, const QString& name,
                                          int minimum, int maximum, int initial, int valueWidth, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(secondaryLabel(label, parent));
    // The object names come from one stem: "tolerance" gives "toleranceSlider" and
    // "toleranceValue".
    QSlider* s = makeSlider(name + QStringLiteral("Slider"), minimum, maximum, parent);
    s->setAccessibleName(label);
    setSliderQuietly(*s, initial);
    // The stretch of 1 gives the slider all the spare width; the label and the value box keep
    // their own.
    row->addWidget(s, 1);
    QLabel* value = makeValueLabel(name + QStringLiteral("Value"), valueWidth, parent);
    row->addWidget(value);
    controls.addLayout(row);
    // The value label is returned without text, so the caller has to fill it.
    return {s, value};
}

/// A line of text in the callout font under the sliders.
QLabel* addCallout(QVBoxLayout& controls, const QString& name, QWidget* parent)
{
    // Starts empty; the sheet's refreshPreview writes the text once the track is loaded.
    auto* label = secondaryLabel(QString(), parent);
    label->setObjectName(name);
    label->setFont(sheetsCalloutFont());
    controls.addWidget(label);
    return label;
}

} // namespace

// ---- Split

SplitTrackSheet::SplitTrackSheet(AppServices& hub, ActivitySummary activity,
                                 std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : TrackOperationSheet(new SplitTrackModel(hub, std::move(activity)), QStringLiteral("Découper la trace"),
                          kSingleTrackSize,
                          TooShort{"scissors", QStringLiteral("Pas assez de points pour découper cette trace.")},
                          std::move(tiles), parent)
{
    setObjectName(QStringLiteral("splitTrackSheet"));
    // The base holds the model as a TrackOperationModel. The cast holds because the base-class
    // call above passed a SplitTrackModel, and the two must change together. The sheet's base owns
    // the object; this pointer only borrows it.
    model_ = static_cast<SplitTrackModel*>(&operationModel());
    slider_ = makeSlider(QStringLiteral("splitSlider"), 0, sliderSteps, this);
    slider_->setAccessibleName(QStringLiteral("Point de découpe"));
    // Maps the fraction 0 to 1 onto 0 to 10000, so 0.25 becomes 2500. Rounding keeps a product
    // that falls just under a whole step from dropping to the step below.
    setSliderQuietly(*slider_, static_cast<int>(std::lround(model_->fraction() * sliderSteps)));
    controls()->addWidget(slider_);
    position_ = addCallout(*controls(), QStringLiteral("splitPosition"), this);
    addButtonRow(QStringLiteral("Découper en deux"), "scissors");
    // The cast to double matters: 2500 / 10000 in integers would be 0, not 0.25.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int v) { model_->setFraction(static_cast<double>(v) / sliderSteps); });
    connect(model_, &TrackOperationModel::previewChanged, this, &SplitTrackSheet::refreshPreview);
}

bool SplitTrackSheet::isTooShort() const { return model_->isTooShort(); }

void SplitTrackSheet::refreshPreview()
{
    // Leaves linesSet_ false while there is no track to draw, so the first refresh after the load
    // still sets the line.
    if (model_->isLoading() || model_->isTooShort())
        return;
    // The track never changes; only the marker follows the slider.
    if (!linesSet_) {
        // Sent once, so that dragging the slider does not hand the whole track to the map at each
        // step.
        map()->setLines({{model_->coordinates(), SystemColors::blue(), 3, model_->geometry().lines()}});
        linesSet_ = true;
    }
    // Without a marker coordinate the badge stays as it was, while the position text below is
    // still updated.
    if (const auto at = model_->markerCoordinate())
        map()->setBadge(TrackOperationMap::Badge{*at, QStringLiteral("scissors.circle.fill"), SystemColors::red(),
                                                 QStringLiteral("Découpe")});
    position_->setText(model_->positionText());
}

// ---- Simplify

SimplifyTrackSheet::SimplifyTrackSheet(AppServices& hub, ActivitySummary activity,
                                       std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : TrackOperationSheet(new SimplifyTrackModel(hub, std::move(activity)), QStringLiteral("Simplifier la trace"),
                          kSingleTrackSize, TooShort{"scribble", QStringLiteral("Pas assez de points pour simplifier.")},
                          std::move(tiles), parent)
{
    setObjectName(QStringLiteral("simplifyTrackSheet"));
    model_ = static_cast<SimplifyTrackModel*>(&operationModel());
    // The slider counts tenths of a metre, so its 0 to 500 covers 0 to 50 m and a tolerance of 2.5
    // m sits at 25.
    std::tie(slider_, value_) = addSliderRow(*controls(), QStringLiteral("Tolérance"), QStringLiteral("tolerance"), 0,
                                             sliderSteps, static_cast<int>(std::lround(model_->tolerance() * 10)), 48,
                                             this);
    counts_ = addCallout(*controls(), QStringLiteral("simplifyCounts"), this);
    addButtonRow(QStringLiteral("Appliquer"), "scribble");
    // Dividing by 10.0 keeps the tenths: position 25 gives 2.5, where integer division would give
    // 2.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { model_->setTolerance(v / 10.0); });
    connect(model_, &TrackOperationModel::previewChanged, this, &SimplifyTrackSheet::refreshPreview);
    // Fills the value box at once; otherwise it would stay empty until the first refresh.
    value_->setText(model_->toleranceText());
}

bool SimplifyTrackSheet::isTooShort() const { return model_->isTooShort(); }

void SimplifyTrackSheet::refreshPreview()
{
    // Set before the check below, so the number follows the slider even while the track is
    // loading.
    value_->setText(model_->toleranceText());
    if (model_->isLoading() || model_->isTooShort())
        return;
    QColor grey = SystemColors::gray();
    grey.setAlphaF(0.5);
    // Both lines are sent each time because the simplified one changes with the tolerance. The
    // original is wide and half transparent, so it still shows on both sides of the narrow blue
    // result.
    map()->setLines({{model_->coordinates(), grey, 5, model_->geometry().lines()},
                     {model_->simplifiedCoordinates(), SystemColors::blue(), 2, model_->simplifiedPieces()}});
    counts_->setText(model_->countsText());
}

// ---- Clean

CleanTrackSheet::CleanTrackSheet(AppServices& hub, ActivitySummary activity,
                                 std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : TrackOperationSheet(new CleanTrackModel(hub, std::move(activity)), QStringLiteral("Nettoyer les points aberrants"),
                          kSingleTrackSize, TooShort{"sparkles", QStringLiteral("Pas assez de points.")},
                          std::move(tiles), parent)
{
    setObjectName(QStringLiteral("cleanTrackSheet"));
    model_ = static_cast<CleanTrackModel*>(&operationModel());
    // The slider counts tenths of km/h, since whole numbers are all it can hold: 120 km/h sits at
    // 1200. The starting value is rounded, and the slider clamps it to the two bounds.
    std::tie(slider_, value_) =
        addSliderRow(*controls(), QStringLiteral("Vitesse max"), QStringLiteral("speed"),
                     static_cast<int>(CleanTrackModel::minimumSpeedKmh * 10),
                     static_cast<int>(CleanTrackModel::maximumSpeedKmh * 10),
                     static_cast<int>(std::lround(model_->maxSpeedKmh() * 10)), 64, this);
    count_ = addCallout(*controls(), QStringLiteral("cleanCount"), this);
    addButtonRow(QStringLiteral("Appliquer"), "sparkles");
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { model_->setMaxSpeedKmh(v / 10.0); });
    connect(model_, &TrackOperationModel::previewChanged, this, &CleanTrackSheet::refreshPreview);
    value_->setText(model_->speedText());
}

bool CleanTrackSheet::isTooShort() const { return model_->isTooShort(); }

void CleanTrackSheet::refreshPreview()
{
    value_->setText(model_->speedText());
    if (model_->isLoading() || model_->isTooShort())
        return;
    // The track itself stays the same here, so the map's own list of lines serves as the sign that
    // it was already sent.
    if (map()->lines().empty())
        map()->setLines({{model_->coordinates(), SystemColors::blue(), 2, model_->geometry().lines()}});
    const auto& coords = *model_->coordinates();
    // The dots are gathered afresh on each refresh, because moving the speed limit can add removed
    // points as well as take some back.
    std::vector<TrackOperationMap::Dot> dots;
    // The indices are positions in the full track's coordinates; one past the end is skipped
    // rather than read.
    for (std::size_t i : model_->removedIndices())
        if (i < coords.size())
            dots.push_back({coords[i], SystemColors::red(), 9, Qt::white, 1});
    map()->setDots(std::move(dots));
    count_->setText(model_->countText());
    // The colour is set both ways, so the text goes back from red when the slider returns to a
    // limit that removes nothing.
    Style::setTextColor(*count_, model_->removalCount() > 0 ? SystemColors::red()
                                                             : Style::secondaryColor(palette()));
}

// ---- Merge

MergeTracksSheet::MergeTracksSheet(AppServices& hub, std::vector<ActivitySummary> activities,
                                   std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : TrackOperationSheet(new MergeTracksModel(hub, std::move(activities)), QString(), kMergeSize, std::nullopt,
                          std::move(tiles), parent)
{
    setObjectName(QStringLiteral("mergeTracksSheet"));
    model_ = static_cast<MergeTracksModel*>(&operationModel());
    // The title comes from the model, which does not exist before the base-class call, so that
    // call gets an empty title. It also gets no too-short state, and isTooShort keeps the base's
    // false.
    setTitle(model_->title());
    controls()->setSpacing(8);
    auto* caption = secondaryLabel(QStringLiteral("Ordre de raccordement — vert = départ, rouge = arrivée"), this);
    caption->setFont(Style::captionFont());
    controls()->addWidget(caption);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("mergeList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area stretch the list to its own width, so the rows fill it.
    scroll_->setWidgetResizable(true);
    // Holds only until the first rebuildRows, whose fixed height replaces it.
    scroll_->setMaximumHeight(150);
    // A bar that is always there keeps the rows' width the same whether or not the list overflows.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The stretch stays the last entry: rebuildRows inserts the rows before it, and it takes up
    // spare height so they sit at the top.
    column->addStretch(1);
    scroll_->setWidget(list_);
    controls()->addWidget(scroll_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90);"));
    controls()->addWidget(line);
    addButtonRow(QStringLiteral("Fusionner"), "arrow.triangle.merge");
    // The rows are not built here; they appear when the model first emits itemsChanged. The map
    // follows its own signal.
    connect(model_, &MergeTracksModel::itemsChanged, this, &MergeTracksSheet::rebuildRows);
    connect(model_, &TrackOperationModel::previewChanged, this, &MergeTracksSheet::refreshPreview);
}

void MergeTracksSheet::rebuildRows()
{
    for (const Row& r : rows_)
        delete r.row;
    rows_.clear();
    // insertWidget belongs to the box layout, not to QLayout. The cast relies on the constructor
    // having given list_ a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(list_->layout());
    const auto& items = model_->items();
    const QColor secondary = Style::secondaryColor(palette());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* row = new QWidget(list_);
        // Object names count from 0, while the number shown in the row counts from 1.
        row->setObjectName(QStringLiteral("mergeRow%1").arg(i));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 4, 0);
        h->setSpacing(10);
        auto* number = new QLabel(QString::number(i + 1), row);
        QFont bold = Style::captionFont();
        bold.setBold(true);
        number->setFont(bold);
        number->setFixedWidth(16);
        number->setAlignment(Qt::AlignCenter);
        Style::setTextColor(*number, secondary);
        h->addWidget(number);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new QLabel(QString::fromStdString(items[i].summary.title), row);
        // A title is free text; without this, QLabel would guess the format and could render one
        // containing tags as rich text.
        title->setTextFormat(Qt::PlainText);
        // With its width hint ignored, a long title takes the space the row has left instead of
        // widening the row.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        auto* direction = new QLabel(items[i].reversed ? QStringLiteral("sens inversé") : QStringLiteral("sens d'origine"), row);
        direction->setFont(Style::systemFont(QApplication::font().pointSizeF() - 3));
        Style::setTextColor(*direction, items[i].reversed ? SystemColors::orange() : secondary);
        texts->addWidget(direction);
        h->addLayout(texts, 1);
        auto button = [&](std::string_view symbol, const QString& help) {
            auto* b = new QToolButton(row);
            b->setAutoRaise(true);
            b->setIcon(Icons::named(symbol));
            b->setIconSize(QSize(16, 16));
            if (!help.isEmpty())
                b->setToolTip(help);
            // A button without help text falls back to its symbol's name, such as "chevron.up".
            // The length is passed because a string_view need not end in a null character.
            b->setAccessibleName(help.isEmpty() ? QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()))
                                                : help);
            h->addWidget(b);
            return b;
        };
        auto* reverse = button("arrow.left.arrow.right", QStringLiteral("Inverser le sens de cette trace"));
        auto* up = button("chevron.up", QString());
        auto* down = button("chevron.down", QString());
        // The first row cannot go up and the last cannot go down, so a single row has both buttons
        // disabled.
        up->setEnabled(i > 0);
        down->setEnabled(i + 1 < items.size());
        // The handlers keep the row's index as it was when built, not the item itself, so the rows
        // must be rebuilt whenever the items change order or number.
        connect(reverse, &QToolButton::clicked, this, [this, i] { model_->toggleReversed(i); });
        connect(up, &QToolButton::clicked, this, [this, i] { model_->move(i, -1); });
        connect(down, &QToolButton::clicked, this, [this, i] { model_->move(i, +1); });
        // Inserting at i keeps the list order and pushes the stretch along behind the rows.
        column->insertWidget(static_cast<int>(i), row);
        rows_.push_back({row, title, direction, reverse, up, down});
    }
    // As tall as its rows, up to 150 points; beyond that it scrolls.
    int height = 0;
    for (const Row& r : rows_)
        height += r.row->sizeHint().height() + column->spacing();
    // The loop adds one spacing too many, taken off here. Three rows of 34 points give 3 * 40 - 6
    // = 114; five give 194, cut to 150. With no rows the sum is -6, raised to 1.
    scroll_->setFixedHeight(std::clamp(height - column->spacing(), 1, 150));
}

void MergeTracksSheet::refreshPreview()
{
    if (model_->isLoading())
        return;
    std::vector<TrackOperationMap::Line> lines;
    std::vector<TrackOperationMap::Dot> dots;
    for (const auto& item : model_->items()) {
        // The map's line takes shared coordinates, so each refresh makes a shared vector for every
        // item.
        auto coords = std::make_shared<const std::vector<Coordinate>>(item.coordinates());
        if (!coords->empty()) {
            // Green for the first point and red for the last, as the caption above the list says.
            // An item with one point gets both dots at the same place; an empty one gets none.
            dots.push_back({coords->front(), SystemColors::green(), 11, Qt::white, 2});
            dots.push_back({coords->back(), SystemColors::red(), 11, Qt::white, 2});
        }
        // The pointer is moved only after both ends were read, since it is null afterwards.
        lines.push_back({std::move(coords), SystemColors::blue(), 2});
    }
    map()->setLines(std::move(lines));
    map()->setDots(std::move(dots));
}

// ---- Opening from the activity screen

void attachTrackOperationSheets(QWidget& host, ActivityDetailModel& model,
                                std::optional<TrackMapView::TileSource> tiles)
{
    // One slot for each kind of sheet. A QPointer turns null when its dialog is destroyed, not
    // when it is merely hidden, so a slot frees up only with the object's end.
    struct Open {
        QPointer<QDialog> split, simplify, clean;
    };
    // Shared with the handler below, so the slots outlive this function and last as long as the
    // connection.
    auto open = std::make_shared<Open>();
    // One signal serves all three flags, so each run checks them all. With host as the context,
    // the connection ends when host is destroyed; the tile source is copied into the handler.
    QObject::connect(&model.actionsModel(), &ActivityActionsModel::sheetsChanged, &host, [&host, &model, tiles, open] {
        AppServices* hub = model.environment().services;
        if (!hub)
            return;
        // Builds a sheet only when its flag is up and its slot is empty, so a repeated signal does
        // not open a second one. A lowered flag does not close an open sheet.
        auto show = [&](QPointer<QDialog>& slot, bool wanted, auto make) {
            if (!wanted || slot)
                return;
            QDialog* sheet = make();
            slot = sheet;
            // Closing one sheet lowers the flags, so the next request opens it again.
            QObject::connect(sheet, &QDialog::finished, &model, [&model] { model.actionsModel().closeSheets(); });
            sheet->show();
        };
        // Looked up at each signal, so the sheet's parent is the window that holds host at that
        // moment.
        QWidget* window = host.window();
        show(open->split, model.actionsModel().showSplitSheet(),
             [&] { return new SplitTrackSheet(*hub, model.activity(), tiles, window); });
        show(open->simplify, model.actionsModel().showSimplifySheet(), [&] {
            auto* sheet = new SimplifyTrackSheet(*hub, model.activity(), tiles, window);
            // The copy is a step of the window's, which outlasts the sheet and the screen.
            if (QPointer<WindowModel> steps = model.environment().window)
                QObject::connect(&sheet->model(), &SimplifyTrackModel::copyMade, steps, [hub, steps](Uuid copy) {
                    // Receives the copy's id and records the step with the window's model as
                    // receiver, so the connection ends with that model. The hub is a plain pointer
                    // here and must live as long.
                    recordCopy(steps->librarySteps(), *hub, copy, QStringLiteral("Simplifier la trace"));
                });
            return sheet;
        });
        show(open->clean, model.actionsModel().showCleanSheet(),
             [&] { return new CleanTrackSheet(*hub, model.activity(), tiles, window); });
    });
}

} // namespace corvel
