/*
 * Builds the main window's content, a splitter of sidebar, list and detail, and keeps it in step
 * with the navigation, window and library models. Control mostly runs one way: a click writes to a
 * model, the model signals, and a refresh or follow method reads the state again, so these methods
 * can run repeatedly and from the constructor. The detail column holds an item's screen in the
 * activities mode and a mode's screen otherwise, both made by the registry's factories. Sheets,
 * the error alert and the full-window raid map come and go with the model state behind them.
 */
#include "Corvel/App/ContentView.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/App/ContentColumns.h"
#include "Corvel/App/ExportProgressLabel.h"
#include "Corvel/App/MergeCommand.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Library/SidebarView.h"
#include "Corvel/Library/SmartFilterEditor.h"
#include "Corvel/Map/MapModeScreen.h"
#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Raid/RaidsListView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowPlacement.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Statistics/StatisticsView.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

// The lambda holds the registry by reference, so the registry must outlive the view and the lists
// that keep the function.
ContentView::ContentView(MainWindow& window, WindowRegistry& registry)
    : ContentView(window, registry.services(), [&registry](const Uuid& id) { registry.openItemWindow(id); }, &registry)
{
}

// The registry may be null: no item or mode screen can then be made, and the detail column shows
// its two built-in pages. The window's listVM must already be set and be a LibraryModel, as the
// cast is unchecked.
ContentView::ContentView(MainWindow& window, AppServices& services, std::function<void(const Uuid&)> openWindow,
                         WindowRegistry* registry)
    : QWidget(&window), window_(window), model_(window.model()), services_(services), registry_(registry),
      listVM_(*static_cast<LibraryModel*>(window.model().listVM()))
{
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = split_ = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    AppNavigationModel& navigation = model_.navigation();
    sidebar_ = new SidebarView(navigation, listVM_, listVM_.defaults(), split);
    // Page 0 lists activities and page 1 raids; applySidebarFilters switches by these numbers.
    listColumn_ = new QStackedWidget(split);
    listColumn_->setObjectName(QStringLiteral("listColumn"));
    list_ = new ActivityListView(listVM_, navigation, services_, openWindow, listColumn_);
    list_->setUndoGroup(&model_.undoGroup());
    listColumn_->addWidget(list_);
    listColumn_->addWidget(new RaidsListView(listVM_, navigation, std::move(openWindow), listColumn_));
    detail_ = new QStackedWidget(split);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    auto* noSelection = new ContentUnavailableView("tray", QStringLiteral("Aucune activité sélectionnée"),
                                                   QStringLiteral("Choisissez une activité dans la liste."), detail_);
    noSelection->titleLabel().setObjectName(QStringLiteral("detailEmptyTitle"));
    // Page 0 is the empty state and page 1 a blank widget. Both are added first and stay, so
    // refreshItemScreen and refreshModeScreen can name them by index while screens come and go
    // after them.
    detail_->addWidget(noSelection);
    detail_->addWidget(new QWidget(detail_));
    split->addWidget(sidebar_);
    split->addWidget(listColumn_);
    split->addWidget(detail_);
    split->setSizes({240, 360, 680});
    // A wider window widens the list too (its titles), the detail most.
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 2);
    // Must exist before buildToolbar, which asks it for the sidebar button.
    columns_ = new ContentColumns(*split, *sidebar_, *listColumn_, *detail_);

    buildToolbar();
    window.setContent(this);

    connect(&navigation, &AppNavigationModel::sidebarSelectionChanged, this, [this] {
        // The filters are set before refreshDetail because a mode's screen takes its activities
        // from the filtered list.
        model_.navigation().handOverPendingSelections();
        columns_->placeChosen();
        applySidebarFilters();
        refreshDetail();
    });
    connect(&navigation, &AppNavigationModel::listSelectionChanged, this, &ContentView::refreshDetail);
    connect(&navigation, &AppNavigationModel::visualizationModeChanged, this, &ContentView::refreshToolbar);
    connect(&navigation, &AppNavigationModel::visualizationModeChanged, this, &ContentView::refreshDetail);
    connect(&navigation, &AppNavigationModel::selectedRaidInListIdChanged, this, &ContentView::refreshDetail);
    connect(&listVM_, &LibraryModel::listChanged, this, &ContentView::refreshDetail);
    connect(&model_, &WindowModel::mapFullscreenChanged, this, &ContentView::refreshColumns);
    connect(&model_, &WindowModel::fullscreenRaidIdChanged, this, &ContentView::refreshRaidMap);
    connect(&navigation, &AppNavigationModel::selectedStageIdChanged, this, &ContentView::refreshToolbar);
    connect(&navigation, &AppNavigationModel::showStageInspectorChanged, this, &ContentView::refreshToolbar);
    connect(&navigation, &AppNavigationModel::editingSmartFilterChanged, this, &ContentView::followEditingFilter);
    connect(&listVM_.snapshot(), &LibrarySnapshot::smartFiltersChanged, this, &ContentView::applySidebarFilters);
    connect(&listVM_.snapshot(), &LibrarySnapshot::allActivitiesChanged, this, &ContentView::refreshDetail);
    connect(&model_, &WindowModel::mapFullscreenChanged, this, &ContentView::refreshToolbar);
    connect(&model_, &WindowModel::fullscreenRaidIdChanged, this, &ContentView::refreshToolbar);
    connect(&model_.mapExport(), &JobProgress::changed, this, &ContentView::refreshToolbar);
    connect(&webExportProgress(), &JobProgress::changed, this, &ContentView::refreshToolbar);
    connect(&listVM_.imports(), &LibraryImports::pendingImportsChanged, this, &ContentView::followPendingImports);
    connect(&listVM_.imports(), &LibraryImports::importErrorChanged, this, &ContentView::followImportError);
    connect(&listVM_.imports(), &LibraryImports::stravaArchiveImported, this, &ContentView::showStravaArchiveSummary);
    connect(&listVM_.imports(), &LibraryImports::copyMade, this, [this](Uuid id) {
        // The window that asked is the one in front.
        if (!registry_ || !registry_->keyWindow() || registry_->keyWindow() == &window_)
            openActivity(id);
    });
    // QCoro runs the task from the call on, and dropping the returned handle doesn't cancel it.
    connect(&window, &GatedWindow::normalContentShown, this, [this] { onDisplay(); });
    connect(&window, &MainWindow::becameActive, this, [this] { listVM_.imports().scanWatchedFolder(); });
    // The one action counter the main window watches itself.
    new MergeCommand(window, model_, services_, [this] { return mapTiles_; }, this);

    // The signals above report later changes only; these calls take in what the models already
    // hold.
    applySidebarFilters();
    refreshToolbar();
    refreshDetail();
    refreshColumns();
    refreshRaidMap();
    followPendingImports();
    followImportError();
}

