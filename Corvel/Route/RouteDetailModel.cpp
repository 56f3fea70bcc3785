#include "Corvel/Route/RouteDetailModel.h"

#include <QPointer>

#include <QPromise>
#include <QThreadPool>

#include <utility>

#include "Corvel/Route/RouteCalendarModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

/// What the pool reads and derives for one load.
struct RouteDetailModel::LoadedTrack {
    std::shared_ptr<const Track> points;
    std::vector<std::size_t> partStarts;
    RouteMath::Series series;
    std::vector<TrackGeometry::Range> lines = {};
};

RouteDetailModel::RouteDetailModel(Inputs inputs, QObject* parent)
    : QObject(parent),
      hub_(inputs.hub),
      session_(inputs.session ? std::move(inputs.session)
                              : std::make_shared<ItemSession>(
                                    inputs.hub, ItemIdentity{ItemKind::route, inputs.routeId, std::nullopt})),
      routeId_(inputs.routeId),
      listVM_(inputs.listVM),
      navigation_(inputs.navigation),
      window_(inputs.window),
      showsInlineInspector_(inputs.showsInlineInspector),
      isStandaloneWindow_(inputs.isStandaloneWindow),
      routeModel_(RouteEditingModel::create(inputs.hub)),
      writer_(routeStageWriter(inputs.hub.repository(), inputs.routeId)),
      points_(std::make_shared<const Track>()),
      header_(std::make_unique<RouteHeaderModel>(*this)),
      stages_(std::make_unique<RouteStagesModel>(*this)),
      profile_(std::make_unique<RouteProfileModel>(*this)),
      layout_(std::make_unique<RouteLayoutModel>(*this)),
      calendar_(std::make_unique<RouteCalendarModel>(*this, std::move(inputs.calendar))),
      commands_(std::make_unique<RouteCommandsModel>(*this))
{
    route_.id = routeId_;
    followList();
    if (listVM_)
        connect(listVM_, &WindowListModel::listChanged, this, &RouteDetailModel::followList);
    // An edit of the route made here or anywhere else, with or without a list.
    connect(&hub_.itemEdits(), &ItemEdits::edited, this, [this](const Uuid& id, const SummaryPatch& patch, bool) {
        if (id == routeId_)
            adoptRoute(patch(route_));
    });

    // The reload after every change of the library, once the first load has
    // reached the waypoints and while the route editor neither routes nor saves.
    connect(&hub_, &AppServices::libraryRevisionChanged, this, [this] {
        // Without the library's list, the route's figures (a save's new
        // length) are read here, as the list reads its rows.
        if (!listVM_ && started_)
            readRouteSummary();
        if (reloadAllowed())
            loadRoute();
    });
    if (window_) {
        auto* commands = commands_.get();
        connect(window_, &WindowModel::reverseTokenChanged, commands, &RouteCommandsModel::reverseRequested);
        connect(window_, &WindowModel::splitTokenChanged, commands, &RouteCommandsModel::splitRequested);
        connect(window_, &WindowModel::duplicateTokenChanged, commands, &RouteCommandsModel::duplicateRequested);
    }
}

RouteDetailModel::~RouteDetailModel()
{
    *alive_ = false;
}

// ---- The route value

void RouteDetailModel::followList()
{
    if (!listVM_)
        return;
    for (const auto& s : listVM_->allActivities())
        if (s.id == routeId_) {
            adoptRoute(s);
            return;
        }
}

void RouteDetailModel::adoptRoute(const ActivitySummary& route)
{
    if (route_ == route)
        return;
    const ActivitySummary before = route_;
    route_ = route;
    // Once loaded, the drafts follow the stored values when these change.
    if (started_ && before.title != route.title)
        header_->setTitleDraft(QString::fromStdString(route.title));
    if (started_ && before.notes != route.notes)
        header_->setNotesDraft(QString::fromStdString(route.notes.value_or("")));
    emit routeChanged();
}

void RouteDetailModel::setTool(ParcoursTool tool)
{
    if (setIfChanged(tool_, tool))
        emit toolChanged();
}

void RouteDetailModel::setIsLoading(bool value)
{
    if (setIfChanged(isLoading_, value))
        emit isLoadingChanged();
}

