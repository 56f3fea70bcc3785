/*
 * Builds the route screen over one RouteDetailModel: a toolbar, a loading page and a scrolling
 * column of sections, with a stage editor beside the column or sliding over it. The constructor
 * makes the model first, then the widgets that read it, and draws the starting state last; the
 * load begins at the first show. After that, the signals of the model, its section models and the
 * navigation lead to refresh, refreshCalendar and refreshInspector, which redraw from the current
 * state instead of carrying values along. The destructor has the model commit what is still
 * pending.
 */
#include "Corvel/Route/RouteDetailView.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Map/SlideOverInspector.h"
#include "Corvel/Route/RouteAlerts.h"
#include "Corvel/Route/RouteHeaderView.h"
#include "Corvel/Route/RouteInfoNotesViews.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Route/RouteCalendarModel.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteMapModel.h"
#include "Corvel/Route/RouteMapSection.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Route/RouteOutlineView.h"
#include "Corvel/Route/RouteProfileSections.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/RouteWebPageSheet.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Route/StageInfo.h"
#include "Corvel/Route/WaypointListModel.h"
#include "Corvel/Route/WaypointListView.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/UndoKeys.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "CorvelCore/Track/TrackCoordinates.h"

namespace corvel {

namespace {

// A hidden, zero-height slot that keeps a section's position in the column before the section
// exists. The fixed height sets both the minimum and the maximum to 0, so both must be lifted
// before a section can show in it.
QWidget* place(const QString& name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(0);
    w->hide();
    return w;
}

// Lifts the slot's zero height and puts the section in it, but leaves the slot hidden: the caller
// decides when it shows. Call it once per slot, since a widget takes only one layout.
void fillPlace(QWidget* place, QWidget* section)
{
    place->setMinimumHeight(0);
    place->setMaximumHeight(QWIDGETSIZE_MAX);
    auto* layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);
}

} // namespace