// Reloads the library when the window shows its normal content, then reconciles courses, applies
// the filters anew and scans the watched folder. The view may be destroyed during a wait, so self
// is tested before a member is used again; the last wait needs no test as nothing follows it.
QCoro::Task<> ContentView::onDisplay()
{
    QPointer<ContentView> self(this);
    LibraryModel* listVM = &listVM_;
    co_await listVM->snapshot().reload();
    if (!self)
        co_return;
    co_await listVM->snapshot().reconcileCoursesIfNeeded();
    if (!self)
        co_return;
    applySidebarFilters();
    co_await listVM->imports().scanWatchedFolder();
}

// Writes every choice at each call, so nothing of the former destination lingers: going from a
// year to a smart filter clears the year. A smart filter whose id is no longer in the snapshot
// gives no filter at all. It also runs when the smart filters change, which brings an edited
// filter into the list.
void ContentView::applySidebarFilters()
{
    const SidebarDestination& d = model_.navigation().sidebarSelection();
    std::optional<SmartFilter> filter;
    if (d.kind == SidebarDestination::Kind::smartFilter)
        for (const SmartFilter& f : listVM_.snapshot().smartFilters())
            if (f.id == d.filterId) {
                filter = f;
                break;
            }
    listVM_.choices().setActiveSmartFilter(filter);
    listVM_.choices().setActiveType(model_.navigation().selectedActivityType());
    const bool hasYear = d.kind == SidebarDestination::Kind::year || d.kind == SidebarDestination::Kind::yearType;
    listVM_.choices().setActiveYear(hasYear ? d.year : std::nullopt);
    listVM_.choices().setScope(d.isCourses() ? LibraryScope::courses : LibraryScope::activities);
    listColumn_->setCurrentIndex(d.isRaids() ? 1 : 0);
}

