/*
 * Loads one stage of a route with its track and sibling stages, moves the stage's boundaries in
 * memory while a handle is dragged, and writes the whole list back through the route's writer.
 * load() gathers its results in locals across several awaits and assigns the members in one
 * stretch at the end, so a reader in between finds the previous state whole. dragHandle() changes
 * the list held here; endHandleDrag() then commits it or hands the new end to the arrival model.
 * The derived values are computed at each call from that list, the stage's index, the distances
 * and the window w0_ to w1_, so they are to be read again after stagesChanged.
 */
#include "Corvel/Route/StageEditorModel.h"

#include <QThreadPool>

#include <algorithm>
#include <span>

#include "Corvel/Route/StageEditorArrivalModel.h"
#include "Corvel/Route/StageEditorSettingsModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackCoordinates.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace SM = StageEditorMath;

namespace {

// Blank text comes out empty, which commitEdits() turns into no notes at all.
QString trimmedNotes(const QString& text) { return text.trimmed(); }

// What the pool hands back to load(). Default-constructed, its points are null, so load() puts an
// empty track in their place before anything dereferences them.
struct StageTrack {
    std::shared_ptr<const Track> points;
    // In metres: dragHandle() multiplies kilometres by 1000 before looking them up.
    std::vector<double> dists;
    std::shared_ptr<const TrackGeometry> geometry;
};

} // namespace

// Members are initialised in the order of their declaration: inputs.route is moved into route_
// first, which is why the session and the writer take the id from route_. fullPoints_ starts as an
// empty track so that fullPoints() has something to dereference before a load. Nothing is loaded
// here; that waits for loadTask() or setStageId().
StageEditorModel::StageEditorModel(Inputs inputs, QObject* parent)
    : QObject(parent), hub_(inputs.hub), route_(std::move(inputs.route)), stageId_(inputs.stageId),
      session_(inputs.session ? std::move(inputs.session)
                              : std::make_shared<ItemSession>(
                                    inputs.hub, ItemIdentity{ItemKind::stage, route_.id, inputs.stageId})),
      writer_(routeStageWriter(inputs.hub.repository(), route_.id)),
      fullPoints_(std::make_shared<const Track>()),
      settings_(std::make_unique<StageEditorSettingsModel>(inputs.hub, *this)),
      arrival_(std::make_unique<StageEditorArrivalModel>(*this, inputs.placeSearch))
{
}

// A suspended load or a pending store holds its own share of this flag, so it can test it once the
// model is gone and leave without touching a member.
StageEditorModel::~StageEditorModel() { *alive_ = false; }

void StageEditorModel::setStageId(const Uuid& stageId)
{
    if (stageId == stageId_)
        return;
    stageId_ = stageId;
    // A QCoro task starts at once and runs on when its handle is dropped; the result shows as
    // stagesChanged.
    loadTask();
}

// ---- Loading

QCoro::Task<> StageEditorModel::loadTask()
{
    settings_->loadLayer();
    co_await load();
}