RouteDetailView::RouteDetailView(RouteDetailModel::Inputs inputs, QWidget* parent, RouteMapOptions mapOptions)
    : QWidget(parent), hub_(inputs.hub), model_(new RouteDetailModel(inputs, this)), pages_(new QStackedWidget(this)),
      scroll_(new QScrollArea), column_(nullptr)
{
    setObjectName(QStringLiteral("parcoursDetail"));
    // The window's Edit menu undoes the route's edits while this screen shows.
    if (WindowModel* window = model_->window())
        activateWhileShown(*this, window->undoGroup(), model_->routeModel().undoStack());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: the calendar, then the web page.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    bar->addStretch(1);
    calendarButton_ = new QToolButton(this);
    calendarButton_->setObjectName(QStringLiteral("calendarButton"));
    calendarButton_->setAccessibleName(QStringLiteral("Calendrier"));
    calendarButton_->setAutoRaise(true);
    calendarButton_->setIconSize(QSize(20, 20));
    // The model is the connection's context, so the lambda is disconnected when the model goes and
    // cannot run on a destroyed one.
    connect(calendarButton_, &QToolButton::clicked, model_, [this] { model_->calendarModel().toggleCalendarEvents(); });
    bar->addWidget(calendarButton_);
    webButton_ = new QToolButton(this);
    webButton_->setObjectName(QStringLiteral("webButton"));
    webButton_->setAccessibleName(QStringLiteral("Page web du parcours"));
    webButton_->setIcon(Icons::named("globe"));
    webButton_->setIconSize(QSize(20, 20));
    webButton_->setAutoRaise(true);
    webButton_->setToolTip(QStringLiteral("Page web du parcours (aperçu / publication)"));
    webButton_->setEnabled(false);
    bar->addWidget(webButton_);
    RouteWebPage& webPage = attachRouteWebPage(*webButton_, *this, *model_);
    // A route window's stage panel closes and opens again without letting the stage go.
    stagePanelButton_ = new QToolButton(this);
    stagePanelButton_->setObjectName(QStringLiteral("stagePanelButton"));
    stagePanelButton_->setIcon(Icons::named("sidebar.right"));
    stagePanelButton_->setIconSize(QSize(20, 20));
    stagePanelButton_->setAutoRaise(true);
    stagePanelButton_->hide();
    connect(stagePanelButton_, &QToolButton::clicked, model_, [this] {
        AppNavigationModel& navigation = model_->navigation();
        navigation.setShowStageInspector(!navigation.showStageInspector());
    });
    bar->addWidget(stagePanelButton_);
    layout->addLayout(bar);
    layout->addWidget(pages_, 1);

    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // An empty range makes the bar a busy indicator, with no percentage to report.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Chargement…"), loading);
    loadingText->setObjectName(QStringLiteral("loadingLabel"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    // The loading page goes in first and so has index 0; the column's splitter or host follows as
    // index 1. refresh selects the pages by these numbers.
    pages_->addWidget(loading);

    // The sections column.
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    // A section that appears (the profile, once the route has a leg) grows the
    // column at once: left to the scroll area's later pass, the sections would
    // overlap for a moment, and a click then would land on the wrong one.
    column_->setSizeConstraint(QLayout::SetMinimumSize);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(18);
    cover_ = new RouteCoverView(*model_, content);
    column_->addWidget(cover_);
    header_ = new RouteHeaderView(*model_, content);
    column_->addWidget(header_);
    info_ = new RouteInfoSection(*model_, content);
    column_->addWidget(info_);
    // Below the cards, while the route is published.
    info_->section().body().addWidget(new RouteWebPublicationCard(webPage, *model_, info_));
    mapPlace_ = place(QStringLiteral("mapPlace"), content);
    column_->addWidget(mapPlace_);
    // The map section fills its place.
    mapSection_ = new RouteMapSection(*model_, std::move(mapOptions), mapPlace_);
    auto* mapPlaceLayout = new QVBoxLayout(mapPlace_);
    mapPlaceLayout->setContentsMargins(0, 0, 0, 0);
    mapPlaceLayout->addWidget(mapSection_);
    // The map's slot is opened and shown at once, even for a route without points; only the
    // profile's slot depends on them.
    mapPlace_->setMinimumHeight(0);
    mapPlace_->setMaximumHeight(QWIDGETSIZE_MAX);
    mapPlace_->show();
    profilePlace_ = place(QStringLiteral("profilePlace"), content);
    column_->addWidget(profilePlace_);
    itineraryPlace_ = place(QStringLiteral("itineraryPlace"), content);
    column_->addWidget(itineraryPlace_);
    notes_ = new RouteNotesSection(*model_, content);
    column_->addWidget(notes_);
    column_->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the column keeps its width when a section appears or grows, so
    // the sections are not laid out again for a narrower view.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setMinimumWidth(360);

    // The stage inspector's place: the stage editor goes there once it exists.
    inspectorContent_ = new QWidget;
    inspectorContent_->setObjectName(QStringLiteral("stageInspector"));
    // The layout is owned by the widget it is given; refreshInspector reaches it again through
    // layout() to add the editor.
    new QVBoxLayout(inspectorContent_);
    // A standalone window puts the panel beside the column in a splitter, any other slides it over
    // the column. The methods below tell the two cases apart by split_, so each branch must set
    // its own member before the first refreshInspector.
    if (model_->isStandaloneWindow()) {
        split_ = new QSplitter(Qt::Horizontal, pages_);
        split_->addWidget(scroll_);
        split_->addWidget(inspectorContent_);
        // The divider cannot be dragged until a side vanishes; the panel disappears only through
        // hide() in refreshInspector.
        split_->setChildrenCollapsible(false);
        inspectorContent_->setMinimumWidth(340);
        pages_->addWidget(split_);
    } else {
        auto* host = new QWidget(pages_);
        auto* hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        scroll_->setParent(host);
        hostLayout->addWidget(scroll_);
        pages_->addWidget(host);
        // This callback clears the selection, after which refreshInspector deletes the editor. The
        // toolbar's panel button only flips the navigation's flag, which keeps the stage selected.
        slideOver_ = new SlideOverInspector(host, inspectorContent_,
                                            [this] { model_->navigation().setSelectedStageId(std::nullopt); });
        slideOver_->setInspectorWidth(model_->layoutModel().inspectorWidth());
        connect(slideOver_, &SlideOverInspector::widthChanged, &model_->layoutModel(), &RouteLayoutModel::setInspectorWidth);
    }
    alerts_ = new RouteAlerts(*model_, *this);

    // The Profil and itinerary sections fill their places.
    plotModel_ = new RouteElevationPlotModel(*model_, this);
    stageInfo_ = new StageInfoModel(*model_, this);
    profileSection_ = new RouteProfileSection(*model_, *stageInfo_, *plotModel_);
    fillPlace(profilePlace_, profileSection_);
    itinerarySection_ = new RouteItinerarySection(*model_, *stageInfo_, *alerts_);
    fillPlace(itineraryPlace_, itinerarySection_);
    itineraryPlace_->show();
    // The itinerary's two lists take their stage summaries from the stage information.
    outline_ = new RouteOutlineModel(*model_, this);
    outline_->setOffTrackText([info = stageInfo_](const Stage& s) { return info->offTrackText(s); });
    itinerarySection_->setOutline(new RouteOutlineView(*outline_));
    waypointRows_ = new WaypointListModel(*model_, this);
    // The rows are built anew at each call, so the list gets the stage information of that moment,
    // keyed by the stop's id.
    waypointRows_->setStageInfoSource([info = stageInfo_] {
        std::map<Uuid, WaypointStageInfo> rows;
        for (auto& [stop, s] : info->stageInfoByStop())
            rows.emplace(stop, WaypointStageInfo{s.stats, s.date, s.stageId, s.offTrack});
        return rows;
    });
    itinerarySection_->setWaypointList(new WaypointListSection(*waypointRows_));
    // The map shares the screen's one focus with the plot, which takes it itself: a hover on
    // either shows on the other.
    const auto shareFocus = [this, shown = std::make_shared<std::pair<const Track*, std::size_t>>()] {
        const Track& points = model_->points();
        if (*shown == std::pair{&points, points.size()})
            return;
        *shown = {&points, points.size()};
        mapSection_->trackMap()->setTrackFocus(&model_->session().focus(), coordinatesOf(points));
    };
    shareFocus();
    connect(model_, &RouteDetailModel::routeDataChanged, this, shareFocus);
    // A waypoint highlighted in a list is drawn selected on the map.
    connect(model_, &RouteDetailModel::highlightedWaypointIdChanged, this,
            [this] { mapSection_->mapModel().setHighlightedWaypointId(model_->highlightedWaypointId()); });
    // Every section keeps its natural height: a column taller than the view
    // scrolls rather than squeezing the sections into one another.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget())
            w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);

    // Two signals lead to refresh because it shows two things: the page follows the loading flag,
    // the profile follows the points.
    connect(model_, &RouteDetailModel::isLoadingChanged, this, &RouteDetailView::refresh);
    connect(model_, &RouteDetailModel::routeDataChanged, this, &RouteDetailView::refresh);
    connect(&model_->calendarModel(), &RouteCalendarModel::calendarChanged, this, &RouteDetailView::refreshCalendar);
    // The inspector's stage editor reloads its stage: a junction drag's steps wait for its end.
    connect(&model_->stagesModel(), &RouteStagesModel::stagesSettled, this, &RouteDetailView::refreshInspector);
    connect(&model_->layoutModel(), &RouteLayoutModel::settingsChanged, this, &RouteDetailView::refreshInspector);
    connect(&model_->navigation(), &AppNavigationModel::selectedStageIdChanged, this,
            &RouteDetailView::refreshInspector);
    connect(&model_->navigation(), &AppNavigationModel::showStageInspectorChanged, this,
            &RouteDetailView::refreshInspector);
    // The signals only tell of later changes, so the starting state is drawn by hand, once the
    // widgets these three methods touch exist.
    refresh();
    refreshCalendar();
    refreshInspector();
}

// The model is a child of this widget and is deleted by the base destructor, after this body, so
// it can still be called here.
RouteDetailView::~RouteDetailView()
{
    // Leaving the screen: the edited title, then a pending route edit.
    model_->leave();
}

void RouteDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at every show, but only the first starts the load; the calendar's state is refreshed
    // each time.
    model_->start();
    model_->calendarModel().refreshCalendarState();
}

