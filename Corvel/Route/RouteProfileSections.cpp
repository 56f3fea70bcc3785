/*
 * Builds two collapsible sections of the route screen and keeps them in step with its models. User
 * actions such as a header click go to the layout model, not to the widgets. Model signals then
 * lead to `refresh`, which reads the current state afresh and sets visibility, expansion, titles
 * and heights. Each constructor ends with a `refresh`, so a section is right before the first
 * signal arrives.
 */
#include "Corvel/Route/RouteProfileSections.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageInfoViews.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"

namespace corvel {

using Section = RouteLayoutModel::Section;

// `screen_` is set before the handle is made, because the handle's callbacks reach the layout
// model through it. The call is written `corvel::heightHandle` because the member function of that
// name would otherwise hide the free one.
RouteProfileSection::RouteProfileSection(RouteDetailModel& screen, StageInfoModel& stageInfo,
                                         RouteElevationPlotModel& plot, QWidget* parent)
    : QWidget(parent), screen_(screen),
      section_(new RouteSection(QStringLiteral("Profil"), "chart.xyaxis.line", 12, this)),
      dating_(new StageDatingRow(stageInfo, this)), zoomBar_(new RoutePlotZoomBar(plot, this)),
      plot_(new RouteElevationPlot(plot, this)),
      handle_(corvel::heightHandle(
          RouteLayoutModel::profileHeightMin, RouteLayoutModel::profileHeightMax,
          [this] { return screen_.layoutModel().profileHeight(); },
          [this](double h) { screen_.layoutModel().setProfileHeight(h); }, this))
{
    setObjectName(QStringLiteral("profileSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    section_->setObjectName(QStringLiteral("profileSectionBody"));
    section_->body().addWidget(dating_);
    section_->body().addWidget(zoomBar_);
    section_->body().addWidget(plot_);
    section_->body().addWidget(handle_);
    // The click changes the stored state only; the section itself opens or closes when `refresh`
    // reads that state back.
    connect(&section_->header(), &RouteSectionHeader::toggled, &screen_,
            [this] { screen_.layoutModel().toggleSection(Section::profile); });
    connect(&screen_.layoutModel(), &RouteLayoutModel::settingsChanged, this, &RouteProfileSection::refresh);
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, &RouteProfileSection::refresh);
    refresh();
}

void RouteProfileSection::refresh()
{
    // Without a point the section is not shown at all.
    setVisible(!screen_.points().empty());
    section_->setExpanded(screen_.layoutModel().isExpanded(Section::profile));
    // The stored height is a double and the cast drops its fraction, so 180.7 gives a plot 180
    // high. Dragging the handle writes the layout model, and this line is what carries the value
    // to the plot.
    plot_->setFixedHeight(static_cast<int>(screen_.layoutModel().profileHeight()));
}

RouteItinerarySection::RouteItinerarySection(RouteDetailModel& screen, StageInfoModel& stageInfo,
                                             RouteAlerts& alerts, QWidget* parent)
    : QWidget(parent), screen_(screen),
      section_(new RouteSection(QStringLiteral("Itinéraire"), "flag.fill", 12, this)),
      listPlace_(new QWidget(this)), outlinePlace_(new QWidget(this)),
      actions_(new StageActionsBar(stageInfo, alerts, this))
{
    setObjectName(QStringLiteral("itinerarySection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
    section_->setObjectName(QStringLiteral("itinerarySectionBody"));
    listPlace_->setObjectName(QStringLiteral("waypointListPlace"));
    listPlace_->setMaximumWidth(720);
    outlinePlace_->setObjectName(QStringLiteral("outlinePlace"));
    // Both places get their layout here, since `fill` uses it without a check.
    for (QWidget* place : {listPlace_, outlinePlace_}) {
        auto* l = new QVBoxLayout(place);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
    }
    // The list takes the section's width up to its maximum, from the left: an
    // alignment would shrink it to the list's default hint (256 points, its
    // rows squeezed).
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(0, 0, 0, 0);
    listRow->addWidget(listPlace_, 1);
    listRow->addStretch(0);
    section_->body().addLayout(listRow);
    section_->body().addWidget(outlinePlace_);
    section_->body().addWidget(actions_);
    connect(&section_->header(), &RouteSectionHeader::toggled, &screen_,
            [this] { screen_.layoutModel().toggleSection(Section::stages); });
    // These five signals cover what `refresh` reads: the expanded state, the track's points, the
    // route's editable flag, the stages and the waypoints. A new input to `refresh` needs its own
    // signal here, or the section would show an old state.
    connect(&screen_.layoutModel(), &RouteLayoutModel::settingsChanged, this, &RouteItinerarySection::refresh);
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, &RouteItinerarySection::refresh);
    connect(&screen_, &RouteDetailModel::routeChanged, this, &RouteItinerarySection::refresh);
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesChanged, this, &RouteItinerarySection::refresh);
    connect(&screen_.routeModel(), &RouteEditingModel::waypointsChanged, this, &RouteItinerarySection::refresh);
    refresh();
}

// Takes over `content` by making it a child of `place`, and deletes what the place held before. A
// null `content` just empties the place. The caller must pass a different widget from the one
// already there, because the old one is gone before the new one is added.
void RouteItinerarySection::fill(QWidget* place, QWidget* content)
{
    auto* layout = place->layout();
    // `takeAt` hands over the layout item but does not delete its widget, so both are deleted
    // here. Taking index 0 each time empties the layout, as the later items move down.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content) {
        content->setParent(place);
        layout->addWidget(content);
        // Changing the parent hides a widget, so it has to be shown again; it still appears only
        // while its place is visible.
        content->show();
    }
}

void RouteItinerarySection::setWaypointList(QWidget* list)
{
    fill(listPlace_, list);
    refresh();
}

void RouteItinerarySection::setOutline(QWidget* outline)
{
    fill(outlinePlace_, outline);
    refresh();
}

void RouteItinerarySection::refresh()
{
    const bool editable = screen_.route().isEditableRoute;
    // The editable flag is tested first, so the number of stages matters only for a locked route:
    // 0 or 1 stage gives "Itinéraire", 2 or more give "Étapes".
    section_->header().setTitle(editable                      ? QStringLiteral("Le long du parcours")
                                : screen_.stagesModel().stages().size() < 2 ? QStringLiteral("Itinéraire")
                                                              : QStringLiteral("Étapes"));
    section_->setExpanded(screen_.layoutModel().isExpanded(Section::stages));
    listPlace_->setVisible(editable && !screen_.routeModel().waypoints().empty());
    // The list needs an editable route and the outline a locked one, so the two are never shown
    // together. An editable route without waypoints, or a locked one without points, shows
    // neither.
    const bool outline = !editable && !screen_.points().empty();
    outlinePlace_->setVisible(outline);
    actions_->setVisible(outline);
}

} // namespace corvel