QCoro::Task<> StageEditorModel::load()
{
    auto alive = alive_;
    // Numbers this load. If setStageId() starts load 2 while load 1 waits, load 1 finds 2 in
    // loadGeneration_ after its last await and leaves the members to the newer one.
    const auto generation = ++loadGeneration_;
    auto* repository = &hub_.repository();
    // Copied before the first await: stageId_ may change while this load waits, and the reading
    // lambdas do not go through the model.
    const Uuid routeId = route_.id;
    const Uuid stageId = stageId_;

    // The session's track (read and decoded once per library revision), its
    // distances computed on the pool right after.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> reading = session_->track();
    auto trackFuture = session_->trackFuture().then(
        QThreadPool::globalInstance(), [](Outcome<std::shared_ptr<const LoadedTrack>> read) {
            StageTrack out;
            // A failed read has no value; it goes on as an empty track without distances, which
            // later sets trackLoaded_ to false.
            const std::shared_ptr<const LoadedTrack> loaded = read.value ? *read.value : nullptr;
            // Shares ownership of the whole LoadedTrack while pointing at its points: nothing is
            // copied, and the loaded track lives as long as these points are held.
            out.points = loaded ? std::shared_ptr<const Track>(loaded, &loaded->points) : std::make_shared<const Track>();
            // The route's ground distances, as its figures count them: a break adds none.
            if (loaded) {
                out.geometry = std::make_shared<const TrackGeometry>(loaded->points, loaded->partStarts);
                out.dists.assign(out.geometry->distances().begin(), out.geometry->distances().end());
            }
            return Outcome<StageTrack>{std::move(out), nullptr};
        });
    co_await reading;
    if (!*alive)
        co_return;
    auto trackOutcome = co_await trackFuture;
    if (!*alive)
        co_return;
    StageTrack loaded = trackOutcome.value ? std::move(*trackOutcome.value) : StageTrack{};
    if (!loaded.points)
        loaded.points = std::make_shared<const Track>();

    // Stages asked for earlier land first, so the list read is the newest.
    auto landed = writer_->whenIdle();
    co_await landed;
    if (!*alive)
        co_return;
    std::vector<Stage> stages;
    // A named task: g++ 12 destroys a lambda written inside a co_await
    // expression twice, and this one holds a share of the track.
    auto readingStages = session_->load(
        this, [repository, routeId, points = loaded.points] { return repository->loadStages(routeId, *points); },
        [&stages](std::vector<Stage> read) { stages = std::move(read); });
    co_await readingStages;
    if (!*alive)
        co_return;
    // Stages of equal order keep the sequence the repository gave them. stageIndex_ is a position
    // in this sorted list.
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });

    std::string departureName;
    co_await session_->load(
        this,
        [repository, routeId] {
            std::string name;
            // The name comes from the first waypoint; without data, without waypoints or without a
            // name on the first one it stays empty.
            if (const auto data = repository->fetchRouteWaypointsData(routeId)) {
                const auto waypoints = RouteWaypointCodec::decode(*data);
                if (!waypoints.empty() && waypoints.front().name)
                    name = *waypoints.front().name;
            }
            return name;
        },
        [&departureName](std::string name) { departureName = std::move(name); });
    // The generation is compared after the last await. Nothing suspends below, so the members
    // change together and no other load can come in between.
    if (!*alive || generation != loadGeneration_)
        co_return;

    const auto found = std::find_if(stages.begin(), stages.end(), [&](const Stage& s) { return s.id == stageId; });
    trackLoaded_ = !loaded.points->empty();
    if (found == stages.end()) {
        allStages_.clear();
        stageIndex_ = -1;
        ++loadsFinished_;
        emit stagesChanged();
        if (isLoading_) {
            isLoading_ = false;
            emit loadingChanged();
        }
        co_return;
    }
    // Turned into an index before the vector is moved, since the iterator does not survive that.
    // It stays right as long as clampedToTrack() keeps the count and the order.
    const auto index = static_cast<std::int64_t>(found - stages.begin());
    if (trackLoaded_) {
        fullPoints_ = loaded.points;
        dists_ = std::move(loaded.dists);
        geometry_ = std::move(loaded.geometry);
        // A stored range outside the track would index past it.
        stages = SM::clampedToTrack(std::move(stages), fullPoints_->size());
    } else {
        dists_.clear();
        geometry_.reset();
    }
    allStages_ = std::move(stages);
    stageIndex_ = index;
    routeDepartureName_ = std::move(departureName);
    const Stage& stage = allStages_[static_cast<std::size_t>(index)];
    // Both drafts are replaced by the stored texts, so typing that was not committed is gone after
    // a load.
    nameDraft_ = QString::fromStdString(stage.name);
    notesDraft_ = QString::fromStdString(stage.notes.value_or(std::string()));
    // Reads the distances, list and index set just above, so it has to come after them. Without a
    // range the window keeps its former bounds.
    if (const auto range = SM::shownRange(dists_, allStages_, stageIndex_)) {
        w0_ = range->w0;
        w1_ = range->w1;
    }
    // Before the signals, so that their listeners already find the overlays of the new stage.
    arrival_->refreshConnectorOverlays();
    ++loadsFinished_;
    emit notesDraftChanged();
    emit stagesChanged();
    if (isLoading_) {
        isLoading_ = false;
        emit loadingChanged();
    }
}