void RouteDetailView::refresh()
{
    // The loading flag starts true and a load only ever lowers it, so a reload leaves the column
    // in view. A load publishes its data before it lowers the flag, so the profile's visibility is
    // settled before the page turns.
    pages_->setCurrentIndex(model_->isLoading() ? 0 : 1);
    // The Profil section exists only for a route with at least one point.
    profileShown_ = !model_->points().empty();
    profilePlace_->setVisible(profileShown_);
}

// The button's icon and tooltip name what a click would do next: remove the stages once they are
// saved in the calendar, add them otherwise. It is disabled while the calendar is busy.
void RouteDetailView::refreshCalendar()
{
    const bool saved = model_->calendarModel().calendarSaved();
    calendarButton_->setEnabled(!model_->calendarModel().isCalendarBusy());
    calendarButton_->setIcon(Icons::named(saved ? "calendar.badge.minus" : "calendar.badge.plus"));
    calendarButton_->setToolTip(
        saved ? QStringLiteral("Retirer les étapes du calendrier")
              : QStringLiteral("Ajouter les étapes datées au calendrier (une par jour + un événement couvrant tout le "
                               "parcours)"));
}

bool RouteDetailView::isStageInspectorShown() const
{
    // isVisibleTo asks whether the panel would show if the splitter did, so the answer holds even
    // while the window itself is hidden.
    return split_ ? inspectorContent_->isVisibleTo(split_) : slideOver_->isPresented();
}

