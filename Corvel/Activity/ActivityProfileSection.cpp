/*
 * Builds the elevation and speed profile and hosts it in a collapsible section.
 * makeActivityProfileTab ties a tab to one activity: it sets each value once, then repeats that
 * step on the model's signals, since a signal reports only later changes. The section replaces the
 * tab when the activity's id or type changes, and otherwise refreshes its header, pickers and
 * panel from the model. The connections use the tab as their context, so deleting it ends them.
 */
#include "Corvel/Activity/ActivityProfileSection.h"

#include <QPointer>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityProfileModel.h"
#include "Corvel/Activity/ActivityProfilePickers.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/TrackEdits.h"

namespace corvel {
ElevationProfileTab* makeActivityProfileTab(ActivityDetailModel& model, QWidget* parent)
{
    const ActivitySummary& a = model.activity();
    // The tab shows the screen's one derivation of its track, beside the
    // figures its tiles show: it reads, derives and watches nothing itself.
    ProfileTrackSource source;
    // The id is copied, so the request stays with the tab's activity even after the model shows
    // another one; the services are held by reference and must outlive the tab.
    source.enrichElevation = [&hub = *model.environment().services, id = a.id] {
        return hub.trackEdits().enrichElevation(id);
    };
    auto* tab = new ElevationProfileTab(
        std::make_unique<ProfileTabModel>(a.id, a.activityType, std::move(source)),
        parent);
    tab->setObjectName(QStringLiteral("profileTab"));
    const auto followProfile = [tab, &model] {
        const ActivitySummary& shown = model.activity();
        // Id and type are fixed when the tab is built, so figures for a different pair would land
        // in the wrong tab.
        if (shown.id != tab->model().activityId() || shown.activityType != tab->model().activityType())
            return; // the section makes a tab for the new one
        // Without a derived profile the tab is left as it is; the next signal tries again.
        if (const auto profile = model.trackProfile())
            tab->model().show(*profile, ActivityDetailRules::storedFigures(shown));
    };
    followProfile();
    QObject::connect(&model, &ActivityDetailModel::trackProfileChanged, tab, followProfile);
    QObject::connect(&model, &ActivityDetailModel::activityChanged, tab, followProfile);
    tab->setMetric(model.profileModel().profileMetric());
    tab->setMode(model.profileModel().profileMode());
    QObject::connect(&model.profileModel(), &ActivityProfileModel::profileChanged, tab, [tab, &model] {
        tab->setMetric(model.profileModel().profileMetric());
        tab->setMode(model.profileModel().profileMode());
    });
    // The hover goes to the maps through the screen's one focus, both ways.
    const auto followTrack = [tab, &model] {
        const std::shared_ptr<const LoadedTrack>& track = model.track();
        // A missing track passes an empty geometry in place of the former points.
        tab->setTrackFocus(&model.session().focus(),
                           track ? TrackGeometry(track->points, track->partStarts) : TrackGeometry());
    };
    followTrack();
    QObject::connect(&model, &ActivityDetailModel::trackChanged, tab, followTrack);
    // The highlighted segment is the focus's stretch; a range dragged across the profile makes a segment.
    ActivitySegmentsModel& segments = model.segments();
    // Tested once per tab, which is enough because a change of type makes the section build a new
    // one.
    if (!ActivityDetailRules::isStationary(a.activityType))
        tab->setOnSelectRange([&segments](double from, double to) { segments.createSegmentFromRange(from, to); });
    return tab;
}

ActivityProfileSection::ActivityProfileSection(ActivityDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("profileSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("chart.xyaxis.line"), QStringLiteral("Profil altimétrique"),
                                        std::nullopt, this);
    // The click only flips the model's setting; header and panel follow in refresh, on
    // settingsChanged.
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::profile, !model_.isExpanded(DetailSection::profile)); });
    pickers_ = new ActivityProfilePickers(model_, header_);
    header_->addTrailing(pickers_);
    column->addWidget(header_);
    panel_ = new RoundedPanel(12, this);
    panel_->setFixedHeight(280);
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(8, 8, 8, 8);
    column->addWidget(panel_);
    connect(&model_.profileModel(), &ActivityProfileModel::profileChanged, this, &ActivityProfileSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityProfileSection::refresh);
    connect(&model_, &ActivityDetailModel::activityChanged, this, [this] {
        // A change that keeps id and type leaves the tab in place. tab_ is a QPointer, so a tab
        // destroyed elsewhere reads as null and is made again.
        if (!tab_ || tab_->model().activityId() != model_.activity().id
            || tab_->model().activityType() != model_.activity().activityType)
            rebuildTab();
        refresh();
    });
    rebuildTab();
    refresh();
}

void ActivityProfileSection::rebuildTab()
{
    // On the first call tab_ is null and the delete does nothing; later it takes the old tab out
    // of the panel's layout, so the panel holds one at a time.
    delete tab_;
    tab_ = makeActivityProfileTab(model_, panel_);
    panel_->layout()->addWidget(tab_);
}

void ActivityProfileSection::refresh()
{
    const bool speed = model_.profileModel().profileMetric() == ProfileMetric::speed;
    header_->setTitle(speed ? QStringLiteral("speedometer") : QStringLiteral("chart.xyaxis.line"),
                      speed ? QStringLiteral("Profil de vitesse") : QStringLiteral("Profil altimétrique"));
    const bool expanded = model_.isExpanded(DetailSection::profile);
    header_->setExpanded(expanded);
    // The pickers need their own test for climbing, while the panel depends on the expansion
    // alone.
    pickers_->setVisible(expanded && model_.activity().activityType != ActivityType::climbing);
    panel_->setVisible(expanded);
}

} // namespace corvel
