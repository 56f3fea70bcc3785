/*
 * Builds the stage editor's three pages and keeps their widgets in step with the models. Widgets
 * pass edits to the models, whose signals come back to the refresh methods: stagesChanged
 * refreshes the column, dragChanged moves the pin or rebuilds the map, settingsChanged resizes the
 * map. Loading starts at the first show, not in the constructor. A flag set on show and cleared by
 * the commit on hide decides whether hiding or destroying the view commits the edits. A drag step
 * reuses the track inputs that the last refreshMap stored.
 */
#include "Corvel/Route/StageEditorView.h"

#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Route/StageEditorArrivalModel.h"
#include "Corvel/Route/StageEditorChart.h"
#include "Corvel/Route/StageEditorSections.h"
#include "Corvel/Route/StageEditorSettingsModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/DragResizeHandle.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/DateFormatting.h"

namespace corvel {

namespace {

/// A map whose child widgets stay inside its rounded corners.
class RoundedMapFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A parent's rounded painting does not clip its child widgets, so the outline is set as a
    // mask, which does. The mask has a fixed shape and must be rebuilt at each new size.
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        // The frame has no layout: children are placed here by object name, and a child with
        // another name keeps its own geometry. The hint is centred 8 px below the top edge.
        for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->objectName() == QStringLiteral("stageColoredMap"))
                child->setGeometry(rect());
            else if (child->objectName() == QStringLiteral("placingHint"))
                child->move((width() - child->width()) / 2, 8);
    }
};

} // namespace

// ---- The editor

