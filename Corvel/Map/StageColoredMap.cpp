#include "Corvel/Map/StageColoredMap.h"

#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Map/StageTracks.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {
constexpr int pickerInset = 8;
}

// ---- The stage-coloured map

StageColoredMap::StageColoredMap(QWidget* parent)
    : QWidget(parent), map_(new TrackMapView({}, {}, this)), picker_(new LayerPicker(this))
{
    setObjectName(QStringLiteral("stageColoredMap"));
    map_->setObjectName(QStringLiteral("stageColoredMapView"));
    picker_->hide();
    connect(picker_, &LayerPicker::layerChosen, this, &StageColoredMap::layerChosen);
}

TrackMapView::Inputs StageColoredMap::mapInputs(const Inputs& in)
{
    TrackMapView::Inputs out;
    if (!in.coords.empty())
        out.tracks.push_back(StageTracks::stageTrack(in.activityId, in.activityType, in.coords, in.stages, in.partStarts));
    for (TrackLine& c : StageTracks::connectorTracks(in.activityType, in.connectors))
        out.tracks.push_back(std::move(c));
    out.layer = in.layer;
    out.proxy = in.proxy;
    out.pin = in.pin;
    out.slopeOverlayOpacity = 0;
    out.onMapClick = in.onMapClick;
    // Without a click action there is no crosshair pointer at all.
    if (in.onMapClick)
        out.crosshairSymbol = in.crosshairSymbol.value_or(QStringLiteral("mappin"));
    out.fitsOnce = true;
    out.fitTrigger = in.fitTrigger;
    out.waypoints = in.waypoints;
    out.onWaypointMoved = in.onWaypointMoved;
    out.onWaypointTapped = in.onWaypointTapped;
    return out;
}

void StageColoredMap::apply(Inputs inputs)
{
    map_->apply(mapInputs(inputs));
    picker_->setLayer(inputs.layer);
    picker_->setVisible(inputs.showsLayerPicker);
    placePicker();
}

void StageColoredMap::placePicker()
{
    map_->setGeometry(rect());
    picker_->adjustSize();
    picker_->move(width() - pickerInset - picker_->width(), pickerInset);
    picker_->raise();
}

void StageColoredMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePicker();
}

// ---- The self-loading overview of one staged route

StagedRouteOverviewMap::StagedRouteOverviewMap(ActivitySummary activity, SqliteActivityRepository& repository,
                                               Settings& defaults, QWidget* parent)
    : QWidget(parent), activity_(std::move(activity)), repository_(repository), defaults_(defaults),
      stack_(new QStackedWidget(this)), progress_(new QProgressBar(stack_)), map_(new StageColoredMap(stack_))
{
    setObjectName(QStringLiteral("stagedRouteOverviewMap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    auto* waiting = new QWidget(stack_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    waitingLayout->addStretch(1);
    waitingLayout->addWidget(progress_, 0, Qt::AlignHCenter);
    waitingLayout->addStretch(1);
    stack_->addWidget(waiting);
    stack_->addWidget(map_);
    connect(map_, &StageColoredMap::layerChosen, this, &StagedRouteOverviewMap::setLayer);
    refresh();
    load();
}

void StagedRouteOverviewMap::setActivity(ActivitySummary activity)
{
    const bool other = activity.id != activity_.id;
    activity_ = std::move(activity);
    if (other)
        load();
    else
        refresh();
}

MapLayer StagedRouteOverviewMap::layer() const { return baseLayer(defaults_.value(PreferenceKeys::mapLayerParcoursMap)); }

void StagedRouteOverviewMap::setLayer(MapLayer layer)
{
    defaults_.set(PreferenceKeys::mapLayerParcoursMap, std::string(rawValue(layer)));
    refresh();
}

QCoro::Task<> StagedRouteOverviewMap::load()
{
    QPointer<StagedRouteOverviewMap> self(this);
    const std::uint64_t generation = ++generation_;
    const auto current = [&] { return self && generation_ == generation; };
    // The shown route's track goes at once: a failed fetch must not leave the
    // previous route on screen under this one's name.
    coords_.clear();
    partStarts_.clear();
    stages_.clear();
    refresh();

    SqliteActivityRepository* repository = &repository_;
    const Uuid id = activity_.id;
    auto fetching = offMainThread([repository, id]() -> TrackPointCodec::PartedTrack {
        const auto blob = repository->fetchTrackData(id);
        if (!blob)
            return {};
        return TrackPointCodec::decodeParted(*blob);
    });
    auto fetched = co_await fetching;
    if (!current())
        co_return;
    Track points;
    if (fetched) {
        points = std::move(fetched.value->points);
        std::vector<Coordinate> coords;
        coords.reserve(points.size());
        for (const TrackPoint& p : points)
            coords.push_back({p.latitude, p.longitude});
        if (!points.empty()) {
            coords_ = std::move(coords);
            partStarts_ = std::move(fetched.value->partStarts);
        }
    }

    auto staging = offMainThread([repository, id, points = std::move(points)] { return repository->loadStages(id, points); });
    auto staged = co_await staging;
    if (!current())
        co_return;
    if (staged) {
        stages_ = std::move(*staged.value);
        std::stable_sort(stages_.begin(), stages_.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });
    }
    isLoading_ = false;
    ++finishedLoads_;
    refresh();
}

void StagedRouteOverviewMap::refresh()
{
    stack_->setCurrentIndex(isLoading_ ? 0 : 1);
    if (isLoading_)
        return;
    StageColoredMap::Inputs in;
    in.activityId = activity_.id;
    in.activityType = activity_.activityType;
    in.coords = coords_;
    in.partStarts = partStarts_;
    in.stages = stages_;
    in.showsLayerPicker = true;
    in.layer = layer();
    map_->apply(std::move(in));
}

} // namespace corvel
