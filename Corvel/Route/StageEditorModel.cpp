#include "Corvel/Route/StageEditorModel.h"

#include <QThreadPool>

#include <algorithm>

#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace PK = PreferenceKeys;
namespace SM = StageEditorMath;

namespace {

std::optional<std::vector<std::uint8_t>> blobOf(const Track& points)
{
    try {
        return TrackPointCodec::encode(points);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<Coordinate> coordinatesOf(const Track& points)
{
    std::vector<Coordinate> out;
    out.reserve(points.size());
    for (const auto& p : points)
        out.push_back({p.latitude, p.longitude});
    return out;
}

QString trimmedNotes(const QString& text) { return text.trimmed(); }

struct StageTrack {
    std::shared_ptr<const Track> points;
    std::vector<double> dists;
};

} // namespace

StageEditorModel::StageEditorModel(Inputs inputs, QObject* parent)
    : QObject(parent), hub_(inputs.hub), route_(std::move(inputs.route)), stageId_(inputs.stageId),
      placeSearch_(inputs.placeSearch),
      session_(inputs.session ? std::move(inputs.session)
                              : std::make_shared<ItemSession>(
                                    inputs.hub, ItemIdentity{ItemKind::stage, route_.id, inputs.stageId})),
      writer_(routeStageWriter(inputs.hub.repository(), route_.id)),
      fullPoints_(std::make_shared<const Track>())
{
    if (!placeSearch_)
        placeSearch_ = new PhotonPlaceSearch(this);
}

StageEditorModel::~StageEditorModel() { *alive_ = false; }

void StageEditorModel::setStageId(const Uuid& stageId)
{
    if (stageId == stageId_)
        return;
    stageId_ = stageId;
    loadTask();
}

// ---- Loading

QCoro::Task<> StageEditorModel::loadTask()
{
    loadLayer();
    co_await load();
}

void StageEditorModel::loadLayer()
{
    layerRaw_ = ItemSession::layerRaw(hub_.defaults(), ItemIdentity{ItemKind::stage, route_.id, stageId_});
    emit settingsChanged();
}

QCoro::Task<> StageEditorModel::load()
{
    auto alive = alive_;
    const auto generation = ++loadGeneration_;
    auto* repository = &hub_.repository();
    const Uuid routeId = route_.id;
    const Uuid stageId = stageId_;

    // The session's track (read and decoded once per library revision), its
    // distances computed on the pool right after.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> reading = session_->track();
    auto trackFuture = session_->trackFuture().then(
        QThreadPool::globalInstance(), [](Outcome<std::shared_ptr<const LoadedTrack>> read) {
            StageTrack out;
            const std::shared_ptr<const LoadedTrack> loaded = read.value ? *read.value : nullptr;
            out.points = loaded ? std::shared_ptr<const Track>(loaded, &loaded->points) : std::make_shared<const Track>();
            out.dists = SM::cumulativeDistances(*out.points);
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
    std::stable_sort(stages.begin(), stages.end(), [](const Stage& a, const Stage& b) { return a.order < b.order; });

    std::string departureName;
    co_await session_->load(
        this,
        [repository, routeId] {
            std::string name;
            if (const auto data = repository->fetchRouteWaypointsData(routeId)) {
                const auto waypoints = RouteWaypointCodec::decode(*data);
                if (!waypoints.empty() && waypoints.front().name)
                    name = *waypoints.front().name;
            }
            return name;
        },
        [&departureName](std::string name) { departureName = std::move(name); });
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
    const auto index = static_cast<std::int64_t>(found - stages.begin());
    if (trackLoaded_) {
        fullPoints_ = loaded.points;
        dists_ = std::move(loaded.dists);
        // A stored range outside the track would index past it.
        stages = SM::clampedToTrack(std::move(stages), fullPoints_->size());
    } else {
        dists_.clear();
    }
    allStages_ = std::move(stages);
    stageIndex_ = index;
    routeDepartureName_ = std::move(departureName);
    const Stage& stage = allStages_[static_cast<std::size_t>(index)];
    nameDraft_ = QString::fromStdString(stage.name);
    notesDraft_ = QString::fromStdString(stage.notes.value_or(std::string()));
    if (const auto range = SM::shownRange(dists_, allStages_, stageIndex_)) {
        w0_ = range->w0;
        w1_ = range->w1;
    }
    refreshConnectorOverlays();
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
    if (text == notesDraft_)
        return;
    notesDraft_ = text;
    emit notesDraftChanged();
}

void StageEditorModel::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchChanged();
}

void StageEditorModel::togglePlacingOnMap()
{
    placingOnMap_ = !placingOnMap_;
    emit placingChanged();
}

MapLayer StageEditorModel::layer() const { return baseLayer(layerRaw_); }

void StageEditorModel::setLayer(MapLayer layer)
{
    layerRaw_ = std::string(rawValue(layer));
    ItemSession::setLayerRaw(hub_.defaults(), ItemIdentity{ItemKind::stage, route_.id, stageId_}, layerRaw_);
    emit settingsChanged();
}

double StageEditorModel::mapHeight() const
{
    return std::clamp(hub_.defaults().value(PK::stageMapHeight), SM::mapHeightMin, SM::mapHeightMax);
}

void StageEditorModel::resizeMap(double delta)
{
    const double height = std::min(std::max(mapHeight() + delta, SM::mapHeightMin), SM::mapHeightMax);
    hub_.defaults().set(PK::stageMapHeight, height);
    emit settingsChanged();
}

std::string StageEditorModel::engineRaw() const { return hub_.defaults().value(PK::routeProfile); }

void StageEditorModel::setEngineRaw(const std::string& raw)
{
    if (raw == engineRaw())
        return;
    hub_.defaults().set(PK::routeProfile, raw);
    emit settingsChanged();
}

// ---- Derived values

const Stage* StageEditorModel::currentStage() const
{
    return stageIndex_ >= 0 && stageIndex_ < static_cast<std::int64_t>(allStages_.size())
        ? &allStages_[static_cast<std::size_t>(stageIndex_)]
        : nullptr;
}

bool StageEditorModel::isLastStage() const { return static_cast<std::int64_t>(allStages_.size()) == stageIndex_ + 1; }

std::vector<Coordinate> StageEditorModel::windowCoordinates() const
{
    const auto n = static_cast<std::int64_t>(fullPoints_->size());
    std::vector<Coordinate> out;
    if (!(0 <= w0_ && w0_ < w1_ && w1_ < n))
        return out;
    out.reserve(static_cast<std::size_t>(w1_ - w0_ + 1));
    for (std::int64_t i = w0_; i <= w1_; ++i) {
        const auto& p = (*fullPoints_)[static_cast<std::size_t>(i)];
        out.push_back({p.latitude, p.longitude});
    }
    return out;
}

std::vector<Stage> StageEditorModel::windowStages() const
{
    const Stage* stage = currentStage();
    if (!stage || w0_ >= w1_)
        return {};
    const Date now = corvel::now();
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

std::optional<Coordinate> StageEditorModel::offTrackArrival() const
{
    const Stage* stage = currentStage();
    if (!stage || !stage->endOffTrackLatitude || !stage->endOffTrackLongitude)
        return std::nullopt;
    return Coordinate{*stage->endOffTrackLatitude, *stage->endOffTrackLongitude};
}

Track StageEditorModel::departureConnectorPoints() const
{
    return SM::departureConnectorPoints(allStages_, stageIndex_, *fullPoints_);
}

Track StageEditorModel::arrivalConnectorPoints() const
{
    const Stage* stage = currentStage();
    return stage ? stage->endConnectorPoints() : Track{};
}

Track StageEditorModel::nextDepartureConnectorPoints() const
{
    return SM::nextDepartureConnectorPoints(allStages_, stageIndex_);
}

std::int64_t StageEditorModel::arrivalConnectorGain() const
{
    return SM::roundHalfAway(ActivityStats::fromPoints(arrivalConnectorPoints()).elevationGain);
}

std::vector<StageEditorModel::PlotPoint> StageEditorModel::profilePlotPoints() const
{
    const Stage* stage = currentStage();
    return stage ? SM::profilePlotPoints(*fullPoints_, dists_, *stage, w0_, w1_) : std::vector<PlotPoint>{};
}

std::vector<StageEditorModel::PlotPoint> StageEditorModel::connectorPlotPoints() const
{
    return SM::connectorPlotPoints(dists_, allStages_, stageIndex_, *fullPoints_);
}

std::pair<double, double> StageEditorModel::chartDomain() const
{
    const auto connectors = connectorPlotPoints();
    return SM::chartDomain(dists_, w0_, w1_, connectors);
}

bool StageEditorModel::hasStartHandle() const { return SM::hasStartHandle(allStages_, stageIndex_); }
bool StageEditorModel::hasEndHandle() const { return SM::hasEndHandle(allStages_, stageIndex_); }

StageEditorMath::Figures StageEditorModel::figures() const
{
    return SM::stageFigures(allStages_, stageIndex_, *fullPoints_, dists_);
}

std::vector<std::string> StageEditorModel::detourLines() const { return SM::detourLines(allStages_, stageIndex_); }

// ---- Commit

void StageEditorModel::mapClicked(Coordinate coordinate)
{
    if (!placingOnMap_)
        return;
    placeOffTrackArrival(coordinate);
    if (placingOnMap_) {
        placingOnMap_ = false;
        emit placingChanged();
    }
}

void StageEditorModel::commitEdits()
{
    if (stageIndex_ < 0 || !currentStage())
        return;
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
    if (!grabbed_) {
        if (!startKm || w0_ >= w1_)
            return;
        const auto picked = SM::pickHandle(dists_, allStages_, stageIndex_, w0_, w1_, *startKm * 1000);
        if (!picked)
            return;
        grabbed_ = picked;
    }
    if (!currentKm)
        return;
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
    if (!grabbed_)
        return;
    const Handle handle = *grabbed_;
    grabbed_.reset();
    dragCoord_.reset();
    emit dragChanged();
    const auto arrival = offTrackArrival();
    if (handle == Handle::end && arrival)
        placeOffTrackArrival(*arrival);
    else
        commitEdits();
}

// ---- Off-track arrival and connectors

void StageEditorModel::setRouting(bool routing)
{
    if (routing == isRouting_)
        return;
    isRouting_ = routing;
    emit routingChanged();
}

Stage* StageEditorModel::stageById(const Uuid& id)
{
    for (auto& s : allStages_)
        if (s.id == id)
            return &s;
    return nullptr;
}

void StageEditorModel::routingEnded()
{
    ++routingsFinished_;
    setRouting(false);
}

void StageEditorModel::placeOffTrackArrival(Coordinate place)
{
    const Stage* stage = currentStage();
    if (!stage || fullPoints_->empty())
        return;
    searchResults_.clear();
    searchText_.clear();
    emit searchChanged();
    if (placingOnMap_) {
        placingOnMap_ = false;
        emit placingChanged();
    }
    const std::int64_t from = stage->startIndex + 1;
    const std::int64_t end = stage->endIndex;
    // A stage of one point has no track point to leave from but its start.
    if (from > end) {
        setRouting(false);
        return;
    }
    setRouting(true);
    const bool hasNext = stageIndex_ + 1 < static_cast<std::int64_t>(allStages_.size());
    std::optional<Uuid> nextId;
    std::int64_t nextEnd = 0;
    if (hasNext) {
        const auto& next = allStages_[static_cast<std::size_t>(stageIndex_ + 1)];
        nextId = next.id;
        nextEnd = next.endIndex;
    }
    placeTask(stage->id, nextId, from, end, nextEnd, place);
}

QCoro::Task<> StageEditorModel::placeTask(Uuid stageId, std::optional<Uuid> nextId, std::int64_t from,
                                          std::int64_t end, std::int64_t nextEnd, Coordinate place)
{
    auto alive = alive_;
    auto points = fullPoints_;
    const std::int64_t last = static_cast<std::int64_t>(points->size()) - 1;
    const std::int64_t d = SM::nearestTrackIndex(*points, from, std::min(end, last), place);
    const auto& leave = (*points)[static_cast<std::size_t>(d)];
    Track arrival = co_await hub_.routeBetween({leave.latitude, leave.longitude}, place);
    if (!*alive)
        co_return;
    Stage* stage = stageById(stageId);
    if (!stage) {
        // The stage went (another load, a deleted stage): nothing lands elsewhere.
        routingEnded();
        co_return;
    }
    stage->endIndex = d;
    stage->endOffTrackLatitude = place.latitude;
    stage->endOffTrackLongitude = place.longitude;
    stage->endConnectorData = blobOf(arrival);
    emit stagesChanged();

    if (nextId && d < nextEnd - 1) {
        const std::int64_t start = std::min(d + 1, last);
        const std::int64_t g = SM::nearestTrackIndex(*points, start, last, place);
        const std::int64_t r = std::min(nextEnd - 1, g);
        const auto& join = (*points)[static_cast<std::size_t>(r)];
        Track departure = co_await hub_.routeBetween(place, {join.latitude, join.longitude});
        if (!*alive)
            co_return;
        if (Stage* next = stageById(*nextId)) {
            next->startIndex = r;
            next->startConnectorData = blobOf(departure);
        }
    }
    routingEnded();
    refreshConnectorOverlays();
    emit stagesChanged();
    commitEdits();
}

void StageEditorModel::recomputeDepartureConnector()
{
    if (stageIndex_ < 1 || !currentStage() || fullPoints_->empty())
        return;
    const auto& previous = allStages_[static_cast<std::size_t>(stageIndex_ - 1)];
    if (!previous.endOffTrackLatitude || !previous.endOffTrackLongitude)
        return;
    setRouting(true);
    recomputeTask(currentStage()->id, {*previous.endOffTrackLatitude, *previous.endOffTrackLongitude},
                  previous.endIndex);
}

QCoro::Task<> StageEditorModel::recomputeTask(Uuid stageId, Coordinate place, std::int64_t previousEnd)
{
    auto alive = alive_;
    auto points = fullPoints_;
    const std::int64_t last = static_cast<std::int64_t>(points->size()) - 1;
    const Stage* stage = stageById(stageId);
    if (!stage) {
        routingEnded();
        co_return;
    }
    const std::int64_t from = std::min(previousEnd + 1, last);
    const std::int64_t g = SM::nearestTrackIndex(*points, from, last, place);
    const std::int64_t j = std::clamp<std::int64_t>(std::min(g, std::max(from, stage->endIndex - 1)), 0, last);
    const auto& join = (*points)[static_cast<std::size_t>(j)];
    Track departure = co_await hub_.routeBetween(place, {join.latitude, join.longitude});
    if (!*alive)
        co_return;
    if (Stage* target = stageById(stageId)) {
        target->startIndex = j;
        target->startConnectorData = blobOf(departure);
    }
    routingEnded();
    refreshConnectorOverlays();
    emit stagesChanged();
    commitEdits();
}

void StageEditorModel::removeOffTrackArrival()
{
    if (stageIndex_ < 0 || !currentStage())
        return;
    auto& stage = allStages_[static_cast<std::size_t>(stageIndex_)];
    stage.endOffTrackLatitude.reset();
    stage.endOffTrackLongitude.reset();
    stage.endConnectorData.reset();
    if (stageIndex_ + 1 < static_cast<std::int64_t>(allStages_.size())) {
        auto& next = allStages_[static_cast<std::size_t>(stageIndex_ + 1)];
        next.startConnectorData.reset();
        next.startIndex = stage.endIndex;
    }
    refreshConnectorOverlays();
    emit stagesChanged();
    commitEdits();
}

void StageEditorModel::refreshConnectorOverlays()
{
    connectorOverlays_.clear();
    for (const Track& t : {departureConnectorPoints(), arrivalConnectorPoints(), nextDepartureConnectorPoints()})
        if (t.size() >= 2)
            connectorOverlays_.push_back(coordinatesOf(t));
}

// ---- Place search

void StageEditorModel::searchPlaces()
{
    // Spaces and tabs only: a line break typed in the field is kept.
    const std::string text = searchText_.toStdString();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    const auto lastChar = text.find_last_not_of(" \t");
    const QString query = QString::fromStdString(text.substr(first, lastChar - first + 1));
    std::optional<PlaceRegion> region;
    if (const Stage* stage = currentStage();
        stage && stage->endIndex >= 0 && stage->endIndex < static_cast<std::int64_t>(fullPoints_->size())) {
        const auto& p = (*fullPoints_)[static_cast<std::size_t>(stage->endIndex)];
        region = PlaceRegion{{p.latitude, p.longitude}, 40'000, 40'000};
    }
    searchTask(query, region);
}

QCoro::Task<> StageEditorModel::searchTask(QString query, std::optional<PlaceRegion> region)
{
    auto alive = alive_;
    auto results = co_await placeSearch_->searchText(query, region);
    if (!*alive)
        co_return;
    searchResults_ = std::move(results);
    emit searchChanged();
}

void StageEditorModel::chooseSearchResult(std::size_t index)
{
    if (index >= searchResults_.size())
        return;
    placeOffTrackArrival(searchResults_[index].coordinate);
}

} // namespace corvel