// ---- State

void StageEditorModel::setNotesDraft(const QString& text)
{
    // An equal text emits nothing, which ends the round trip with a field that sets the draft and
    // also listens to notesDraftChanged. The text reaches the stage in commitEdits().
    if (text == notesDraft_)
        return;
    notesDraft_ = text;
    emit notesDraftChanged();
}

// ---- Derived values

const Stage* StageEditorModel::currentStage() const
{
    // The pointer goes into allStages_, which a load or a finished store replaces, so it must not
    // be kept across either.
    return stageIndex_ >= 0 && stageIndex_ < static_cast<std::int64_t>(allStages_.size())
        ? &allStages_[static_cast<std::size_t>(stageIndex_)]
        : nullptr;
}

// Also true for an empty list with the index at -1, since 0 equals -1 + 1.
bool StageEditorModel::isLastStage() const { return static_cast<std::int64_t>(allStages_.size()) == stageIndex_ + 1; }

std::vector<Coordinate> StageEditorModel::windowCoordinates() const
{
    const auto n = static_cast<std::int64_t>(fullPoints_->size());
    // Both ends belong to the window: w0_ = 10 and w1_ = 14 give five points. An unset window (0
    // and 0) or one past the track gives none.
    if (!(0 <= w0_ && w0_ < w1_ && w1_ < n))
        return {};
    return coordinatesOf(
        std::span(*fullPoints_).subspan(static_cast<std::size_t>(w0_), static_cast<std::size_t>(w1_ - w0_ + 1)));
}

std::vector<std::pair<std::size_t, std::size_t>> StageEditorModel::windowLines() const
{
    if (!geometry_ || !(0 <= w0_ && w0_ < w1_))
        return {};
    const auto w0 = static_cast<std::size_t>(w0_);
    std::vector<TrackGeometry::Range> within = geometry_->linesWithin(w0, static_cast<std::size_t>(w1_));
    // From track indices to window indices: with w0 = 100, the pair 120, 150 becomes 20, 50. The
    // subtraction is unsigned, so it relies on linesWithin() giving nothing below w0.
    for (auto& [a, b] : within) {
        a -= w0;
        b -= w0;
    }
    return within;
}

std::vector<Stage> StageEditorModel::windowStages() const
{
    const Stage* stage = currentStage();
    if (!stage || w0_ >= w1_)
        return {};
    const Date now = corvel::now();
    // The current stage with its range counted from the window's start: 120 to 300 with w0_ = 100
    // becomes 20 to 200. The id is new at each call, so it cannot be used to find the stage again.
    return {Stage(Uuid::random(), route_.id, 0, {}, std::nullopt, stage->startIndex - w0_, stage->endIndex - w0_,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  now, now)};
}

std::string StageEditorModel::title() const { return SM::title(allStages_, stageIndex_, routeDepartureName_); }

std::optional<Date> StageEditorModel::plannedDate() const
{
    const Stage* stage = currentStage();
    return stage ? stage->plannedDate : std::nullopt;
}

std::vector<StageEditorModel::PlotPoint> StageEditorModel::profilePlotPoints() const
{
    const Stage* stage = currentStage();
    return stage ? SM::profilePlotPoints(*fullPoints_, dists_, *stage, w0_, w1_) : std::vector<PlotPoint>{};
}

std::pair<double, double> StageEditorModel::chartDomain() const
{
    const auto connectors = arrival_->connectorPlotPoints();
    return SM::chartDomain(dists_, w0_, w1_, connectors);
}