StageEditorView::StageEditorView(StageEditorModel::Inputs inputs, QWidget* parent)
    : QWidget(parent), model_(new StageEditorModel(std::move(inputs), this)), pages_(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("stageEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    // The order in which pages are added fixes their index: loading 0, not found 1, editor 2.
    // refreshPage and page() rely on it.
    pages_->addWidget(loading);
    pages_->addWidget(new ContentUnavailableView("flag.slash", QStringLiteral("Étape introuvable"), QString(), pages_));

    scroll_ = new QScrollArea(pages_);
    scroll_->setObjectName(QStringLiteral("stageEditorScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    title_ = new QLabel(content);
    title_->setObjectName(QStringLiteral("stageTitle"));
    title_->setFont(Style::systemFont(QFont().pointSizeF() + 6, QFont::Bold));
    title_->setWordWrap(true);
    column->addWidget(title_);
    date_ = new QLabel(content);
    date_->setObjectName(QStringLiteral("stageDate"));
    date_->setFont(Style::systemFont(QFont().pointSizeF() - 1));
    Style::setTextColor(*date_, Style::secondaryColor(date_->palette()));
    column->addWidget(date_);

    auto* mapFrame = new RoundedMapFrame(content);
    mapFrame->setObjectName(QStringLiteral("stageMapFrame"));
    map_ = new StageColoredMap(mapFrame);
    placingHint_ = new QLabel(QStringLiteral("Cliquez sur la carte pour poser l'arrivée hors-trace"), mapFrame);
    placingHint_->setObjectName(QStringLiteral("placingHint"));
    placingHint_->setFont(Style::captionFont());
    // The radius is half the label's height, the text plus 6 px of padding above and below, which
    // gives round ends: a font height of 16 gives (16 + 12) / 2 = 14.
    placingHint_->setStyleSheet(QStringLiteral("color: white; background: rgb(255, 149, 0); border-radius: %1px; "
                                               "padding: 6px;")
                                    .arg((QFontMetrics(Style::captionFont()).height() + 12) / 2));
    placingHint_->hide();
    column->addWidget(mapFrame);
    connect(map_, &StageColoredMap::layerChosen, &model_->settingsModel(), &StageEditorSettingsModel::setLayer);

    // Each vertical movement of a drag resizes the map at once.
    grip_ = new DragResizeHandle(content);
    grip_->setObjectName(QStringLiteral("stageMapGrip"));
    grip_->setAccessibleName(QStringLiteral("Hauteur de la carte"));
    connect(grip_, &DragResizeHandle::delta, &model_->settingsModel(), &StageEditorSettingsModel::resizeMap);
    column->addWidget(grip_);

    stats_ = new StageStatisticsRow(*model_, content);
    column->addWidget(stats_);
    departure_ = new StageDepartureBox(*model_, content);
    column->addWidget(departure_);
    chart_ = new StageEditorChart(*model_, content);
    column->addWidget(chart_);
    auto* hint = new QLabel(QStringLiteral("Glissez les poignées orange (début / fin) pour ajuster l'étape. La portion "
                                           "grise = avant/après."),
                            content);
    hint->setObjectName(QStringLiteral("handlesHint"));
    hint->setFont(Style::captionFont());
    hint->setWordWrap(true);
    Style::setTextColor(*hint, Style::secondaryColor(hint->palette()));
    column->addWidget(hint);
    arrival_ = new StageArrivalSection(*model_, content);
    column->addWidget(arrival_);
    auto* notesTitle = new QLabel(QStringLiteral("Notes"), content);
    notesTitle->setFont(Style::systemFont(QFont().pointSizeF(), QFont::DemiBold));
    column->addWidget(notesTitle);
    notes_ = new QPlainTextEdit(content);
    notes_->setObjectName(QStringLiteral("stageNotes"));
    notes_->setAccessibleName(QStringLiteral("Notes"));
    notes_->setMinimumHeight(140);
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(60, 60, 67, 46); border-radius: 8px; }"));
    // The draft follows each keystroke, but it is stored only when the view commits on hide or
    // destruction.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { model_->setNotesDraft(notes_->toPlainText()); });
    column->addWidget(notes_);
    column->addStretch(1);
    scroll_->setWidget(content);
    pages_->addWidget(scroll_);

    connect(model_, &StageEditorModel::loadingChanged, this, &StageEditorView::refreshPage);
    connect(model_, &StageEditorModel::stagesChanged, this, &StageEditorView::refreshStages);
    connect(model_, &StageEditorModel::dragChanged, this, &StageEditorView::refreshHighlight);
    StageEditorArrivalModel& arrival = model_->arrivalModel();
    // Routing concerns both connectors, the one from the previous night and the one to the
    // arrival, so both sections are refreshed.
    connect(&arrival, &StageEditorArrivalModel::routingChanged, this, [this] {
        departure_->refresh();
        arrival_->refresh();
    });
    connect(&arrival, &StageEditorArrivalModel::searchChanged, arrival_, &StageArrivalSection::refresh);
    // The map is rebuilt as well, because its click handler exists only while placing is on.
    connect(&arrival, &StageEditorArrivalModel::placingChanged, this, [this] {
        arrival_->refresh();
        placingHint_->setVisible(model_->arrivalModel().placingOnMap());
        placeHint();
        refreshMap();
    });
    connect(&model_->settingsModel(), &StageEditorSettingsModel::settingsChanged, this, &StageEditorView::refreshSettings);
    // The comparison stops the echo of the user's own typing. Without it, setPlainText would move
    // the cursor to the start and clear the undo history at each keystroke.
    connect(model_, &StageEditorModel::notesDraftChanged, this, [this] {
        if (notes_->toPlainText() != model_->notesDraft())
            notes_->setPlainText(model_->notesDraft());
    });
    // Needs the widgets built above: it reads the map's frame, moves the hint and refreshes the
    // arrival section. It also gives the frame its first height.
    refreshSettings();
    refreshPage();
}

// The model is a child object, deleted by the base class after this body, so it can still be
// called here. After a hide that committed, the flag is false and nothing is committed twice.
StageEditorView::~StageEditorView()
{
    // Going away while shown is leaving the editor: the edits are stored.
    if (shownSinceCommit_)
        model_->commitEdits();
}

int StageEditorView::page() const { return pages_->currentIndex(); }

void StageEditorView::showStage(const Uuid& stageId) { model_->setStageId(stageId); }

void StageEditorView::setTileSource(TrackMapView::TileSource source) { map_->setTileSource(std::move(source)); }

void StageEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    shownSinceCommit_ = true;
    // Later shows keep the loaded stage; switching to another one goes through showStage.
    if (!started_) {
        started_ = true;
        model_->loadTask();
    }
}

void StageEditorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its editor; leaving it (closing, hiding the inspector) commits.
    if (event->spontaneous() || !shownSinceCommit_)
        return;
    // Cleared so that neither a second hide nor the destructor commits again before the next show.
    shownSinceCommit_ = false;
    model_->commitEdits();
}

void StageEditorView::refreshPage()
{
    // Loading takes precedence, so a stage that is not there yet does not flash the not found
    // page.
    pages_->setCurrentIndex(model_->isLoading() ? 0 : model_->currentStage() ? 2 : 1);
}