// Keeps two things apart: whether the editor exists, which follows the selection, and whether its
// panel shows, which also needs the navigation's flag. Hiding the panel therefore keeps the editor
// and its stage.
void RouteDetailView::refreshInspector()
{
    const auto& navigation = model_->navigation();
    const auto& selected = navigation.selectedStageId();
    const bool shown = selected.has_value() && navigation.showStageInspector();
    // The stage editor of the selected stage; another stage of the route loads in place.
    const bool known = selected && std::any_of(model_->stagesModel().stages().begin(), model_->stagesModel().stages().end(),
                                               [&](const Stage& s) { return s.id == *selected; });
    // A selected id that is not among the stages, as before they are loaded, matches none of these
    // branches: an existing editor stays as it is, and a later stagesSettled brings the check
    // back.
    if (known && !stageEditor_) {
        stageEditor_ = new StageEditorView({hub_, model_->route(), *selected, nullptr, model_->sharedSession()},
                                           inspectorContent_);
        // The stage's map takes its tiles where the route's map does.
        if (mapSection_ && mapSection_->tiles())
            stageEditor_->setTileSource(*mapSection_->tiles());
        inspectorContent_->layout()->addWidget(stageEditor_);
    } else if (known) {
        stageEditor_->showStage(*selected);
    } else if (!selected && stageEditor_) {
        // Deleting the editor also takes it out of the panel's layout. The pointer must be cleared
        // with it, as the next selection builds a new editor only when it is null.
        delete stageEditor_;
        stageEditor_ = nullptr;
    }
    // The button stays while a stage is selected, even with the panel hidden, since it is what
    // brings the panel back.
    stagePanelButton_->setVisible(split_ && selected.has_value());
    const QString panelHelp = navigation.showStageInspector() ? QStringLiteral("Masquer la fiche d'étape")
                                                              : QStringLiteral("Afficher la fiche d'étape");
    stagePanelButton_->setToolTip(panelHelp);
    stagePanelButton_->setAccessibleName(panelHelp);
    if (split_) {
        // The sizes are set only when the panel goes from hidden to shown; doing it at each
        // refresh would undo a width the user has just dragged.
        if (shown && !inspectorContent_->isVisibleTo(split_)) {
            inspectorContent_->show();
            // The floor of 700 equals the two minimum widths, 360 for the column and 340 for the
            // panel, and counts while the splitter is still narrow. A width of 640 with a side of
            // 340 gives 360 and 340; a width of 1200 with a stored 400.5 gives 800 and 400.
            const int total = std::max(split_->width(), 700);
            const int side = static_cast<int>(model_->layoutModel().inspectorWidth());
            split_->setSizes({total - side, side});
        } else if (!shown) {
            inspectorContent_->hide();
        }
    } else {
        slideOver_->setInspectorWidth(model_->layoutModel().inspectorWidth());
        // Without an inline inspector the panel is never presented here, though the editor is
        // still made and follows the selection.
        slideOver_->setPresented(shown && model_->showsInlineInspector());
    }
}

} // namespace corvel