bool StageEditorModel::hasStartHandle() const { return SM::hasStartHandle(allStages_, stageIndex_); }
bool StageEditorModel::hasEndHandle() const { return SM::hasEndHandle(allStages_, stageIndex_); }

StageEditorMath::Figures StageEditorModel::figures() const
{
    return SM::stageFigures(allStages_, stageIndex_, *fullPoints_, dists_);
}

// ---- Commit

void StageEditorModel::commitEdits()
{
    if (stageIndex_ < 0 || !currentStage())
        return;
    // The list already holds the boundaries a drag has moved, so storing it keeps them together
    // with the drafts. The drafts reach the stage in memory even when the store is skipped below.
    auto& stage = allStages_[static_cast<std::size_t>(stageIndex_)];
    stage.name = nameDraft_.toStdString();
    const QString notes = trimmedNotes(notesDraft_);
    stage.notes = notes.isEmpty() ? std::nullopt : std::optional<std::string>(notes.toStdString());
    // Without its track the route's stages would be stored against nothing.
    if (!trackLoaded_)
        return;
    storeStages();
}

void StageEditorModel::storeStages()
{
    StageWrite request;
    request.editableRoute = false;
    request.stages = allStages_;
    request.points = fullPoints_;
    request.extraWaypoints = std::nullopt;
    auto alive = alive_;
    request.done = [this, alive](std::optional<std::vector<Stage>> stored) {
        if (!*alive)
            return;
        // Without a result, or when the list has another length by now, for instance emptied by a
        // load, the stages in memory stay as they are.
        if (stored && stored->size() == allStages_.size()) {
            allStages_ = std::move(*stored);
            emit stagesChanged();
        }
        ++storesFinished_;
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
        emit storeFinished();
    };
    writer_->write(stageRequest(route_.id, std::move(request)));
}

// ---- Handles

void StageEditorModel::dragHandle(std::optional<double> startKm, std::optional<double> currentKm)
{
    if (!currentStage())
        return;
    // The first change of a drag picks the handle from its start; later ones keep it and ignore
    // startKm. When none is near, nothing is grabbed and the next change tries again.
    if (!grabbed_) {
        if (!startKm || w0_ >= w1_)
            return;
        const auto picked = SM::pickHandle(dists_, allStages_, stageIndex_, w0_, w1_, *startKm * 1000);
        if (!picked)
            return;
        grabbed_ = picked;
    }
    // Off the chart's values the handle stays grabbed and the boundary stays where it was.
    if (!currentKm)
        return;
    // 12.5 km is looked up as 12,500 m and snaps to the nearest track point.
    const std::int64_t target = SM::nearestIndex(dists_, *currentKm * 1000);
    const auto moved = SM::moveBoundary(allStages_, stageIndex_, *grabbed_, target);
    if (!moved)
        return;
    if (*moved >= 0 && *moved < static_cast<std::int64_t>(fullPoints_->size())) {
        const auto& p = (*fullPoints_)[static_cast<std::size_t>(*moved)];
        dragCoord_ = Coordinate{p.latitude, p.longitude};
    }
    emit stagesChanged();
    emit dragChanged();
}

void StageEditorModel::endHandleDrag()
{
    // A press and release that grabbed no handle stores nothing.
    if (!grabbed_)
        return;
    // Copied before the reset, as the choice below still needs to know which handle it was.
    const Handle handle = *grabbed_;
    grabbed_.reset();
    dragCoord_.reset();
    emit dragChanged();
    const auto arrival = arrival_->offTrackArrival();
    if (handle == Handle::end && arrival)
        arrival_->placeOffTrackArrival(*arrival);
    else
        commitEdits();
}

// ---- Stages by identifier (the arrival's connectors land in them)

Stage* StageEditorModel::stageById(const Uuid& id)
{
    // A connector can arrive after the list was reloaded, so its stage is looked up by id and not
    // by position. Null when it is no longer there.
    for (auto& s : allStages_)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace corvel
