/*
 * Builds the inputs of a track map from a route, its stages and its connectors, and lays a layer
 * menu over that map. The overview widget feeds it from a model: each `changed` signal runs
 * `refresh`, which shows the waiting page or applies a new set of inputs. A layer chosen in the
 * menu travels the other way, to the model, and comes back to the map through that same signal.
 */
#include "Corvel/Map/StageColoredMap.h"

#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Map/StageTracks.h"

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
    // A route without points adds no track, but its connectors are still drawn.
    if (!in.coords.empty())
        out.tracks.push_back(StageTracks::stageTrack(in.activityId, in.activityType, in.coords, in.stages, in.partStarts,
                                                             in.lines));
    for (TrackLine& c : StageTracks::connectorTracks(in.activityType, in.connectors))
        out.tracks.push_back(std::move(c));
    out.layer = in.layer;
    out.proxy = in.proxy;
    out.pin = in.pin;
    out.slopeOverlayOpacity = 0;
    // The symbol is set only along with a click action; one given without the action is ignored.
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

// The menu floats over the map, so both are placed by hand instead of by a layout. Its size must
// be settled before the move, since x depends on it: 600 wide with a menu of 120 gives x = 472.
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

// ---- The overview of one staged route

StagedRouteOverviewMap::StagedRouteOverviewMap(std::unique_ptr<StagedRouteMapModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), stack_(new QStackedWidget(this)), progress_(new QProgressBar(stack_)),
      map_(new StageColoredMap(stack_))
{
    setObjectName(QStringLiteral("stagedRouteOverviewMap"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    auto* waiting = new QWidget(stack_);
    auto* waitingLayout = new QVBoxLayout(waiting);
    // An empty range makes Qt show a busy indicator, as no progress figure is known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    waitingLayout->addStretch(1);
    waitingLayout->addWidget(progress_, 0, Qt::AlignHCenter);
    waitingLayout->addStretch(1);
    // The order of these two calls fixes the page numbers `refresh` uses: 0 for waiting, 1 for the
    // map.
    stack_->addWidget(waiting);
    stack_->addWidget(map_);
    // `setLayer` stores the choice and emits `changed`, and the refresh that follows gives the map
    // its new layer.
    connect(map_, &StageColoredMap::layerChosen, model_.get(), &StagedRouteMapModel::setLayer);
    connect(model_.get(), &StagedRouteMapModel::changed, this, &StagedRouteOverviewMap::refresh);
    // The model started loading in its constructor, before this connection existed, so its present
    // state must be read once here.
    refresh();
}

StagedRouteOverviewMap::~StagedRouteOverviewMap() = default;

void StagedRouteOverviewMap::refresh()
{
    const StagedRouteMapModel& m = *model_;
    stack_->setCurrentIndex(m.isLoading() ? 0 : 1);
    if (m.isLoading())
        return;
    // Built afresh each time. Pin, waypoints, connectors and callbacks keep their empty defaults,
    // so this map offers no editing.
    StageColoredMap::Inputs in;
    in.activityId = m.activity().id;
    in.activityType = m.activity().activityType;
    in.coords = m.coords();
    in.partStarts = m.partStarts();
    in.lines = m.lines();
    in.stages = m.stages();
    in.showsLayerPicker = true;
    in.layer = m.layer();
    map_->apply(std::move(in));
}

} // namespace corvel
