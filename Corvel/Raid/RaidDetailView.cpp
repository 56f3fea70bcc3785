/*
 * Builds the raid screen: a toolbar, a scrolling column of collapsible sections, and an inspector
 * that holds the selected stage's own activity screen. The state lives in the models and
 * controllers; their change signals lead to refresh methods, which read that state anew and set
 * the widgets to match, so a repeated call does no harm. The constructor creates the widgets,
 * connects the signals and then refreshes once. The layout sheet, film sheet, alert and
 * full-window map are made on demand, and their pointers tell whether one is open.
 */
#include "Corvel/Raid/RaidDetailView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Corvel/Film/FilmOptionsSheet.h"
#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Map/SlideOverInspector.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Raid/RaidFullscreenMap.h"
#include "Corvel/Raid/RaidPublicationCards.h"
#include "Corvel/Raid/RaidCoverView.h"
#include "Corvel/Raid/RaidGrids.h"
#include "Corvel/Raid/RaidMapCard.h"
#include "Corvel/Raid/RaidStagesList.h"
#include "Corvel/Raid/RaidTextSections.h"
#include "Corvel/Raid/RaidStageLayoutSheet.h"
#include "Corvel/Raid/RaidWebSiteSheet.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/PreferenceKeys.h"

namespace corvel {

namespace {

/// The small spinner a button shows in place of its label while its work runs.
QProgressBar* addBusySpinner(QPushButton& button, const char* name)
{
    auto* layout = new QHBoxLayout(&button);
    layout->setContentsMargins(6, 0, 6, 0);
    auto* spinner = new QProgressBar(&button);
    spinner->setObjectName(QString::fromLatin1(name));
    // An empty range puts the bar in its indeterminate state, for work whose share done is not
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 8);
    spinner->hide();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

/// The label, or the spinner at the label's width so the row does not move.
void showBusy(QPushButton& button, QProgressBar& spinner, bool busy, const QIcon& icon, const QString& text)
{
    if (busy) {
        // Only the first busy call measures the button, while its label is still there; a later
        // one would measure the emptied button. isHidden reads the spinner's own state, so it also
        // answers correctly before the window is shown.
        if (spinner.isHidden())
            button.setMinimumWidth(button.sizeHint().width());
        button.setIcon(QIcon());
        button.setText(QString());
        spinner.show();
        return;
    }
    spinner.hide();
    // The width held during the work is released, so the button can fit a label shorter than the
    // one before.
    button.setMinimumWidth(0);
    button.setIcon(icon);
    button.setText(text);
}

} // namespace

// The order of building matters: the refresh methods called at the end use the toolbar, the
// sections and the inspector without testing them for null. The scroll area starts without a
// parent and gets one from the splitter or the host further down.
RaidDetailView::RaidDetailView(const ScreenContext& context, RaidScreenModel::Inputs inputs, QWidget* parent)
    : QWidget(parent), context_(context), model_(std::make_unique<RaidScreenModel>(std::move(inputs))),
      panel_(std::make_shared<FileDialogOpenPanel>(this)), scroll_(new QScrollArea)
{
    setObjectName(QStringLiteral("raidScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar row.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("raidToolbar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);
    // The stretch comes first and so pushes the rest of the row to the trailing side.
    barLayout->addStretch(1);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("raidProgress"));
    // Progress is a fraction of 1, shown in thousandths: refreshToolbar writes 0.375 as 375.
    progress_->setRange(0, 1000);
    progress_->setFixedWidth(90);
    progress_->setTextVisible(false);
    progressText_ = new QLabel(bar);
    progressText_->setFont(Style::captionFont());
    Style::setTextColor(*progressText_, Style::secondaryColor(palette()));
    barLayout->addWidget(progress_);
    barLayout->addWidget(progressText_);
    const auto button = [bar, barLayout](const char* name, std::string_view symbol, const QString& text) {
        auto* b = new QPushButton(Icons::named(symbol), text, bar);
        b->setObjectName(QString::fromLatin1(name));
        // Kept apart from the label, because two buttons lose theirs below and a busy button shows
        // none.
        b->setAccessibleName(text);
        barLayout->addWidget(b);
        return b;
    };
    gpx_ = button("raidExportGPX", "square.and.arrow.up.on.square", QStringLiteral("Exporter les GPX"));
    web_ = button("raidExportWeb", "globe", QStringLiteral("Exporter en page web"));
    film_ = button("raidFilm", "film", QStringLiteral("Film du raid"));
    calendar_ = button("raidCalendar", "calendar.badge.plus", QStringLiteral("Ajouter au Calendrier"));
    inspectorToggle_ = new QToolButton(bar);
    inspectorToggle_->setObjectName(QStringLiteral("raidInspectorToggle"));
    inspectorToggle_->setIcon(Icons::named("sidebar.right"));
    inspectorToggle_->setAutoRaise(true);
    barLayout->addWidget(inspectorToggle_);
    layout->addWidget(bar);
    // The web site and the film: shown as their symbols alone, their names in
    // their help, so the row fits a narrow column.
    web_->setToolTip(web_->text());
    film_->setToolTip(film_->text());
    // The labels can be cleared only now that the tooltips have been taken from them.
    for (QPushButton* b : {web_, film_})
        b->setText(QString());
    webSpinner_ = addBusySpinner(*web_, "raidExportWebBusy");
    calendarSpinner_ = addBusySpinner(*calendar_, "raidCalendarBusy");
    // A column narrower than the row clips it rather than widening the window.
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(gpx_, &QPushButton::clicked, this, &RaidDetailView::exportGPX);
    webSite_ = new RaidWebSite(*model_, this);
    connect(web_, &QPushButton::clicked, this, &RaidDetailView::openWebSheet);
    connect(webSite_, &RaidWebSite::busyChanged, this, &RaidDetailView::refreshToolbar);
    filmController_ = makeRaidFilm(model_->services(), this);
    filmController_->setSavePanel(std::make_shared<FileDialogSavePanel>(this));
    // The closure holds the address of the model's layouts, not a copy, so the film gets the
    // arrangement as it stands when it asks.
    raidSource(*filmController_).setStageLayouts([layouts = &model_->stageLayouts()](const Uuid& id) {
        return layouts->layoutForStage(id);
    });
    connect(film_, &QPushButton::clicked, this, &RaidDetailView::openFilmOptions);
    // All three signals only call for a new reading of the controller, so they share one slot.
    for (auto changed : {&FilmController::changed, &FilmController::exportingChanged, &FilmController::progressChanged})
        connect(filmController_, changed, this, &RaidDetailView::refreshToolbar);
    // The film's failures and its notices are both handed to the model, whose export error is what
    // refreshAlert shows.
    connect(filmController_, &FilmController::exportFailed, model_.get(), &RaidScreenModel::reportExportError);
    connect(filmController_, &FilmController::madeWithNotice, model_.get(), &RaidScreenModel::reportExportError);
    connect(filmController_, &FilmController::filmPublished, this, [this](const Uuid& raid, const QString& address) {
        // A film of the raid shown before lands in the store only.
        if (model_->raidId() == raid)
            model_->publication().setFilmPublishedURL(address.toStdString());
    });
    connect(calendar_, &QPushButton::clicked, this, [this] { model_->toggleCalendar(); });
    // Only the navigation model is changed here; its signal then leads to refreshInspector and
    // refreshToolbar, which show or hide the panel and reword the tooltip.
    connect(inspectorToggle_, &QToolButton::clicked, this,
            [this] { model_->navigation().setShowStageInspector(!model_->navigation().showStageInspector()); });

    // The sections column, at most 900 points wide.
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(900);
    // The column grows first and the spacer after it gets only what the column cannot use: in 1200
    // points the column takes 900 and 300 stay empty.
    outer->addWidget(columnWidget, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    RaidScreenModel& m = *model_;
    cover_ = new RaidCoverView(m, columnWidget);
    column->addWidget(cover_);
    title_ = new RaidTitleBlock(m, columnWidget);
    column->addWidget(title_);
    // The Informations section: the totals, then what is published of the raid.
    auto* info = new QWidget(columnWidget);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(12);
    tiles_ = new RaidStatisticsTiles(m, info);
    infoLayout->addWidget(tiles_);
    webCard_ = new RaidWebPublicationCard(*webSite_, m, info);
    infoLayout->addWidget(webCard_);
    // The callback lets the card open the same options sheet as the toolbar button.
    filmCard_ = new RaidFilmPublicationCard(*filmController_, m, [this] { openFilmOptions(); }, info);
    infoLayout->addWidget(filmCard_);
    column->addWidget(section(QStringLiteral("Informations"), "info.circle", PreferenceKeys::raidSecInfo, 12, info));
    participants_ = new RaidParticipantsGrid(m, columnWidget);
    column->addWidget(
        section(QStringLiteral("Participants"), "person.2", PreferenceKeys::raidSecParticipants, 8, participants_));
    map_ = new RaidMapCard(m, columnWidget);
    column->addWidget(section(QStringLiteral("Carte"), "map", PreferenceKeys::raidSecMap, 12, map_));
    auto* stagesBox = new QWidget(columnWidget);
    auto* stagesLayout = new QVBoxLayout(stagesBox);
    stagesLayout->setContentsMargins(0, 0, 0, 0);
    // This label stands in for the caption and the list below it: refreshToolbar shows either the
    // label or the other two.
    noStages_ = new QLabel(QStringLiteral("Aucune activité dans ce raid."), stagesBox);
    noStages_->setObjectName(QStringLiteral("raidNoStages"));
    Style::setTextColor(*noStages_, Style::secondaryColor(palette()));
    stagesLayout->addWidget(noStages_);
    stagesCaption_ = new QLabel(QStringLiteral("La disposition (profil / photos) de chaque étape sert au film du raid et "
                                               "de modèle par défaut pour le film de cette trace."),
                                stagesBox);
    stagesCaption_->setObjectName(QStringLiteral("raidStagesCaption"));
    stagesCaption_->setWordWrap(true);
    stagesCaption_->setFont(Style::captionFont());
    Style::setTextColor(*stagesCaption_, Style::secondaryColor(palette()));
    stagesLayout->addWidget(stagesCaption_);
    // The list gets only a way to open a stage in its own window, through the registry held by
    // reference, and needs to know nothing of this screen.
    stages_ = new RaidStagesList(
        m, [&windows = context_.windows](const Uuid& id) { windows.openItemWindow(id); }, stagesBox);
    stagesLayout->addWidget(stages_);
    column->addWidget(section(QStringLiteral("Étapes"), "flag.fill", PreferenceKeys::raidSecSteps, 8, stagesBox));
    notes_ = new RaidNotesEditor(m, columnWidget);
    auto* notesSection = section(QStringLiteral("Notes"), "note.text", PreferenceKeys::raidSecNotes, 8, notes_);
    // Sits in the section's header, and refreshToolbar shows it only while the draft has unsaved
    // changes.
    notesSave_ = new QPushButton(QStringLiteral("Enregistrer"), notesSection);
    notesSave_->setObjectName(QStringLiteral("raidSaveDraft"));
    notesSave_->setDefault(true);
    connect(notesSave_, &QPushButton::clicked, &m, &RaidScreenModel::saveDraftIfChanged);
    notesSection->header().addTrailing(notesSave_);
    column->addWidget(notesSection);
    column->addStretch(1);
    // A vertical Minimum policy makes each section's size hint a floor, so a tall column scrolls
    // instead of being squeezed. The trailing stretch has no widget, hence the test. A section
    // added after this loop would miss the policy.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget())
            w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    scroll_->setWidget(content);
    // The content follows the width of the viewport, so the column narrows with the window and its
    // wrapped text reflows.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setMinimumWidth(380);

    // The inspector of the selected stage.
    inspector_ = new QWidget;
    inspector_->setObjectName(QStringLiteral("raidStageInspector"));
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    // A window of its own sets the inspector beside the column in a splitter; the main window
    // slides it over the column. Only one of split_ and slideOver_ is made, and refreshInspector
    // tests each to know which it drives.
    if (m.isStandaloneWindow()) {
        split_ = new QSplitter(Qt::Horizontal, this);
        split_->setObjectName(QStringLiteral("raidSplit"));
        // Neither pane can be dragged down to nothing; hiding the inspector is left to
        // refreshInspector.
        split_->setChildrenCollapsible(false);
        split_->addWidget(scroll_);
        split_->addWidget(inspector_);
        inspector_->setMinimumWidth(360);
        layout->addWidget(split_, 1);
    } else {
        auto* host = new QWidget(this);
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        scroll_->setParent(host);
        hostLayout->addWidget(scroll_);
        layout->addWidget(host, 1);
        // The callback only empties the list selection. The change comes back through
        // listSelectionChanged to refreshInspector, which decides anew whether anything is
        // presented.
        slideOver_ = new SlideOverInspector(host, inspector_, [this] { model_->navigation().setListSelection({}); });
        slideOver_->setInspectorWidth(storedInspectorWidth());
        // Each step of a drag is a write; the settings file takes the burst as one.
        connect(slideOver_, &SlideOverInspector::widthChanged, this,
                [this](double width) { model_->services().defaults().set(PreferenceKeys::raidInspectorWidth, width); });
    }

    // The members decide both what the toolbar offers and whether the selected stage is still
    // there, so one change needs two refreshes.
    connect(&m, &RaidScreenModel::membersChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m, &RaidScreenModel::membersChanged, this, &RaidDetailView::refreshInspector);
    connect(&m, &RaidScreenModel::exportChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m, &RaidScreenModel::exportChanged, this, &RaidDetailView::refreshAlert);
    connect(&m, &RaidScreenModel::calendarChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m, &RaidScreenModel::draftChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m, &RaidScreenModel::raidChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m, &RaidScreenModel::settingsChanged, this, &RaidDetailView::refreshSections);
    connect(&m.navigation(), &AppNavigationModel::listSelectionChanged, this, &RaidDetailView::refreshInspector);
    connect(&m.navigation(), &AppNavigationModel::showStageInspectorChanged, this, &RaidDetailView::refreshInspector);
    connect(&m.navigation(), &AppNavigationModel::listSelectionChanged, this, &RaidDetailView::refreshToolbar);
    connect(&m.navigation(), &AppNavigationModel::showStageInspectorChanged, this, &RaidDetailView::refreshToolbar);
    // window() can be null, so requests that come through the window are connected only when there
    // is one.
    if (WindowModel* window = m.window()) {
        connect(window, &WindowModel::duplicateTokenChanged, this, [this] { model_->duplicate(); });
        if (m.isStandaloneWindow())
            connect(window, &WindowModel::fullscreenRaidIdChanged, this, &RaidDetailView::refreshFullscreenMap);
    }
    if (m.isStandaloneWindow())
        connect(&m, &RaidScreenModel::membersChanged, this, &RaidDetailView::refreshFullscreenMap);
    connect(&m.stageLayouts(), &RaidStageLayouts::editingChanged, this, &RaidDetailView::refreshLayoutSheet);
    // Signals tell only of later changes; these calls show the state as it stands now.
    refreshSections();
    refreshToolbar();
    refreshInspector();
    refreshFullscreenMap();
}

void RaidDetailView::setTileSource(const TrackMapView::TileSource& source)
{
    // Kept as well as passed on, because the full-window map may be made later and then takes its
    // source from here.
    tileSource_ = source;
    map_->setTileSource(source);
    if (fullscreenMap_)
        fullscreenMap_->overview()->setTileSource(source);
}

// Called whenever the request or the members change, and handles three cases: a map no longer
// wanted leaves, one already there gets the new stages, and a missing one is made. A raid that
// loses its last stage therefore closes its map.
void RaidDetailView::refreshFullscreenMap()
{
    // A raid window's own full-window map; the main window's is the shell's. A raid without
    // stages shows none, and the request stays until something clears it.
    WindowModel* windowModel = model_->window();
    const bool shown = model_->isStandaloneWindow() && windowModel &&
                       windowModel->fullscreenRaidId() == model_->raidId() && !model_->members().empty();
    if (!shown) {
        if (fullscreenMap_) {
            // The pointer is dropped right after leave(), so the next request makes a new map
            // instead of updating this one.
            fullscreenMap_->leave();
            fullscreenMap_ = nullptr;
        }
        return;
    }
    if (fullscreenMap_) {
        fullscreenMap_->setStages(model_->members());
        return;
    }
    fullscreenMap_ = new RaidFullscreenMap(model_->makeFullscreenMap(), model_->members(), *windowModel, tileSource_,
                                           window());
}

// Follows editingStageId: the sheet opens when a stage is set and goes when none is. A move from
// one stage to another leaves the open sheet in place.
void RaidDetailView::refreshLayoutSheet()
{
    const bool editing = model_->stageLayouts().editingStageId().has_value();
    if (editing && !layoutSheet_) {
        layoutSheet_ = new RaidStageLayoutSheet(model_->stageLayouts(), this);
        layoutSheet_->setWindowModality(Qt::WindowModal);
        layoutSheet_->open();
    } else if (!editing && layoutSheet_) {
        layoutSheet_->hide();
        // Deleted later, not at once, as the change may come from a click inside the sheet, whose
        // handler is still running.
        layoutSheet_->deleteLater();
        layoutSheet_ = nullptr;
    }
}

// The pointer is guarded: if the window destroyed the map first, data() is null and the delete
// does nothing.
RaidDetailView::~RaidDetailView()
{
    // The full-window map covers the window, not this view: it goes with the screen.
    delete fullscreenMap_.data();
}

double RaidDetailView::storedInspectorWidth() const
{
    // A width written by hand or by an older build stays within what the strip can give.
    const double stored = model_->services().defaults().value(PreferenceKeys::raidInspectorWidth);
    // Tested before the clamp, because comparisons with NaN are false and std::clamp would hand it
    // through unchanged.
    if (!std::isfinite(stored))
        return PreferenceKeys::raidInspectorWidth.fallback;
    return std::clamp(stored, SlideOverResize::minWidth, SlideOverResize::maxWidth);
}

void RaidDetailView::setOpenPanel(std::shared_ptr<OpenPanel> panel)
{
    // Copied here and moved on the next line, so that this screen and the cover share one panel;
    // moving first would leave panel_ empty.
    panel_ = panel;
    cover_->setOpenPanel(std::move(panel));
}

// Wraps content in a titled section tied to a preference key. The stored value alone decides
// whether the section is open: a click on the header flips it, and refreshSections reads it back
// into the widgets.
RouteSection* RaidDetailView::section(const QString& title, std::string_view symbol,
                                         const PreferenceKey<bool>& key, int spacing, QWidget* content)
{
    // The section takes the content's present parent as its own and then adopts the content.
    auto* s = new RouteSection(title, symbol, spacing, content->parentWidget());
    s->body().addWidget(content);
    // The key is captured by value, since the parameter is a reference and the click comes long
    // after this call.
    connect(&s->header(), &RouteSectionHeader::toggled, this, [this, key] {
        Settings& defaults = model_->services().defaults();
        defaults.set(key, !defaults.value(key));
        refreshSections();
    });
    sections_.emplace_back(s, key);
    return s;
}

// Reads each key again, so a change of the settings made elsewhere also reaches the sections.
void RaidDetailView::refreshSections()
{
    const Settings& defaults = model_->services().defaults();
    for (auto& [s, key] : sections_)
        s->setExpanded(defaults.value(key));
}

// Sets the states from scratch whichever signal called it. It also covers the notes button and the
// visibility of the stage list, which depend on the same model.
void RaidDetailView::refreshToolbar()
{
    RaidScreenModel& m = *model_;
    const bool hasStages = !m.members().empty();
    const FilmController& f = *filmController_;
    progress_->setVisible(m.isExporting() || f.isExporting());
    progressText_->setVisible(m.isExporting() || f.isExporting());
    // One bar serves both kinds of export, and a running film takes precedence over the model's
    // own progress. The fraction is cut to whole steps: 0.4567 gives 456.
    progress_->setValue(int((f.isExporting() ? f.progress() : m.exportProgress()) * 1000));
    progressText_->setText(f.isExporting() ? f.progressText() : m.exportProgressText());
    // A running film blocks the other exports, so each of these three buttons asks the film
    // controller as well as the model.
    gpx_->setEnabled(m.canExport() && !f.isExporting());
    web_->setEnabled(m.canExport() && !f.isExporting() && !webSite_->isBusy());
    film_->setEnabled(m.canExport() && !f.isExporting());
    // The text stays empty in both states, since this button shows its symbol alone.
    showBusy(*web_, *webSpinner_, webSite_->isBusy(), Icons::named("globe"), QString());
    calendar_->setEnabled(hasStages && !m.isCalendarBusy());
    // One button both adds and removes: once the work is done, calendarSaved picks the icon, the
    // label and the help.
    showBusy(*calendar_, *calendarSpinner_, m.isCalendarBusy(),
             Icons::named(m.calendarSaved() ? "calendar.badge.minus" : "calendar.badge.plus"),
             m.calendarSaved() ? QStringLiteral("Retirer du Calendrier") : QStringLiteral("Ajouter au Calendrier"));
    calendar_->setToolTip(m.calendarSaved()
                              ? QStringLiteral("Retire le raid et ses activités du calendrier")
                              : QStringLiteral("Ajoute chaque activité du raid au calendrier (+ un événement "
                                               "couvrant tout le raid)"));
    const bool selected = m.selectedMember().has_value();
    // Without a selected stage there is nothing to show in the inspector, so its toggle goes too.
    inspectorToggle_->setVisible(selected);
    inspectorToggle_->setToolTip(m.navigation().showStageInspector() ? QStringLiteral("Masquer l'activité")
                                                                      : QStringLiteral("Afficher l'activité"));
    notesSave_->setVisible(m.hasChanges());
    noStages_->setVisible(!hasStages);
    stagesCaption_->setVisible(hasStages);
    stages_->setVisible(hasStages);
}

// Settles two things in turn: which stage's screen exists, then whether the panel holding it is
// seen. inspectedStage_ remembers whose screen was built, so a call for another reason, such as a
// change of members, keeps the screen and what the user did in it.
void RaidDetailView::refreshInspector()
{
    const auto member = model_->selectedMember();
    const bool shown = member && model_->navigation().showStageInspector();
    // A hidden inspector counts as wanting no stage: its screen is dropped, and a new one is built
    // when the inspector is shown again.
    const std::optional<Uuid> wanted = shown ? std::optional(member->id) : std::nullopt;
    if (wanted != inspectedStage_) {
        inspectedStage_ = wanted;
        if (stageScreen_) {
            // The change may have started inside the stage's screen itself, so it is destroyed
            // only once control is back in the event loop.
            stageScreen_->deleteLater();
            stageScreen_ = nullptr;
        }
        if (wanted) {
            // The stage's own activity screen, inside the raid screen.
            ScreenContext inner{ItemKind::activity, ScreenPlace::mainWindow, *wanted, std::nullopt,
                                context_.services, context_.windows, context_.window, context_.navigation,
                                context_.host, inspector_};
            ItemScreen screen = context_.windows.makeScreen(inner);
            stageScreen_ = screen.widget;
            // Without a widget there is nothing to place, and the inspector stays empty.
            if (stageScreen_) {
                stageScreen_->setObjectName(QStringLiteral("raidStageScreen"));
                inspector_->layout()->addWidget(stageScreen_);
            }
        }
    }
    if (split_) {
        // isVisibleTo asks whether the pane would show if the splitter did, so it is right even
        // before the window appears. The sizes are set only on the way from hidden to shown, which
        // leaves a divider the user has moved where it is.
        if (shown && !inspector_->isVisibleTo(split_)) {
            // The stored width is the pane's ideal one; the divider is not written back.
            inspector_->show();
            const int side = std::max(inspector_->minimumWidth(), int(std::lround(storedInspectorWidth())));
            // With a splitter of 1200 and a stored width of 400 the panes get 800 and 400. A
            // splitter not yet laid out may be narrower than both need; the total is then 380 +
            // 400 = 780, so the column's share does not fall below its minimum.
            const int total = std::max(split_->width(), scroll_->minimumWidth() + side);
            split_->setSizes({total - side, side});
        } else if (!shown) {
            inspector_->hide();
        }
    }
    if (slideOver_)
        slideOver_->setPresented(shown);
}

// Follows the model's error: none closes the alert, a first one opens it, and a further one
// replaces the text of the open alert rather than stacking a second.
void RaidDetailView::refreshAlert()
{
    const auto& error = model_->exportError();
    if (!error) {
        if (alert_)
            alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Export du raid"), *error, QMessageBox::Ok,
                                 this);
        alert_->setObjectName(QStringLiteral("raidExportAlert"));
        alert_->setWindowModality(Qt::WindowModal);
        // open() below does not wait, so the tidying is done here, whether the user dismissed the
        // alert or refreshAlert closed it.
        connect(alert_, &QMessageBox::finished, this, [this] {
            alert_->deleteLater();
            // Cleared before the error, because clearing that may signal exportChanged and lead
            // back into refreshAlert, which must not find an alert already finished.
            alert_ = nullptr;
            model_->clearExportError();
        });
        alert_->open();
    } else {
        alert_->setText(*error);
    }
}

void RaidDetailView::exportGPX()
{
    if (!model_->canExport())
        return;
    const auto folder = panel_->chooseFolder(QStringLiteral("Choisir un dossier d'export"),
                                             QStringLiteral("Exporter ici"));
    // A cancelled dialog gives no folder, and then nothing is exported.
    if (folder)
        model_->exportStagesGPX(*folder);
}

void RaidDetailView::openWebSheet()
{
    if (!model_->canExport())
        return;
    auto* sheet = new RaidWebSiteSheet(*webSite_, this);
    // open() returns at once and no pointer is kept, so the sheet deletes itself when closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void RaidDetailView::openFilmOptions()
{
    // The toolbar button and the film card both lead here, so a sheet already open, or a film
    // under way, makes the call do nothing.
    if (filmSheet_ || filmController_->isExporting())
        return;
    FilmController& f = *filmController_;
    RaidFilmSource& source = raidSource(f);
    auto* toggles = new QWidget;
    auto* column = new QVBoxLayout(toggles);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heartRate = new QCheckBox(QStringLiteral("Profil + fréquence cardiaque"), toggles);
    heartRate->setObjectName(QStringLiteral("raidFilmHeartRate"));
    // Set before the connection is made, so that showing the present value does not call the
    // setter.
    heartRate->setChecked(f.settings().heartRate);
    connect(heartRate, &QCheckBox::toggled, &f, &FilmController::setHeartRate);
    auto* cards = new QCheckBox(QStringLiteral("Carton de titre par étape"), toggles);
    cards->setObjectName(QStringLiteral("raidFilmStageCards"));
    cards->setChecked(source.stageCards());
    connect(cards, &QCheckBox::toggled, &f, [&source](bool on) { source.setStageCards(on); });
    column->addWidget(heartRate);
    column->addWidget(cards);
    // Both callbacks read filmSheet_ when they run, as it is assigned only after this content has
    // been made.
    FilmOptionsContent content = f.optionsContent([this] { filmSheet_->reject(); },
                                                  [this, &source] {
                                                      // accept() emits finished, whose handler below
                                                      // clears filmSheet_, so the sheet is closed and
                                                      // forgotten before the film starts.
                                                      filmSheet_->accept();
                                                      RaidScreenModel& m = *model_;
                                                      // raid() can be null, and then the sheet closes
                                                      // without a film being made. Otherwise the film gets
                                                      // the draft beside the stored raid.
                                                      if (const Raid* stored = m.raid())
                                                          source.generate(*stored, m.draft(), m.members());
                                                  });
    content.toggles = toggles;
    filmSheet_ = new FilmOptionsSheet(std::move(content), this);
    filmSheet_->setObjectName(QStringLiteral("raidFilmOptions"));
    filmSheet_->setWindowModality(Qt::WindowModal);
    // Accepting and rejecting both end here. The deletion waits for the event loop, since the
    // button that closed the sheet is still handling its click.
    connect(filmSheet_, &QDialog::finished, this, [this] {
        filmSheet_->deleteLater();
        filmSheet_ = nullptr;
    });
    filmSheet_->open();
}

} // namespace corvel
