/*
 * Holds the state of one route's screen: the route's summary, its track with derived series, its
 * stages, its waypoints, and the drafts and alerts around them. start() begins the first load;
 * later library revisions call loadRoute() again, and a generation number lets only the newest
 * load replace the data. Stage edits change the list in memory, signal it, then pass through
 * persistStages() to the writer, whose count of requests keeps a reload from undoing them. Edits
 * of the route itself go through ItemEdits and come back by its signal into adoptRoute().
 * Coroutines copy the shared alive flag and test it after a wait, as the screen may be gone by
 * then.
 */
#include "Corvel/Route/ParcoursDetailModel.h"

#include <QPointer>

#include <algorithm>
#include <set>
#include <utility>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Routing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelQt/SettingsWatch.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/CoverImage.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace PK = PreferenceKeys;

namespace {

// None when the store could not be read: the screen then never writes a list.
std::optional<std::vector<RouteWaypoint>> readWaypoints(SqliteActivityRepository& repository, const Uuid& id)
{
    try {
        const auto data = repository.fetchRouteWaypointsData(id);
        // No stored data gives an empty list, which is different from none: an empty list may be
        // replaced by an edit, an unread one may not.
        return data ? RouteWaypointCodec::decode(*data) : std::vector<RouteWaypoint>{};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

/// What the pool reads and derives for one load.
struct ParcoursDetailModel::LoadedTrack {
    // Shared and constant, so the pool, the screen and a pending write can hold the same points
    // without copying them.
    std::shared_ptr<const Track> points;
    // Derived from exactly these points; the two are adopted together, since stage limits are
    // indexes used with both.
    ParcoursMath::Series series;
};

// Connects the signals but reads nothing from the store; that waits for start(). A session is made
// here when the caller gives none. The calendar getter is only kept, and is first called by
// calendarService().
ParcoursDetailModel::ParcoursDetailModel(Inputs inputs, QObject* parent)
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
      calendarGetter_(std::move(inputs.calendar)),
      routeModel_(RouteEditingModel::create(inputs.hub)),
      writer_(routeStageWriter(inputs.hub.repository(), inputs.routeId)),
      points_(std::make_shared<const Track>())
{
    // Set before followList(), so the summary carries its identifier even when there is no list or
    // the list lacks the route.
    route_.id = routeId_;
    followList();
    if (listVM_)
        connect(listVM_, &WindowListModel::listChanged, this, &ParcoursDetailModel::followList);
    // An edit of the route made here or anywhere else, with or without a list.
    connect(&ItemEdits::of(hub_), &ItemEdits::edited, this, [this](const Uuid& id, const SummaryPatch& patch, bool) {
        // The patch is applied to the summary held here, and adoptRoute() then stays silent if the
        // result is equal.
        if (id == routeId_)
            adoptRoute(patch(route_));
    });

    // The reload after every change of the library, once the first load has
    // reached the waypoints and while the route editor neither routes nor saves.
    connect(&hub_, &AppServices::libraryRevisionChanged, this, [this] {
        if (reloadAllowed())
            loadRoute();
    });
    if (window_) {
        connect(window_, &WindowModel::reverseTokenChanged, this, &ParcoursDetailModel::reverseRequested);
        connect(window_, &WindowModel::splitTokenChanged, this, &ParcoursDetailModel::splitRequested);
        connect(window_, &WindowModel::duplicateTokenChanged, this, &ParcoursDetailModel::duplicateRequested);
    }
    // The setters for widths, heights and stage limits write the preference and emit nothing
    // themselves; this callback is what announces settingsChanged for watched keys.
    new SettingsWatch(hub_.defaults(),
                      {PK::parcoursInspectorWidth.name, PK::parcoursMapHeight.name, PK::parcoursProfileHeight.name,
                       PK::parcoursAddKm.name, PK::parcoursAddGainMax.name, PK::parcoursRecalcKm.name,
                       PK::parcoursRecalcGain.name, PK::parcSecInfo.name, PK::parcSecMap.name,
                       PK::parcSecProfile.name, PK::parcSecStages.name, PK::parcSecNotes.name},
                      [this] { emit settingsChanged(); }, this);
}

// Coroutines still waiting hold their own reference to this flag, so they can read it after the
// model is gone and stop before touching a member.
ParcoursDetailModel::~ParcoursDetailModel()
{
    *alive_ = false;
}

// ---- The route value

void ParcoursDetailModel::followList()
{
    if (!listVM_)
        return;
    for (const auto& s : listVM_->allActivities())
        if (s.id == routeId_) {
            adoptRoute(s);
            return;
        }
}

// The single way in for a new summary, whether from the list, an edit or a direct read. An equal
// value ends here, so the same change arriving by two ways is announced once.
void ParcoursDetailModel::adoptRoute(const ActivitySummary& route)
{
    if (route_ == route)
        return;
    // Copied before the replacement, because the drafts are reset only for the fields that differ.
    // A change of type, for instance, leaves a half-typed title as it is.
    const ActivitySummary before = route_;
    route_ = route;
    // Once loaded, the drafts follow the stored values when these change.
    if (started_ && before.title != route.title)
        setTitleDraft(QString::fromStdString(route.title));
    if (started_ && before.notes != route.notes)
        setNotesDraft(QString::fromStdString(route.notes.value_or("")));
    emit routeChanged();
}

// ---- Settings

void ParcoursDetailModel::setSelectedLayerRaw(const std::string& raw)
{
    layerRaw_ = raw;
    session_->setLayerRaw(raw);
    emit settingsChanged();
}

double ParcoursDetailModel::inspectorWidth() const { return hub_.defaults().value(PK::parcoursInspectorWidth); }
void ParcoursDetailModel::setInspectorWidth(double width) { hub_.defaults().set(PK::parcoursInspectorWidth, width); }
double ParcoursDetailModel::mapHeight() const { return hub_.defaults().value(PK::parcoursMapHeight); }
void ParcoursDetailModel::setMapHeight(double height) { hub_.defaults().set(PK::parcoursMapHeight, height); }
double ParcoursDetailModel::profileHeight() const { return hub_.defaults().value(PK::parcoursProfileHeight); }
void ParcoursDetailModel::setProfileHeight(double height)
{
    // The height is kept within its limits on writing, so a drag beyond them stores the limit
    // itself.
    hub_.defaults().set(PK::parcoursProfileHeight, std::clamp(height, profileHeightMin, profileHeightMax));
}

namespace {
const PreferenceKey<bool>& sectionKey(ParcoursDetailModel::Section section)
{
    using S = ParcoursDetailModel::Section;
    switch (section) {
    case S::info: return PK::parcSecInfo;
    case S::map: return PK::parcSecMap;
    case S::profile: return PK::parcSecProfile;
    case S::stages: return PK::parcSecStages;
    case S::notes: return PK::parcSecNotes;
    }
    // Reached only for a value outside the enumeration, as the switch covers the five sections.
    return PK::parcSecInfo;
}
} // namespace

bool ParcoursDetailModel::isExpanded(Section section) const { return hub_.defaults().value(sectionKey(section)); }

void ParcoursDetailModel::toggleSection(Section section)
{
    hub_.defaults().set(sectionKey(section), !isExpanded(section));
    emit settingsChanged();
}

std::string ParcoursDetailModel::addKmRaw() const { return hub_.defaults().value(PK::parcoursAddKm); }
std::string ParcoursDetailModel::addGainRaw() const { return hub_.defaults().value(PK::parcoursAddGainMax); }
void ParcoursDetailModel::setAddFields(const std::string& km, const std::string& gain)
{
    // The fields are stored as typed; cutLastStage() turns them into limits when it runs.
    hub_.defaults().set(PK::parcoursAddKm, km);
    hub_.defaults().set(PK::parcoursAddGainMax, gain);
}
std::string ParcoursDetailModel::recalcKmRaw() const { return hub_.defaults().value(PK::parcoursRecalcKm); }
std::string ParcoursDetailModel::recalcGainRaw() const { return hub_.defaults().value(PK::parcoursRecalcGain); }
void ParcoursDetailModel::setRecalcFields(const std::string& km, const std::string& gain)
{
    hub_.defaults().set(PK::parcoursRecalcKm, km);
    hub_.defaults().set(PK::parcoursRecalcGain, gain);
}

// ---- Derived values

double ParcoursDetailModel::totalKm() const { return series_.dists.empty() ? 0.0 : series_.dists.back() / 1000.0; }

std::vector<ParcoursMath::PlotPoint> ParcoursDetailModel::plotPoints() const
{
    return ParcoursMath::plotPoints(series_.dists, series_.alts);
}

std::pair<double, double> ParcoursDetailModel::visibleKmRange() const
{
    return ParcoursMath::visibleKmRange(totalKm(), zoomSpanKm_, centerKm_);
}

void ParcoursDetailModel::setZoom(std::optional<double> spanKm, double centerKm)
{
    zoomSpanKm_ = spanKm;
    centerKm_ = centerKm;
    emit zoomChanged();
}

std::optional<Date> ParcoursDetailModel::routeStartDate() const
{
    // The first stage's date stands for the route's start; no stages or an undated first stage
    // give none.
    return stages_.empty() ? std::nullopt : stages_.front().plannedDate;
}

std::vector<ParcoursMath::InfoCard> ParcoursDetailModel::infoCards() const
{
    // The cached figures hold for one track object. Pointers are compared, so a reload with a new
    // object clears them even if the points are equal.
    if (figuresTrack_ != points_) {
        stageFigures_.clear();
        figuresTrack_ = points_;
    }
    std::vector<double> km;
    std::vector<double> gain;
    std::vector<StageFigures> kept;
    // Figures are reused for a stage whose limits and connectors are unchanged. With ten stages,
    // moving the limit between two of them recomputes two and reuses eight, which matters while a
    // drag asks for the cards repeatedly.
    for (const auto& stage : stages_) {
        const auto same = [&](const StageFigures& f) {
            return f.startIndex == stage.startIndex && f.endIndex == stage.endIndex
                && f.startConnector == stage.startConnectorData && f.endConnector == stage.endConnectorData;
        };
        auto it = std::find_if(stageFigures_.begin(), stageFigures_.end(), same);
        StageFigures figures;
        if (it != stageFigures_.end()) {
            figures = *it;
        } else {
            const auto stats = ActivityStats::fromPoints(ParcoursMath::stagePoints(stage, *points_));
            figures = {stage.startIndex, stage.endIndex, stage.startConnectorData, stage.endConnectorData,
                       stats.distance / 1000.0, stats.elevationGain};
        }
        km.push_back(figures.km);
        gain.push_back(figures.gain);
        kept.push_back(std::move(figures));
    }
    // Keeping just the figures used in this pass drops those of removed or moved stages, so the
    // cache does not grow.
    stageFigures_ = std::move(kept);
    return ParcoursMath::infoCards(km, gain, stages_.empty() ? std::nullopt : stages_.front().plannedDate);
}

void ParcoursDetailModel::setTool(ParcoursTool tool)
{
    if (setIfChanged(tool_, tool))
        emit toolChanged();
}

void ParcoursDetailModel::setIsLoading(bool value)
{
    if (setIfChanged(isLoading_, value))
        emit isLoadingChanged();
}

// Replaces the list in memory without saving it. stagesSettled is emitted once: by endStageDrag()
// if a drag was under way, otherwise here.
void ParcoursDetailModel::setStages(std::vector<Stage> stages)
{
    stages_ = std::move(stages);
    emit stagesChanged();
    if (!endStageDrag())
        emit stagesSettled();
}

// For the steps of a drag: listeners to stagesChanged follow at once, while stagesSettled is held
// back until setStages() or persistStages() ends the drag.
void ParcoursDetailModel::setStagesWithoutSaving(std::vector<Stage> stages)
{
    stages_ = std::move(stages);
    draggingStages_ = true;
    emit stagesChanged();
}

// For stages changed in place. During a drag the settled signal stays held back, as the limits are
// still moving.
void ParcoursDetailModel::announceStages()
{
    emit stagesChanged();
    if (!draggingStages_)
        emit stagesSettled();
}

bool ParcoursDetailModel::endStageDrag()
{
    // The flag is cleared before the signals go out, so a slot that calls back into this model
    // does not end the same drag twice.
    if (!std::exchange(draggingStages_, false))
        return false;
    emit stageDragEnded();
    emit stagesSettled();
    return true;
}

// ---- Loading

void ParcoursDetailModel::start()
{
    if (started_)
        return;
    // Set before the load starts, so a repeated call does nothing. It also lets adoptRoute()
    // update the drafts from now on.
    started_ = true;
    runFirstLoad();
}

// Loads in steps: title and notes, cover, track with stages and waypoints, then the web
// publication. Each step is announced when ready, so the header can show before a long track has
// been read.
QCoro::Task<> ParcoursDetailModel::runFirstLoad()
{
    // A local copy of the pointer, not a read through the member: after a wait the member itself
    // may no longer exist.
    auto alive = alive_;
    layerRaw_ = session_->layerRaw();
    if (!listVM_ || route_.title.empty()) {
        // A window without the library's list reads the route itself.
        auto future = offMainThread([repository = &hub_.repository(), id = routeId_] { return repository->fetchSummary(id); });
        auto outcome = co_await future;
        if (!*alive)
            co_return;
        if (outcome.value && *outcome.value)
            adoptRoute(**outcome.value);
    }
    // The list may have given the route in the constructor, when adoptRoute() leaves the drafts
    // alone, so they are filled here in either case.
    setTitleDraft(QString::fromStdString(route_.title));
    setNotesDraft(QString::fromStdString(route_.notes.value_or("")));

    auto cover = offMainThread([repository = &hub_.repository(), id = routeId_] { return repository->fetchCoverImageData(id); });
    auto coverOutcome = co_await cover;
    if (!*alive)
        co_return;
    // A cover that could not be read is treated as no cover, and the load goes on.
    coverData_ = coverOutcome.value ? *coverOutcome.value : std::nullopt;
    emit coverDataChanged();
    co_await loadRoute();
    if (!*alive)
        co_return;
    co_await loadWebPublication();
}

// A reload during routing or saving would read a state the editor is about to replace. Before the
// first load has reached its waypoint step, that load itself brings the data.
bool ParcoursDetailModel::reloadAllowed() const
{
    return initialToolSet_ && !routeModel_->isRouting() && !routeModel_->isSaving();
}

// May run several times at once, since each library revision can start it. Reads happen off the
// main thread; the results replace the members in one stretch without a wait, so track, series,
// waypoints and stages change together.
QCoro::Task<> ParcoursDetailModel::loadRoute()
{
    auto alive = alive_;
    // If load 5 starts while load 4 is waiting, load 4 later finds 5 in the member and discards
    // what it read.
    const auto generation = ++loadGeneration_;
    auto& repository = hub_.repository();
    const Uuid id = routeId_;

    // The session's track (read and decoded once per library revision), its
    // series derived on the pool right after: a 500,000-point route never
    // holds the main thread.
    QCoro::Task<std::shared_ptr<const corvel::LoadedTrack>> reading = session_->track();
    // The continuation captures nothing of this model, so it may finish on the pool after the
    // screen has closed. The qualified type is the session's own; the plain name inside means the
    // struct declared above.
    auto trackFuture = session_->trackFuture().then(
        QThreadPool::globalInstance(), [](Outcome<std::shared_ptr<const corvel::LoadedTrack>> read) {
            auto out = std::make_shared<LoadedTrack>();
            const std::shared_ptr<const corvel::LoadedTrack> loaded = read.value ? *read.value : nullptr;
            // This shared pointer addresses the points but shares ownership of the session's whole
            // loaded track, so nothing is copied and the points stay alive as long as they are
            // used here.
            out->points = loaded ? std::shared_ptr<const Track>(loaded, &loaded->points) : std::make_shared<const Track>();
            out->series = ParcoursMath::series(*out->points);
            return Outcome<std::shared_ptr<LoadedTrack>>{std::move(out), nullptr};
        });
    co_await reading;
    if (!*alive)
        co_return;
    auto trackOutcome = co_await trackFuture;
    if (!*alive)
        co_return;
    // A failed read gives an empty track, which then takes the branch for fewer than two points.
    LoadedTrack loadedTrack = trackOutcome.value && *trackOutcome.value
        ? std::move(**trackOutcome.value)
        : LoadedTrack{std::make_shared<const Track>(), {}};
    const std::size_t n = loadedTrack.points->size();

    if (!initialToolSet_) {
        // Set before the first wait below, so a second load starting meanwhile does not choose the
        // tool or lock the route again. It also opens the way for reloads.
        initialToolSet_ = true;
        auto wpFuture = offMainThread([&repository, id] { return readWaypoints(repository, id); });
        auto wpOutcome = co_await wpFuture;
        if (!*alive)
            co_return;
        const bool stored = wpOutcome.value && *wpOutcome.value && !(*wpOutcome.value)->empty();
        const bool editable = route_.isEditableRoute;
        if (!stored && editable && n > static_cast<std::size_t>(autoLockPointCount)) {
            // A dense route without waypoints would be re-routed into a worse
            // line: it is locked at its first opening.
            co_await awaitEdit(ItemEdits::of(hub_).setEditableRoute(id, false));
            if (!*alive)
                co_return;
            setTool(ParcoursTool::select);
        } else {
            // An editable route with no line yet opens ready for drawing; a route with at least
            // two points opens for selection. The editor is loaded for an editable route only.
            setTool(editable && n < 2 ? ParcoursTool::route : ParcoursTool::select);
            if (editable) {
                co_await routeModel_->load(id);
                if (!*alive)
                    co_return;
            }
        }
    }

    // Fewer than two points make no line to divide, so this branch ends with an empty stage list
    // and reads none from the store.
    if (n < 2) {
        // The points of interest are read whatever the point count, so an
        // edit never writes a list without those already stored.
        auto fewWpFuture = offMainThread([&repository, id] { return readWaypoints(repository, id); });
        auto fewWpOutcome = co_await fewWpFuture;
        if (!*alive)
            co_return;
        // The series always match the track, and no stage outlives it.
        if (generation == loadGeneration_) {
            adoptWaypoints(fewWpOutcome.value ? std::move(*fewWpOutcome.value) : std::nullopt);
            points_ = loadedTrack.points;
            series_ = std::move(loadedTrack.series);
            emit routeDataChanged();
            emit extraWaypointsChanged();
            setStages({});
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
    // Taken after the pending writes have landed and compared at the end. If the count was 7 and
    // the cleaning below adds one write, 8 is expected; 9 means a stage edit came in between, and
    // the list on screen is kept.
    const auto writesAsked = writer_->writesAsked();
    // The lambda shares the points, so they remain valid on the pool even if another load replaces
    // the member.
    auto stageFuture = offMainThread([&repository, id, points = loadedTrack.points] {
        return repository.loadStages(id, *points);
    });
    auto stageOutcome = co_await stageFuture;
    if (!*alive)
        co_return;
    auto cleaned = ParcoursMath::cleanStages(stageOutcome.value ? std::move(*stageOutcome.value) : std::vector<Stage>{}, n);
    if (cleaned.dropped) {
        // The writer reports by callback; the promise turns that into something to wait for, so
        // the load goes on only after the cleaned list has been handled.
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        auto doneFuture = done->future();
        // The empty waypoint field tells the writer to leave the stored waypoints alone, as they
        // have not been read yet at this point.
        writer_->write(stageRequest(routeId_, {false, cleaned.stages, loadedTrack.points, std::nullopt,
                                               [done](std::optional<std::vector<Stage>>) { done->finish(); }}));
        co_await doneFuture;
        if (!*alive)
            co_return;
    }
    // The screen works with at least one stage once there is a line. This one exists in memory
    // only and reaches the store with the next persistStages().
    if (cleaned.stages.empty())
        cleaned.stages.push_back(ParcoursMath::wholeRouteStage(id, n));

    auto wpFuture = offMainThread([&repository, id] { return readWaypoints(repository, id); });
    auto wpOutcome = co_await wpFuture;
    if (!*alive)
        co_return;

    if (generation == loadGeneration_) {
        adoptWaypoints(wpOutcome.value ? std::move(*wpOutcome.value) : std::nullopt);
        // The track changes before the stages are set, so listeners to the stage signals find
        // points that the new indexes refer to.
        points_ = loadedTrack.points;
        series_ = std::move(loadedTrack.series);
        emit routeDataChanged();
        emit extraWaypointsChanged();
        // A stage edit made while this load ran is newer than what it read.
        if (writer_->writesAsked() == writesAsked + (cleaned.dropped ? 1 : 0))
            setStages(std::move(cleaned.stages));
    }
    setIsLoading(false);
    emit loaded();
}

void ParcoursDetailModel::adoptWaypoints(std::optional<std::vector<RouteWaypoint>> waypoints)
{
    // persistStages() reads this flag: after a failed read it sends no waypoint list, since an
    // empty one would replace what is stored.
    waypointsRead_ = waypoints.has_value();
    // Counts waypoints of any role, so it can be true while the filtered list below is empty.
    hasStoredWaypoints_ = waypoints && !waypoints->empty();
    extraWaypoints_.clear();
    for (const auto& w : waypoints.value_or(std::vector<RouteWaypoint>{}))
        if (w.role != RouteWaypoint::Role::stageStop)
            extraWaypoints_.push_back(w);
}

// Built on first use and kept until the track object or the activity type changes, the type
// because it selects the slope scale. A profile of fewer than two points gives empty data. The
// returned reference shows the new content after a rebuild.
const SlopeProfileData& ParcoursDetailModel::slopeData() const
{
    if (slopeTrack_ != points_ || slopeType_ != route_.activityType) {
        const auto profile = ElevationProfileBuilder::build(*points_);
        slopeData_ = profile.size() > 1 ? SlopeProfileData::build(profile, slopeScale(route_.activityType))
                                        : SlopeProfileData{};
        slopeTrack_ = points_;
        slopeType_ = route_.activityType;
    }
    return slopeData_;
}

QCoro::Task<> ParcoursDetailModel::loadWebPublication()
{
    auto alive = alive_;
    auto future = offMainThread([repository = &hub_.repository(), id = routeId_] {
        std::pair<std::optional<std::string>, std::optional<std::string>> out;
        // Separate attempts, so a failure to read the address does not lose the options, and the
        // reverse.
        try {
            out.first = repository->fetchWebPublishedURL(id);
        } catch (const std::exception&) {
        }
        try {
            out.second = repository->fetchWebPublishConfig(id);
        } catch (const std::exception&) {
        }
        return out;
    });
    auto outcome = co_await future;
    if (!*alive || !outcome.value)
        co_return;
    webPublishedURL_ = outcome.value->first;
    webPublishConfig_ = outcome.value->second;
    emit webPublicationChanged();
}

// Updates what the screen shows; nothing is written to the store here.
void ParcoursDetailModel::setWebPublication(std::optional<std::string> url, std::optional<std::string> config)
{
    webPublishedURL_ = std::move(url);
    webPublishConfig_ = std::move(config);
    emit webPublicationChanged();
}

// ---- Stages

void ParcoursDetailModel::persistStages()
{
    // A save closes a drag, so listeners get stagesSettled for the list that is about to be
    // written.
    endStageDrag();
    // The order equals the position in the list: after the middle one of three stages goes, 0 and
    // 2 become 0 and 1.
    for (std::size_t i = 0; i < stages_.size(); ++i)
        stages_[i].order = static_cast<std::int64_t>(i);
    StageWrite request;
    request.editableRoute = route_.isEditableRoute;
    // The request takes its own copy, so edits made while it waits do not alter it.
    request.stages = stages_;
    request.points = points_;
    // Waypoints that could not be read are left as stored.
    if (waypointsRead_)
        request.extraWaypoints = extraWaypoints_;
    if (!request.editableRoute) {
        // The write can outlast the screen; the guarded pointer turns the callback into nothing in
        // that case.
        QPointer<ParcoursDetailModel> self(this);
        request.done = [self](std::optional<std::vector<Stage>> stored) {
            if (!self || !stored)
                return;
            // Each stage takes the stop waypoint the store gave the stage of the
            // same identifier, whatever was added or removed meanwhile.
            bool changed = false;
            for (auto& stage : self->stages_)
                for (const auto& s : *stored)
                    if (s.id == stage.id && s.stopWaypointId != stage.stopWaypointId) {
                        stage.stopWaypointId = s.stopWaypointId;
                        changed = true;
                    }
            // Announced but not saved again: the identifiers came from the store, and another
            // write would only start the same exchange over.
            if (changed)
                self->announceStages();
        };
    }
    writer_->write(stageRequest(routeId_, std::move(request)));
}

void ParcoursDetailModel::updateRouteDates(Date start, Date end)
{
    awaitEdit(ItemEdits::of(hub_).updateDates(routeId_, start, end));
}

// Waits for an edit and passes a failure to the list model when there is one. Callers that do not
// wait for it themselves still get the error shown that way.
QCoro::Task<> ParcoursDetailModel::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    QPointer<ParcoursDetailModel> self(this);
    const ItemEdits::Failure failure = co_await edit;
    if (self && failure && listVM_)
        listVM_->setError(*failure);
}

// Dates the stages from the given day, saves them, then sets the route's own dates from the first
// day to the last stage's. Callers therefore need no persistStages() of their own.
void ParcoursDetailModel::dateStages(Date date)
{
    const auto calendar = ZonedCalendar::current();
    // If the calendar yields no start of day, the date is used as given.
    const Date start = ParcoursMath::startOfDay(date, calendar).value_or(date);
    setStages(ParcoursMath::dateStages(stages_, date, calendar));
    persistStages();
    const Date end = !stages_.empty() && stages_.back().plannedDate ? *stages_.back().plannedDate : start;
    updateRouteDates(start, end);
}

void ParcoursDetailModel::clearStageDates()
{
    for (auto& stage : stages_)
        stage.plannedDate.reset();
    announceStages();
    persistStages();
    const auto calendar = ZonedCalendar::current();
    // updateRouteDates() needs two dates and has no form for none, so an undated route gets today
    // for both.
    const Date today = ParcoursMath::startOfDay(corvel::now(), calendar).value_or(corvel::now());
    updateRouteDates(today, today);
}

void ParcoursDetailModel::removeStage(std::size_t index)
{
    // The last remaining stage cannot be removed, and an index outside the list is ignored.
    if (stages_.size() < 2 || index >= stages_.size())
        return;
    // The selection is let go first, so it does not point to a stage that is about to disappear.
    if (navigation_.selectedStageId() == stages_[index].id)
        navigation_.setSelectedStageId(std::nullopt);
    auto merged = ParcoursMath::removeStage(stages_, index);
    if (!merged)
        return;
    setStages(std::move(*merged));
    // Removing a stage shifts the days of those after it, so a dated route is dated again from its
    // first day; dateStages() also saves. An undated route is just saved.
    if (const auto first = stages_.front().plannedDate)
        dateStages(*first);
    else
        persistStages();
}

void ParcoursDetailModel::cutLastStage()
{
    auto cut = ParcoursMath::cutLastStage(stages_, series_.dists, series_.cumGain,
                                          ParcoursMath::distanceLimitMetres(addKmRaw()),
                                          ParcoursMath::climbLimitMetres(addGainRaw()), routeId_);
    // No result means no cut to make, and the stages stay as they are, unsaved and unannounced.
    if (!cut)
        return;
    setStages(std::move(*cut));
    persistStages();
}

// Divides the whole route afresh from the limits, without looking at the present stages, so their
// names are not carried over by this method. Without a result nothing changes, the selection
// included.
void ParcoursDetailModel::recalculateStages()
{
    auto stages = ParcoursMath::recalculateStages(points_->size(), series_.dists, series_.cumGain,
                                                  ParcoursMath::distanceLimitMetres(recalcKmRaw()),
                                                  ParcoursMath::climbLimitMetres(recalcGainRaw()), routeId_);
    if (!stages)
        return;
    navigation_.setSelectedStageId(std::nullopt);
    // A dated route stays dated from the same day, as the list shows it.
    const auto firstDate = stages_.empty() ? std::nullopt : stages_.front().plannedDate;
    // The first date had to be read before this call, which replaces the list it came from.
    setStages(std::move(*stages));
    if (firstDate)
        dateStages(*firstDate);
    else
        persistStages();
}

void ParcoursDetailModel::beginRename(const Uuid& stageId)
{
    renamingStageId_ = stageId;
    emit alertsChanged();
}

void ParcoursDetailModel::cancelRename()
{
    if (!renamingStageId_)
        return;
    renamingStageId_.reset();
    emit alertsChanged();
}

// Ends the alert opened by beginRename(). Without one open the text is ignored.
void ParcoursDetailModel::applyStageRename(const QString& text)
{
    if (!renamingStageId_)
        return;
    const Uuid id = *renamingStageId_;
    const auto stage = std::find_if(stages_.begin(), stages_.end(), [&](const Stage& s) { return s.id == id; });
    // A reload may have replaced the stages while the alert was open, so the identifier is looked
    // up again and the alert simply closes if it is gone.
    if (stage == stages_.end()) {
        cancelRename();
        return;
    }
    // A blank text is accepted here and leaves the stage with an empty name, unlike a blank route
    // title, which commitTitle() ignores.
    stage->name = ParcoursMath::trimSpacesAndTabs(text.toStdString());
    renamingStageId_.reset();
    emit alertsChanged();
    announceStages();
    persistStages();
}

// ---- Lock

void ParcoursDetailModel::setShowEditableRouteDialog(bool shown)
{
    if (setIfChanged(showEditableRouteDialog_, shown))
        emit alertsChanged();
}

// ---- Selection and edits shared by the map, the outline and the waypoint list

void ParcoursDetailModel::setSelectedPoiId(std::optional<Uuid> id)
{
    if (setIfChanged(selectedPoiId_, id))
        emit selectedPoiIdChanged();
}

void ParcoursDetailModel::setHighlightedWaypointId(std::optional<Uuid> id)
{
    if (setIfChanged(highlightedWaypointId_, id))
        emit highlightedWaypointIdChanged();
}

// Changes and announces the list without saving it; applyExtraWaypoints() is the variant that also
// saves.
void ParcoursDetailModel::setExtraWaypoints(std::vector<RouteWaypoint> waypoints)
{
    if (waypoints == extraWaypoints_)
        return;
    extraWaypoints_ = std::move(waypoints);
    emit extraWaypointsChanged();
}

// Does not save, so the caller has to follow with persistStages() for the name to last.
void ParcoursDetailModel::setStageName(std::size_t index, const std::string& name)
{
    if (index >= stages_.size() || stages_[index].name == name)
        return;
    stages_[index].name = name;
    announceStages();
}

QCoro::Task<> ParcoursDetailModel::setRouteEditable(bool editable)
{
    auto alive = alive_;
    const Uuid id = routeId_;
    co_await awaitEdit(ItemEdits::of(hub_).setEditableRoute(id, editable));
    if (!*alive)
        co_return;
    // Unlocking loads the editor before the route tool is turned on, so the tool finds the route
    // ready. Locking goes the other way: the tool is put down first, then the route is read again.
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

// ---- Map edits

void ParcoursDetailModel::applyStages(std::vector<Stage> stages)
{
    setStages(std::move(stages));
    persistStages();
}

void ParcoursDetailModel::applyExtraWaypoints(std::vector<RouteWaypoint> waypoints)
{
    extraWaypoints_ = std::move(waypoints);
    emit extraWaypointsChanged();
    persistStages();
}

// ---- Header, cover, notes

void ParcoursDetailModel::setTitleDraft(const QString& text)
{
    if (setIfChanged(titleDraft_, text))
        emit titleDraftChanged();
}

void ParcoursDetailModel::commitTitle()
{
    const std::string t = ParcoursMath::trimSpacesAndTabs(titleDraft_.toStdString());
    // A blank or unchanged title makes no edit, so leave() can call this each time the screen is
    // left.
    if (t.empty() || t == route_.title)
        return;
    awaitEdit(ItemEdits::of(hub_).rename(routeId_, t));
}

void ParcoursDetailModel::setNotesDraft(const QString& text)
{
    if (setIfChanged(notesDraft_, text))
        emit notesDraftChanged();
}

bool ParcoursDetailModel::notesChanged() const
{
    // Missing notes count as empty text, so an untouched field on a route without notes is no
    // change.
    return notesDraft_.toStdString() != route_.notes.value_or("");
}

void ParcoursDetailModel::saveNotes()
{
    awaitEdit(ItemEdits::of(hub_).updateNotes(routeId_, notesDraft_.toStdString()));
}

void ParcoursDetailModel::changeType(ActivityType type)
{
    awaitEdit(ItemEdits::of(hub_).changeType(routeId_, type));
}

void ParcoursDetailModel::applyCoverData(std::optional<std::vector<std::uint8_t>> data)
{
    // Copied here because the same data is moved into the edit below. The new cover shows at once,
    // before the store has answered.
    coverData_ = data;
    emit coverDataChanged();
    awaitEdit(ItemEdits::of(hub_).setCoverImage(routeId_, std::move(data)));
}

QCoro::Task<> ParcoursDetailModel::applyCoverFile(QString path)
{
    auto alive = alive_;
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::route);
    // An empty result means the file gave no usable image; the present cover then stays.
    if (!*alive || jpeg.isEmpty())
        co_return;
    applyCoverData(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
}

// Hands over what is still pending: the title draft and the editor's delayed save. The notes draft
// is not saved here.
void ParcoursDetailModel::leave()
{
    commitTitle();
    routeModel_->flushPendingSave();
}

// ---- Calendar

void ParcoursDetailModel::clearCalendarError()
{
    if (!calendarError_)
        return;
    calendarError_.reset();
    emit calendarChanged();
}

// Makes the service on first use, off the main thread, and keeps it. A failed attempt stores
// nothing, so the next call tries again. Null can mean a closed screen as well as no service, so
// callers test their alive flag before anything else.
QCoro::Task<CalendarExportService*> ParcoursDetailModel::calendarService()
{
    if (!calendar_) {
        // The screen may close while the calendar service is being made.
        auto alive = alive_;
        auto future = offMainThread([getter = calendarGetter_] { return &getter(); });
        auto outcome = co_await future;
        if (!*alive)
            co_return nullptr;
        if (outcome.value)
            calendar_ = *outcome.value;
    }
    co_return calendar_;
}

// The route's own event tells whether the calendar holds it; toggleCalendarEvents() builds the
// same key when removing.
QCoro::Task<> ParcoursDetailModel::refreshCalendarState()
{
    auto alive = alive_;
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive || !calendar)
        co_return;
    const bool saved = co_await calendar->hasEvent("corvel:route/" + routeId_.toString());
    if (!*alive)
        co_return;
    if (setIfChanged(calendarSaved_, saved))
        emit calendarChanged();
}

QCoro::Task<> ParcoursDetailModel::toggleCalendarEvents()
{
    // A second press while one run is waiting is ignored, so adding and removing do not overlap.
    if (isCalendarBusy_)
        co_return;
    auto alive = alive_;
    isCalendarBusy_ = true;
    emit calendarChanged();
    // The events are built from the stored stages: the writes asked for first land.
    auto idle = writer_->whenIdle();
    co_await idle;
    if (!*alive)
        co_return;
    CalendarExportService* calendar = co_await calendarService();
    if (!*alive)
        co_return;
    auto events = co_await CalendarExportService::routeEvents(route_, hub_.repository());
    if (!*alive)
        co_return;
    // The calendar calls and the search for old keys report failure by exception; it ends in the
    // message below, with calendarSaved_ unchanged because that is set only after the call has
    // succeeded.
    try {
        if (!calendar) {
            calendarError_ = QStringLiteral("Aucun calendrier inscriptible n'est disponible sur cet ordinateur.");
        } else if (calendarSaved_) {
            // Every event the route may have put there goes, also those of
            // stages whose date was cleared since: they are found by their key.
            std::set<std::string> keys;
            // The set of keys keeps an event from being listed twice by the passes that follow.
            for (const auto& e : events)
                keys.insert(e.identityKey);
            CalendarEvent routeEvent;
            routeEvent.identityKey = "corvel:route/" + routeId_.toString();
            routeEvent.startDate = route_.startDate;
            if (!keys.count(routeEvent.identityKey))
                events.push_back(routeEvent);
            for (const auto& stage : stages_) {
                CalendarEvent e;
                e.identityKey = "corvel:stage/" + stage.id.toString();
                // An undated stage still needs some start date to fill the event, so it borrows
                // the route's.
                e.startDate = stage.plannedDate.value_or(route_.startDate);
                if (!keys.insert(e.identityKey).second)
                    continue;
                events.push_back(e);
            }
            // Stages removed since their events were added are no longer on
            // screen: their keys are those the calendar remembers whose stage
            // belongs to no other route.
            auto finding = offMainThread([calendar, repository = &hub_.repository(), id = routeId_] {
                static constexpr std::string_view prefix = "corvel:stage/";
                std::set<Uuid> others;
                for (const auto& route : repository->fetchSummaries())
                    if (route.isCourse && route.id != id)
                        for (const auto& stage : repository->fetchStages(route.id))
                            others.insert(stage.id);
                std::vector<std::string> gone;
                for (auto& key : calendar->rememberedKeysNow(prefix)) {
                    // The prefix has 13 characters, and what follows is read as the stage's
                    // identifier. A key that does not parse is left alone.
                    const auto stageId = Uuid::parse(std::string_view(key).substr(prefix.size()));
                    // Present stages of this route pass this test too; the insertion into the set
                    // below skips them.
                    if (stageId && !others.count(*stageId))
                        gone.push_back(std::move(key));
                }
                return gone;
            });
            auto found = co_await finding;
            if (!*alive)
                co_return;
            // If the search failed this throws, so nothing is removed on the basis of an
            // incomplete list.
            for (auto& key : found.valueOrThrow()) {
                if (!keys.insert(key).second)
                    continue;
                CalendarEvent e;
                e.identityKey = std::move(key);
                e.startDate = route_.startDate;
                events.push_back(std::move(e));
            }
            co_await calendar->removeEvents(events);
            if (!*alive)
                co_return;
            calendarSaved_ = false;
        } else if (events.empty()) {
            calendarError_ = QStringLiteral(
                "Aucune étape datée : renseignez les dates des étapes pour les ajouter au calendrier.");
        } else {
            co_await calendar->upsertEvents(events);
            if (!*alive)
                co_return;
            calendarSaved_ = true;
        }
    } catch (const std::exception& e) {
        // The exception can arrive after a wait, so the screen may have closed before the message
        // is stored.
        if (!*alive)
            co_return;
        calendarError_ = QString::fromUtf8(e.what());
    }
    // Reached after an addition, a removal, a message or a caught failure alike, so the button
    // becomes usable again and one signal shows the outcome.
    isCalendarBusy_ = false;
    emit calendarChanged();
}

// ---- Reverse, split, duplicate

void ParcoursDetailModel::reverseRequested()
{
    // With stages present the request only opens a confirmation, and confirmReverse() goes on from
    // there; without stages the reversal starts directly.
    if (!stages_.empty()) {
        showReverseConfirm_ = true;
        emit alertsChanged();
        return;
    }
    startReverse();
}

void ParcoursDetailModel::confirmReverse(bool confirmed)
{
    showReverseConfirm_ = false;
    emit alertsChanged();
    if (confirmed)
        startReverse();
}

QCoro::Task<> ParcoursDetailModel::startReverse()
{
    co_await hub_.reverseRoute(routeId_);
}

// Opens the confirmation when there are stages, otherwise the sheet itself. The cut is made later
// by split(), with the index chosen there.
void ParcoursDetailModel::splitRequested()
{
    if (!stages_.empty())
        showSplitConfirm_ = true;
    else
        showSplitSheet_ = true;
    emit alertsChanged();
}

void ParcoursDetailModel::confirmSplit(bool confirmed)
{
    // Both flags change before the single signal, so listeners see the confirmation replaced by
    // the sheet without a moment with neither.
    showSplitConfirm_ = false;
    if (confirmed)
        showSplitSheet_ = true;
    emit alertsChanged();
}

void ParcoursDetailModel::closeSplitSheet()
{
    if (setIfChanged(showSplitSheet_, false))
        emit alertsChanged();
}

QCoro::Task<bool> ParcoursDetailModel::split(std::int64_t index)
{
    auto alive = alive_;
    const bool done = co_await hub_.splitActivity(route_, index);
    // The sheet closes on success only, so after a failure the user can choose again. The result
    // is returned even if the screen has closed meanwhile.
    if (*alive && done)
        closeSplitSheet();
    co_return done;
}

void ParcoursDetailModel::duplicateRequested()
{
    startDuplicate();
}

QCoro::Task<> ParcoursDetailModel::startDuplicate()
{
    co_await hub_.duplicateRoute(route_);
}

} // namespace corvel