// Decides between the two kinds of detail. Modes other than activities drop the item's screen and
// show their own; in the activities mode the kept mode screens stay in the stack for the next
// visit. The raid map is fed first, since it shows independently of the mode.
void ContentView::refreshDetail()
{
    if (raidMap_)
        raidMap_->setActivities(raidStages());
    const VisualizationMode mode = model_.navigation().visualizationMode();
    dropModeScreensBut(mode);
    if (mode != VisualizationMode::activities) {
        // Coming back to the activities mode builds the item's screen anew.
        dropItemScreen();
        refreshModeScreen(mode);
        return;
    }
    refreshItemScreen();
}

void ContentView::refreshItemScreen()
{
    // The first rule that applies: a selected route, the raid selected in the raids list, a selected activity.
    const ActivitySummary* selected = firstSelected();
    const std::optional<Uuid>& raid = model_.navigation().selectedRaidInListId();
    const auto& raids = listVM_.snapshot().raids();
    // The id of a raid no longer in the snapshot is passed over, so with an activity also selected
    // the activity shows. With both a known raid and one of its stages selected, the raid shows.
    std::optional<std::pair<ItemKind, Uuid>> item;
    if (selected && selected->isCourse)
        item.emplace(ItemKind::route, selected->id);
    else if (raid && std::any_of(raids.begin(), raids.end(), [&raid](const Raid& r) { return r.id == *raid; }))
        item.emplace(ItemKind::raid, *raid);
    else if (selected)
        item.emplace(ItemKind::activity, selected->id);
    if (QWidget* screen = item ? screenFor(item->first, item->second) : nullptr) {
        detail_->setCurrentWidget(screen);
        return;
    }
    dropItemScreen();
    // Without a screen for it, the empty state shows while nothing known is selected, and the
    // column stays empty otherwise. It names what the list beside it holds.
    if (auto* empty = static_cast<ContentUnavailableView*>(detail_->widget(0))) {
        const bool listsRaids = model_.navigation().sidebarSelection().isRaids();
        empty->titleLabel().setText(listsRaids ? QStringLiteral("Aucun raid sélectionné")
                                               : QStringLiteral("Aucune activité sélectionnée"));
        empty->setDescription(listsRaids ? QStringLiteral("Choisissez un raid dans la liste.")
                                         : QStringLiteral("Choisissez une activité dans la liste."));
    }
    detail_->setCurrentIndex(firstSelected() ? 1 : 0);
}

// Returns the screen for an item, or null when no factory can make one. It reuses the present one
// when it can: the same id returns it untouched, and another id of the same kind goes to showItem
// if the screen has one. Moving from one activity to another may thus keep the widget, while
// moving from an activity to a raid builds a new one.
QWidget* ContentView::screenFor(ItemKind kind, const Uuid& id)
{
    if (screen_ && screen_->widget && screen_->kind == kind) {
        if (screen_->id == id)
            return screen_->widget;
        if (screen_->showItem) {
            // The id is stored first, so a refresh that showItem may cause finds the item already
            // current and doesn't hand it over again.
            screen_->id = id;
            screen_->showItem(id);
            return screen_->widget;
        }
    }
    dropItemScreen();
    if (!registry_ || !registry_->hasScreenFactory(kind))
        return nullptr;
    AppNavigationModel& navigation = model_.navigation();
    const ScreenContext context{kind, ScreenPlace::mainWindow, id, std::nullopt, services_, *registry_, model_,
                                navigation, window_, detail_};
    ItemScreen made = registry_->makeScreen(context);
    if (!made.widget)
        return nullptr;
    detail_->addWidget(made.widget);
    screen_ = ShownScreen{kind, id, made.widget, std::move(made.showItem)};
    return made.widget;
}