void StageEditorView::refreshStages()
{
    // The page is chosen even without a stage. The column then keeps its old content, hidden
    // behind the not found page.
    refreshPage();
    if (!model_->currentStage())
        return;
    title_->setText(QString::fromStdString(model_->title()));
    const auto planned = model_->plannedDate();
    date_->setVisible(planned.has_value());
    if (planned)
        date_->setText(QString::fromStdString(DateFormatting::format(*planned, DateStyle::full, DateStyle::none)));
    stats_->refresh();
    departure_->refresh();
    chart_->refresh();
    arrival_->refresh();
    // During a drag only the boundary pin follows on the map; it takes the new range when the drag ends.
    if (!model_->grabbed())
        refreshMap();
}

// Rebuilds the map's inputs from the models and applies them. Only the coordinates of the shown
// range are carried over from the last call; lines, stages, connectors and pin are asked for anew.
void StageEditorView::refreshMap()
{
    StageColoredMap::Inputs in;
    in.activityId = model_->route().id;
    in.activityType = model_->route().activityType;
    // The key names what the coordinates depend on: the two bounds of the range, the number of
    // points and the address of the point list, which tells apart two lists of equal length. While
    // it stays the same, windowCoordinates is not called again.
    const std::string key = std::to_string(model_->w0()) + "-" + std::to_string(model_->w1()) + "-"
                          + std::to_string(model_->fullPoints().size()) + "-"
                          + std::to_string(reinterpret_cast<std::uintptr_t>(&model_->fullPoints()));
    if (key != mapKey_ || mapInputs_.coords.empty()) {
        mapInputs_.coords = model_->windowCoordinates();
        mapKey_ = key;
    }
    in.coords = mapInputs_.coords;
    in.lines = model_->windowLines();
    in.stages = model_->windowStages();
    const StageEditorArrivalModel& arrival = model_->arrivalModel();
    in.connectors = arrival.connectorOverlays();
    // The boundary being dragged takes the pin; otherwise it marks the off-track arrival, if there
    // is one.
    in.pin = model_->dragCoord() ? model_->dragCoord() : arrival.offTrackArrival();
    // The inputs start empty at each call, so outside placing mode no handler is set and a click
    // cannot move the arrival.
    if (arrival.placingOnMap())
        in.onMapClick = [this](Coordinate c) { model_->arrivalModel().mapClicked(c); };
    // This text changes only with the bounds of the range, so a new pin, layer or connector leaves
    // it as it was.
    in.fitTrigger = std::to_string(model_->w0()) + "," + std::to_string(model_->w1());
    in.showsLayerPicker = true;
    in.layer = model_->settingsModel().layer();
    // Both copies are taken before the inputs are moved into the map: this one holds the
    // coordinates for the next call, the next one serves the drag steps in refreshHighlight.
    mapInputs_ = in;
    trackInputs_ = StageColoredMap::mapInputs(in);
    map_->apply(std::move(in));
}

// Runs at each drag step and once more when the drag ends. With the boundary released, the full
// refresh brings the map the new range that refreshStages held back.
void StageEditorView::refreshHighlight()
{
    if (model_->grabbed()) {
        // Only the pin moves: the track's inputs are kept, not rebuilt or copied at every step.
        trackInputs_.pin = model_->dragCoord();
        map_->map()->apply(trackInputs_);
    } else {
        refreshMap();
    }
}

void StageEditorView::refreshSettings()
{
    auto* frame = map_->parentWidget();
    // The fraction is cut off: 320.7 gives 320 pixels. The stored height keeps it, so small drag
    // steps still add up.
    frame->setFixedHeight(static_cast<int>(model_->settingsModel().mapHeight()));
    // Sets the map's size directly, without waiting for the frame's own resize event.
    map_->setGeometry(frame->rect());
    placeHint();
    arrival_->refresh();
    // Before a stage is loaded there is nothing to draw; stagesChanged brings the map later.
    if (model_->currentStage())
        refreshMap();
}

// The label is sized first, because centring needs its final width: a 300 px hint in a 600 px
// frame starts at 150. Raising it keeps it above the map, its sibling.
void StageEditorView::placeHint()
{
    auto* frame = map_->parentWidget();
    placingHint_->adjustSize();
    placingHint_->move((frame->width() - placingHint_->width()) / 2, 8);
    placingHint_->raise();
}

} // namespace corvel