// ---- Loading

void RouteDetailModel::start()
{
    if (started_)
        return;
    started_ = true;
    runFirstLoad();
}

QCoro::Task<> RouteDetailModel::runFirstLoad()
{
    auto alive = alive_;
    layout_->readLayer();
    if (!listVM_ || route_.title.empty()) {
        co_await readRouteSummary();
        if (!*alive)
            co_return;
    }
    header_->setTitleDraft(QString::fromStdString(route_.title));
    header_->setNotesDraft(QString::fromStdString(route_.notes.value_or("")));

    co_await header_->loadCover();
    if (!*alive)
        co_return;
    co_await loadRoute();
    if (!*alive)
        co_return;
    co_await header_->loadWebPublication();
}

QCoro::Task<> RouteDetailModel::readRouteSummary()
{
    co_await session_->load(
        this, [repository = &hub_.repository(), id = routeId_] { return repository->fetchSummary(id); },
        [this](std::optional<ActivitySummary> route) {
            if (route)
                adoptRoute(*route);
        });
}

QCoro::Task<std::optional<std::vector<RouteWaypoint>>> RouteDetailModel::readWaypoints()
{
    // None when the store could not be read: the screen then never writes a list.
    std::optional<std::vector<RouteWaypoint>> read;
    co_await session_->load(
        this,
        [repository = &hub_.repository(), id = routeId_]() -> std::optional<std::vector<RouteWaypoint>> {
            try {
                const auto data = repository->fetchRouteWaypointsData(id);
                return data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [&read](std::optional<std::vector<RouteWaypoint>> waypoints) { read = std::move(waypoints); });
    co_return read;
}

bool RouteDetailModel::reloadAllowed() const
{
    return initialToolSet_ && !routeModel_->isRouting() && !routeModel_->isSaving();
}

QCoro::Task<> RouteDetailModel::loadRoute()
{
    auto alive = alive_;
    const auto generation = ++loadGeneration_;
    auto& repository = hub_.repository();
    const Uuid id = routeId_;

    // The session's track (read and decoded once per library revision), its
    // series derived on the pool right after: a 500,000-point route never
    // holds the main thread.
    QCoro::Task<std::shared_ptr<const corvel::LoadedTrack>> reading = session_->track();
    auto trackFuture = session_->trackFuture().then(
        QThreadPool::globalInstance(), [](Outcome<std::shared_ptr<const corvel::LoadedTrack>> read) {
            auto out = std::make_shared<LoadedTrack>();
            const std::shared_ptr<const corvel::LoadedTrack> loaded = read.value ? *read.value : nullptr;
            out->points = loaded ? std::shared_ptr<const Track>(loaded, &loaded->points) : std::make_shared<const Track>();
            if (loaded)
                out->partStarts = loaded->partStarts;
            out->series = RouteMath::series(*out->points, out->partStarts);
            out->lines = TrackGeometry(*out->points, out->partStarts).lines();
            return Outcome<std::shared_ptr<LoadedTrack>>{std::move(out), nullptr};
        });
    co_await reading;
    if (!*alive)
        co_return;
    auto trackOutcome = co_await trackFuture;
    if (!*alive)
        co_return;
    LoadedTrack loadedTrack = trackOutcome.value && *trackOutcome.value
        ? std::move(**trackOutcome.value)
        : LoadedTrack{std::make_shared<const Track>(), {}, {}};
    const std::size_t n = loadedTrack.points->size();

    if (!initialToolSet_) {
        initialToolSet_ = true;
        const auto waypoints = co_await readWaypoints();
        if (!*alive)
            co_return;
        const bool stored = waypoints && !waypoints->empty();
        const bool editable = route_.isEditableRoute;
        if (!stored && editable && n > static_cast<std::size_t>(autoLockPointCount)) {
            // A dense route without waypoints would be re-routed into a worse
            // line: it is locked at its first opening.
            co_await awaitEdit(hub_.itemEdits().setEditableRoute(id, false));
            if (!*alive)
                co_return;
            setTool(ParcoursTool::select);
        } else {
            setTool(editable && n < 2 ? ParcoursTool::route : ParcoursTool::select);
            if (editable) {
                co_await routeModel_->load(id);
                if (!*alive)
                    co_return;
            }
        }
    }

    if (n < 2) {
        // The points of interest are read whatever the point count, so an
        // edit never writes a list without those already stored.
        auto waypoints = co_await readWaypoints();
        if (!*alive)
            co_return;
        // The series always match the track, and no stage outlives it.
        if (generation == loadGeneration_) {
            stages_->adoptWaypoints(std::move(waypoints));
            points_ = loadedTrack.points;
            partStarts_ = std::move(loadedTrack.partStarts);
            lines_ = std::move(loadedTrack.lines);
            series_ = std::move(loadedTrack.series);
            emit routeDataChanged();
            emit stages_->extraWaypointsChanged();
            stages_->setStages({});
        }
        setIsLoading(false);
        emit loaded();
        co_return;
    }

    // The stages are read once the writes asked for so far have landed, so a
    // reload never brings back a list the screen has already replaced.
    auto writesLanded = writer_->whenIdle();
    co_await writesLanded;
    if (!*alive)
        co_return;
    const auto writesAsked = writer_->writesAsked();
    std::vector<Stage> stored;
    // A named task: g++ 12 destroys a lambda written inside a co_await
    // expression twice, and this one holds a share of the track.
    auto readingStages = session_->load(
        this, [&repository, id, points = loadedTrack.points] { return repository.loadStages(id, *points); },
        [&stored](std::vector<Stage> read) { stored = std::move(read); });
    co_await readingStages;
    if (!*alive)
        co_return;
    auto cleaned = RouteMath::cleanStages(std::move(stored), n);
    if (cleaned.dropped) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        auto doneFuture = done->future();
        writer_->write(stageRequest(routeId_, {false, cleaned.stages, loadedTrack.points, std::nullopt,
                                               [done](std::optional<std::vector<Stage>>) { done->finish(); }}));
        co_await doneFuture;
        if (!*alive)
            co_return;
    }
    if (cleaned.stages.empty())
        cleaned.stages.push_back(RouteMath::wholeRouteStage(id, n));

    auto waypoints = co_await readWaypoints();
    if (!*alive)
        co_return;

    if (generation == loadGeneration_) {
        stages_->adoptWaypoints(std::move(waypoints));
        points_ = loadedTrack.points;
        partStarts_ = std::move(loadedTrack.partStarts);
        lines_ = std::move(loadedTrack.lines);
        series_ = std::move(loadedTrack.series);
        emit routeDataChanged();
        emit stages_->extraWaypointsChanged();
        // A stage edit made while this load ran is newer than what it read.
        if (writer_->writesAsked() == writesAsked + (cleaned.dropped ? 1 : 0))
            stages_->setStages(std::move(cleaned.stages));
    }
    setIsLoading(false);
    emit loaded();
}

// ---- Selection shared by the map, the outline and the waypoint list

void RouteDetailModel::setSelectedPoiId(std::optional<Uuid> id)
{
    if (setIfChanged(selectedPoiId_, id))
        emit selectedPoiIdChanged();
}

void RouteDetailModel::setHighlightedWaypointId(std::optional<Uuid> id)
{
    if (setIfChanged(highlightedWaypointId_, id))
        emit highlightedWaypointIdChanged();
}

QCoro::Task<> RouteDetailModel::setRouteEditable(bool editable)
{
    auto alive = alive_;
    const Uuid id = routeId_;
    co_await awaitEdit(hub_.itemEdits().setEditableRoute(id, editable));
    if (!*alive)
        co_return;
    if (editable) {
        co_await routeModel_->load(id);
        if (!*alive)
            co_return;
        setTool(ParcoursTool::route);
    } else {
        setTool(ParcoursTool::select);
        co_await loadRoute();
    }
}

QCoro::Task<> RouteDetailModel::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    QPointer<RouteDetailModel> self(this);
    const ItemEdits::Failure failure = co_await edit;
    if (self && failure && listVM_)
        listVM_->setError(*failure);
}

void RouteDetailModel::leave()
{
    header_->commitTitle();
    routeModel_->flushPendingSave();
}

} // namespace corvel