// The widget leaves the stack at once but is deleted from the event loop, since this can run
// inside a signal the screen itself sent.
void ContentView::dropItemScreen()
{
    if (!screen_)
        return;
    if (QWidget* widget = screen_->widget) {
        detail_->removeWidget(widget);
        widget->deleteLater();
    }
    screen_.reset();
}

QWidget* ContentView::itemScreen() const { return screen_ ? screen_->widget.data() : nullptr; }

// Looks up the first id of the selection in the snapshot; null when nothing is selected or that id
// isn't there, even if later ids are. The pointer leads into the snapshot's list, so use it at
// once and don't keep it across a reload or a wait.
const ActivitySummary* ContentView::firstSelected() const
{
    const auto& selection = model_.navigation().listSelection();
    if (selection.empty())
        return nullptr;
    for (const ActivitySummary& s : listVM_.snapshot().allActivities())
        if (s.id == *selection.begin())
            return &s;
    return nullptr;
}

void ContentView::buildToolbar()
{
    QToolBar* bar = window_.mainToolBar();
    auto* picker = new QWidget(bar);
    picker->setObjectName(QStringLiteral("modePicker"));
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    modes_ = new QButtonGroup(picker);
    modes_->setExclusive(true);
    struct Mode {
        VisualizationMode mode;
        const char* title;
        const char* symbol;
        const char* name;
    };
    for (const Mode& m : {Mode{VisualizationMode::activities, "Activités", "list.bullet", "modeActivities"},
                          Mode{VisualizationMode::statistics, "Statistiques", "chart.bar.xaxis", "modeStatistics"},
                          Mode{VisualizationMode::mapOverview, "Vue d'ensemble", "map", "modeMapOverview"}}) {
        auto* button = new QToolButton(picker);
        button->setObjectName(QString::fromLatin1(m.name));
        button->setText(QString::fromUtf8(m.title));
        button->setIcon(Icons::named(m.symbol));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        // The button's id is the mode's number: idClicked casts it back and refreshToolbar finds
        // the button by it. setChecked there doesn't emit idClicked, so showing the mode can't set
        // it again.
        modes_->addButton(button, static_cast<int>(m.mode));
        pickerLayout->addWidget(button);
    }
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.navigation().setVisualizationMode(static_cast<VisualizationMode>(id));
    });
    auto* left = new QWidget(bar);
    // Two equal expanding spacers push the picker toward the middle, or the exit button that takes
    // its place in full screen.
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* right = new QWidget(bar);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(columns_->makeToggle(bar));
    bar->addWidget(left);
    // The toolbar shows and hides an added widget through the action it returns, so refreshToolbar
    // works on these actions.
    pickerAction_ = bar->addWidget(picker);
    exitFullscreen_ = new QToolButton(bar);
    exitFullscreen_->setObjectName(QStringLiteral("exitFullscreen"));
    exitFullscreen_->setIcon(Icons::named("arrow.down.right.and.arrow.up.left"));
    exitFullscreen_->setToolTip(QStringLiteral("Quitter le plein écran (Échap)"));
    // Escape reaches the button only while it is visible, so outside full screen the key stays
    // free for other widgets.
    exitFullscreen_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(exitFullscreen_, &QToolButton::clicked, this, [this] {
        model_.setMapFullscreen(false);
        model_.setFullscreenRaidId(std::nullopt);
    });
    exitAction_ = bar->addWidget(exitFullscreen_);
    bar->addWidget(right);
    stagePanel_ = new QToolButton(bar);
    stagePanel_->setObjectName(QStringLiteral("stagePanel"));
    stagePanel_->setIcon(Icons::named("sidebar.right"));
    connect(stagePanel_, &QToolButton::clicked, this, [this] {
        model_.navigation().setShowStageInspector(!model_.navigation().showStageInspector());
    });
    stageAction_ = bar->addWidget(stagePanel_);
    mapProgress_ = new ExportProgressLabel(QStringLiteral("Export de la carte"), bar);
    mapProgress_->setObjectName(QStringLiteral("mapExportProgress"));
    mapProgressAction_ = bar->addWidget(mapProgress_);
    webProgress_ = new ExportProgressLabel(QStringLiteral("Publication web"), bar);
    webProgress_->setObjectName(QStringLiteral("webExportProgress"));
    webProgressAction_ = bar->addWidget(webProgress_);
}

void ContentView::refreshToolbar()
{
    // Either the full-screen map or the raid map trades the picker for the exit button; only the
    // former disables the list's search below.
    const bool fullscreen = model_.mapFullscreen() || model_.fullscreenRaidId().has_value();
    const auto setShown = [](QAction* action, bool shown) { action->setVisible(shown); };
    setShown(pickerAction_, !fullscreen);
    if (QAbstractButton* b = modes_->button(static_cast<int>(model_.navigation().visualizationMode())))
        b->setChecked(true);
    setShown(exitAction_, fullscreen);
    const ActivitySummary* selected = firstSelected();
    const bool routeSelected = selected && selected->isCourse;
    setShown(stageAction_, !fullscreen && routeSelected && model_.navigation().selectedStageId().has_value());
    stagePanel_->setToolTip(model_.navigation().showStageInspector() ? QStringLiteral("Masquer le panneau")
                                                                     : QStringLiteral("Afficher le panneau"));
    const JobProgress& map = model_.mapExport();
    setShown(mapProgressAction_, map.running());
    mapProgress_->setProgress(map.fraction(), map.summary());
    const JobProgress& web = webExportProgress();
    setShown(webProgressAction_, web.running());
    webProgress_->setProgress(web.fraction(), web.summary());
    list_->setSearchDisabled(model_.mapFullscreen());
}

// The editor follows the model: cancelling and a successful save clear editingSmartFilter, and the
// call this brings drops the editor. While one is open a changed value is ignored, so the user's
// draft is not replaced.
void ContentView::followEditingFilter()
{
    const auto& editing = model_.navigation().editingSmartFilter();
    if (!editing) {
        if (editor_)
            editor_->deleteLater();
        editor_ = nullptr;
        return;
    }
    if (editor_)
        return;
    editor_ = new SmartFilterEditor(listVM_, *editing, &window_);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor_, &SmartFilterEditor::cancelRequested, this,
            [this] { model_.navigation().setEditingSmartFilter(std::nullopt); });
    connect(editor_, &SmartFilterEditor::saveRequested, this,
            [this](const SmartFilter& draft) { saveEditedFilter(draft); });
    editor_->open();
}

// The filter is taken by value so that it lives in the coroutine across the wait; a reference to
// the signal's argument could be gone by then. On success the editing state is cleared, which
// drops the editor, and the sidebar moves to the saved filter.
QCoro::Task<> ContentView::saveEditedFilter(SmartFilter filter)
{
    QPointer<ContentView> self(this);
    auto saving = listVM_.groups().saveSmartFilter(filter);
    const bool saved = co_await saving;
    if (!self)
        co_return;
    if (!saved) {
        // The editor stays open with the failure, so the filter is not lost.
        if (editor_)
            editor_->setFailure(listVM_.error());
        co_return;
    }
    model_.navigation().setEditingSmartFilter(std::nullopt);
    model_.navigation().setSidebarSelection(SidebarDestination::smartFilter(filter.id));
}

// One sheet serves the whole pending list: imports that arrive while it is open don't open
// another, and it goes when the list is empty.
void ContentView::followPendingImports()
{
    if (!listVM_.imports().hasPendingImports()) {
        if (importSheet_) {
            // Closed by the list emptying, not by the user: nothing is dropped.
            importSheet_->hide();
            importSheet_->deleteLater();
        }
        importSheet_ = nullptr;
        return;
    }
    if (importSheet_)
        return;
    importSheet_ = new ImportSheetView(services_, &window_);
    WindowPlacement::place(*importSheet_, QSize(640, 480), &window_);
    importSheet_->open();
}

void ContentView::showStravaArchiveSummary(const QString& summary)
{
    // Said once, in the window in front (else the first main window).
    if (registry_) {
        // With a window in front, only that window's view shows the message; with none, the first
        // main window's does. A view without a registry shows it anyway.
        QWidget* key = registry_->keyWindow();
        const auto mains = registry_->mainWindows();
        const bool here = key ? key == &window_ : !mains.empty() && mains.front() == &window_;
        if (!here)
            return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Export Strava importé"), summary,
                                QMessageBox::NoButton, &window_);
    box->setObjectName(QStringLiteral("stravaArchiveSummary"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Keeps at most one box per view. A null string means no error and drops the box; a new error
// while it is up replaces its text. Closing the box tells the model through dismissImportError,
// and the box is deleted later because the drop can happen inside its own finished signal.
void ContentView::followImportError()
{
    const QString error = listVM_.imports().importError();
    if (error.isNull()) {
        if (alert_)
            alert_->deleteLater();
        alert_ = nullptr;
        return;
    }
    if (alert_) {
        alert_->setText(error);
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Erreur"), error, QMessageBox::NoButton, &window_);
    alert_->setObjectName(QStringLiteral("errorAlert"));
    alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("errorAlertOk"));
    alert_->setTextFormat(Qt::PlainText);
    connect(alert_, &QMessageBox::finished, this, [this] { listVM_.imports().dismissImportError(); });
    // Said beside the window, never over it: a state that lasts (a share
    // away, a full disk) must leave Réglages and the rest within reach. Over
    // a sheet that holds the window (an import's review), the box takes its
    // turn as a sheet would, or no click could reach it.
    if (QApplication::activeModalWidget()) {
        alert_->setWindowModality(Qt::WindowModal);
        alert_->open();
        return;
    }
    alert_->setWindowModality(Qt::NonModal);
    alert_->show();
    alert_->raise();
    alert_->activateWindow();
}

// Null until the map mode has a screen, or when that screen is of another type; qobject_cast
// passes a null through.
MapOverviewView* ContentView::overviewMap() const
{
    auto* maps = qobject_cast<MapModeScreen*>(modeScreen(VisualizationMode::mapOverview));
    return maps ? maps->overviewMap() : nullptr;
}

StatisticsView* ContentView::statisticsView() const
{
    return qobject_cast<StatisticsView*>(modeScreen(VisualizationMode::statistics));
}

StagedRouteOverviewMap* ContentView::routeMap() const
{
    auto* maps = qobject_cast<MapModeScreen*>(modeScreen(VisualizationMode::mapOverview));
    return maps ? maps->routeMap() : nullptr;
}
MapOverviewView* ContentView::raidMap() const { return raidMap_; }

// The activities of the raid selected in the raids list, oldest first; empty when none is
// selected. Stages with the same start keep the snapshot's order, so a refresh doesn't shuffle
// them.
std::vector<ActivitySummary> ContentView::raidStages() const
{
    std::vector<ActivitySummary> stages;
    const std::optional<Uuid>& raid = model_.navigation().selectedRaidInListId();
    if (!raid)
        return stages;
    for (const ActivitySummary& s : listVM_.snapshot().allActivities())
        if (s.raidId == raid)
            stages.push_back(s);
    std::stable_sort(stages.begin(), stages.end(),
                     [](const ActivitySummary& a, const ActivitySummary& b) { return a.startDate < b.startDate; });
    return stages;
}

// Starts from the raid's stages or the filtered list and narrows it to the selection. A selection
// can only remove: with ten listed and two selected, one of which the filter hides, one remains,
// and none if both are hidden.
std::vector<ActivitySummary> ContentView::overviewActivities() const
{
    std::vector<ActivitySummary> current =
        model_.navigation().selectedRaidInListId() ? raidStages() : listVM_.choices().filteredActivities();
    const auto& selection = model_.navigation().listSelection();
    if (selection.empty())
        return current;
    std::erase_if(current, [&](const ActivitySummary& s) { return !selection.contains(s.id); });
    return current;
}

void ContentView::openActivity(const Uuid& id)
{
    // The selection is set before the mode, so the item's screen is built for the right activity
    // when the activities mode comes in.
    model_.navigation().setListSelection({id});
    model_.navigation().setVisualizationMode(VisualizationMode::activities);
}

// Hands a mode both the narrowed activities and the full list. selectionActive tells whether a
// selection did the narrowing, which an empty shown alone wouldn't reveal.
ModeInputs ContentView::modeInputs() const
{
    ModeInputs inputs;
    inputs.shown = overviewActivities();
    inputs.listed = model_.navigation().selectedRaidInListId() ? raidStages() : listVM_.choices().filteredActivities();
    inputs.selectionActive = !model_.navigation().listSelection().empty();
    if (const ActivitySummary* selected = firstSelected(); selected && selected->isCourse)
        inputs.route = *selected;
    return inputs;
}

// Makes the mode's screen at its first showing and again if its widget is gone, then reuses it.
// show runs for a kept screen too, so it gets the current inputs, and it runs before the screen is
// made current so that stale content doesn't appear. The blank page stands in when no screen can
// be made.
void ContentView::refreshModeScreen(VisualizationMode mode)
{
    auto shown = modeScreens_.find(mode);
    if (shown == modeScreens_.end() || !shown->second.widget) {
        if (shown != modeScreens_.end())
            modeScreens_.erase(shown);
        // Without a factory for the mode, an empty column.
        if (!registry_ || !registry_->hasModeScreenFactory(mode)) {
            detail_->setCurrentIndex(1);
            return;
        }
        const ModeScreenContext context{mode,    services_, model_, model_.navigation(), window_, detail_,
                                        [this](const Uuid& id) { openActivity(id); }};
        ModeScreen made = registry_->makeModeScreen(context);
        if (!made.widget) {
            detail_->setCurrentIndex(1);
            return;
        }
        if (auto* maps = qobject_cast<MapModeScreen*>(made.widget); maps && mapTiles_)
            maps->setTileSource(*mapTiles_);
        detail_->addWidget(made.widget);
        shown = modeScreens_.emplace(mode, ShownMode{made.widget, std::move(made.show), made.freshAtEachEntry}).first;
    }
    if (shown->second.show)
        shown->second.show(modeInputs());
    detail_->setCurrentWidget(shown->second.widget);
}

void ContentView::dropModeScreensBut(VisualizationMode mode)
{
    // A screen that starts over at each entry into its mode goes when the mode is left.
    std::erase_if(modeScreens_, [this, mode](auto& entry) {
        auto& [shownMode, shown] = entry;
        // Other screens stay in the stack with their state, ready for the mode's next visit.
        if (shownMode == mode || !shown.freshAtEachEntry)
            return false;
        if (QWidget* widget = shown.widget) {
            detail_->removeWidget(widget);
            widget->deleteLater();
        }
        return true;
    });
}

QWidget* ContentView::modeScreen(VisualizationMode mode) const
{
    const auto shown = modeScreens_.find(mode);
    return shown == modeScreens_.end() ? nullptr : shown->second.widget.data();
}

void ContentView::refreshColumns()
{
    // A full-screen map keeps only the detail column; leaving it brings back the columns as they were.
    columns_->setDetailOnly(model_.mapFullscreen());
}

// Shows or drops the raid map. fullscreenRaidId decides only whether it shows; its stages come
// from the raid selected in the raids list. The map sits in the same layout as the splitter, so
// hiding the splitter gives it the whole space, and the columns keep their own hidden or shown
// state meanwhile.
void ContentView::refreshRaidMap()
{
    const bool shown = model_.fullscreenRaidId().has_value();
    if (!shown) {
        if (raidMap_)
            raidMap_->deleteLater();
        raidMap_ = nullptr;
        split_->show();
        return;
    }
    if (!raidMap_) {
        // The window's model hands the map what reads the stages' tracks; the content never reads the store.
        auto map = std::make_unique<MapOverviewModel>(model_.trackReader(), model_, listVM_.defaults(), true);
        raidMap_ = new MapOverviewView(std::move(map), raidStages(),
                                       [this](Uuid id) {
                                           // The activity is opened first, so the columns come
                                           // back with it already selected. Clearing the id can
                                           // run refreshRaidMap inside this callback, which is why
                                           // the map is dropped with deleteLater there.
                                           openActivity(id);
                                           model_.setFullscreenRaidId(std::nullopt);
                                       },
                                       this);
        raidMap_->setObjectName(QStringLiteral("raidMap"));
        if (mapTiles_)
            raidMap_->setTileSource(*mapTiles_);
        layout()->addWidget(raidMap_);
    } else {
        raidMap_->setActivities(raidStages());
    }
    // The overlay covers the whole window; the columns under it are off screen.
    split_->hide();
    raidMap_->show();
}

} // namespace corvel
