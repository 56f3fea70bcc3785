#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelQt/SettingsWatch.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/CoverImage.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ClimbCounter.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace Keys = PreferenceKeys;
namespace R = ActivityDetailRules;

namespace {

const PreferenceKey<bool>& sectionKey(DetailSection section)
{
    switch (section) {
    case DetailSection::info: return Keys::detailSectionInfo;
    case DetailSection::heartRate: return Keys::detailSectionHeartRate;
    case DetailSection::map: return Keys::detailSectionMap;
    case DetailSection::profile: return Keys::detailSectionProfile;
    case DetailSection::segments: return Keys::detailSectionSegments;
    case DetailSection::pois: return Keys::detailSectionPOIs;
    case DetailSection::photos: return Keys::detailSectionPhotos;
    case DetailSection::notes: break;
    }
    return Keys::detailSectionNotes;
}

std::optional<double> aboveZero(double value)
{
    if (value > 0)
        return value;
    return std::nullopt;
}

/// The derived data of a track read on the pool; a failed read counts as no track, as `ensureTrack` gives it.
Outcome<DerivedTrackData> deriveOffMainThread(const Outcome<std::shared_ptr<const LoadedTrack>>& read, ActivityType type,
                                              double seconds, double radius)
{
    static const Track none;
    const Track& points = read.value && *read.value ? (*read.value)->points : none;
    try {
        return {ActivityDetailModel::derive(points, type, seconds, radius), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

std::optional<std::string> orNone(const std::function<std::optional<std::string>()>& read)
{
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

ActivityDetailModel::ActivityDetailModel(Environment environment, ActivitySummary activity, QObject* parent)
    : QObject(parent), env_(environment), activity_(std::move(activity))
{
    Q_ASSERT(env_.services);
    if (!env_.session)
        env_.session = std::make_shared<ItemSession>(*env_.services,
                                                     ItemIdentity{ItemKind::activity, activity_.id, std::nullopt});
    titleDraft_ = QString::fromStdString(activity_.title);
    notesDraft_ = QString::fromStdString(activity_.notes.value_or(std::string()));
    applyProfileDefaults();
    // The settings are shared by every activity screen: a section collapsed in one collapses everywhere.
    new SettingsWatch(defaults(),
                      {Keys::detailSectionInfo.name, Keys::detailSectionHeartRate.name, Keys::detailSectionMap.name,
                       Keys::detailSectionProfile.name, Keys::detailSectionSegments.name,
                       Keys::detailSectionPOIs.name, Keys::detailSectionPhotos.name, Keys::detailSectionNotes.name,
                       Keys::detailMapHeight.name, Keys::trackColorMode.name, Keys::slopeOverlayEnabled.name,
                       Keys::slopeOverlayOpacity.name},
                      [this] { emit settingsChanged(); }, this);
    new SettingsWatch(defaults(), {Keys::pauseThresholdMinutes.name, Keys::pauseRadiusMeters.name},
                      [this] { startDerived(); }, this);
    connect(env_.services, &AppServices::libraryRevisionChanged, this, [this] {
        // The track may have changed (repair, elevation): read it again and derive anew.
        runningIdentity_.clear();
        startDerived();
    });
    if (env_.listVM)
        connect(env_.listVM, &WindowListModel::renamingChanged, this, &ActivityDetailModel::actionsChanged);
    if (env_.window)
        connect(env_.window, &WindowModel::mapFullscreenChanged, this, [this] {
            if (!env_.isStandaloneWindow)
                emit fullscreenChanged();
        });
    watchCounters();
    segments_ = std::make_unique<ActivitySegmentsModel>(*this);
}

ActivityDetailModel::~ActivityDetailModel() = default;

Settings& ActivityDetailModel::defaults() const { return env_.services->defaults(); }

// ---- The activity shown

void ActivityDetailModel::setActivity(ActivitySummary activity)
{
    if (activity == activity_)
        return;
    const bool newId = activity.id != activity_.id;
    const bool newTitle = activity.title != activity_.title;
    activity_ = std::move(activity);
    if (newId) {
        env_.session->show(ItemIdentity{ItemKind::activity, activity_.id, std::nullopt});
        reloadForNewActivity();
    } else if (newTitle && !titleFocused_) {
        setTitleDraft(QString::fromStdString(activity_.title));
    }
    emit activityChanged();
    emit actionsChanged();
    startDerived();
}

void ActivityDetailModel::appear()
{
    layerRaw_ = env_.session->layerRaw();
    emit layerChanged();
    setNotesDraft(QString::fromStdString(activity_.notes.value_or(std::string())));
    setTitleDraft(QString::fromStdString(activity_.title));
    startLoads(true);
    startDerived();
}

void ActivityDetailModel::reloadForNewActivity()
{
    ++generation_;
    setNotesDraft(QString::fromStdString(activity_.notes.value_or(std::string())));
    setTitleDraft(QString::fromStdString(activity_.title));
    if (sensorSeries_) {
        sensorSeries_.reset();
        emit sensorSeriesChanged();
    }
    if (coverData_) {
        coverData_.reset();
        emit coverDataChanged();
    }
    poisLoaded_ = false;
    if (!pois_.empty() || !poiMapItems_.empty()) {
        pois_.clear();
        poiMapItems_.clear();
        emit poisChanged();
    }
    // Nor the previous activity's published page or film: their cards would show its addresses.
    if (publishedURL_ || publishConfigJSON_ || filmPublishedURL_) {
        publishedURL_.reset();
        publishConfigJSON_.reset();
        filmPublishedURL_.reset();
        emit publicationChanged();
    }
    track_.reset();
    highlighted_.reset();
    // The previous activity's event must never show as this one's: the calendar
    // state is asked again, and reads false until it answers.
    if (calendarSaved_) {
        calendarSaved_ = false;
        emit actionsChanged();
    }
    applyProfileDefaults();
    startLoads(true);
}

void ActivityDetailModel::startLoads(bool withCalendarState)
{
    loadPublicationState();
    loadMediaState();
    reloadSensorSeries();
    loadCover();
    loadPOIs();
    if (withCalendarState)
        loadCalendarState();
}

void ActivityDetailModel::endLoad()
{
    if (--runningLoads_ == 0)
        emit loadsFinished();
}

// ---- Track and derived data

double ActivityDetailModel::pauseSeconds() const { return defaults().value(Keys::pauseThresholdMinutes) * 60.0; }

double ActivityDetailModel::pauseRadiusMeters() const { return defaults().value(Keys::pauseRadiusMeters); }

QString ActivityDetailModel::derivedIdentity() const
{
    return R::derivedIdentity(activity_.id, activity_.activityType, defaults().value(Keys::pauseThresholdMinutes),
                              defaults().value(Keys::pauseRadiusMeters));
}

DerivedTrackData ActivityDetailModel::derive(const Track& points, ActivityType type, double pauseSeconds,
                                             double radiusMeters)
{
    DerivedTrackData d;
    if (points.empty()) {
        d.hasTrack = false;
        return d;
    }
    if (type == ActivityType::climbing) {
        std::vector<double> altitudes;
        for (const TrackPoint& p : points)
            if (p.altitude)
                altitudes.push_back(*p.altitude);
        if (altitudes.size() >= 2)
            d.climbCount = ClimbCounter::countClimbs(altitudes, 3.0);
    }
    if (R::isStationary(type))
        return d;
    const ElevationProfile profile = ElevationProfileBuilder::build(points);
    const PhaseDurations phases = ElevationProfileBuilder::phaseDurations(profile, pauseSeconds, radiusMeters, 1.0);
    d.ascentTime = aboveZero(phases.ascent);
    d.descentTime = aboveZero(phases.descent);
    d.flatTime = aboveZero(phases.flat);
    d.movingTime = aboveZero(phases.ascent + phases.descent + phases.flat);
    d.pausedTime = aboveZero(phases.pause);
    return d;
}

QCoro::Task<std::shared_ptr<const LoadedTrack>> ActivityDetailModel::ensureTrack()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::int64_t revision = env_.services->libraryRevision();
    if (track_ && track_->id == id && track_->revision == revision)
        co_return track_;
    // The session reads and decodes it once for every section of the screen; a
    // waiting read does not keep it (nor its hub) beyond the model.
    ItemSession* session = env_.session.get();
    beginLoad();
    std::shared_ptr<const LoadedTrack> loaded = co_await session->track();
    if (!self)
        co_return loaded;
    endLoad();
    if (activity_.id == id && loaded->revision == env_.services->libraryRevision()
        && (!track_ || track_ != loaded)) {
        track_ = loaded;
        emit trackChanged();
    }
    co_return loaded;
}

void ActivityDetailModel::startDerived()
{
    const QString identity = derivedIdentity();
    if (identity == runningIdentity_)
        return;
    runningIdentity_ = identity;
    recomputeTask();
}

QCoro::Task<> ActivityDetailModel::recomputeTask()
{
    QPointer<ActivityDetailModel> self(this);
    const std::uint64_t run = ++derivedGeneration_;
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    const ActivityType type = activity_.activityType;
    const double seconds = pauseSeconds();
    const double radius = pauseRadiusMeters();
    beginLoad();
    // The derivation follows the track's read on the pool at once: it does not
    // wait for the main thread to take the track in and draw it first.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> tracking = ensureTrack();
    std::optional<QFuture<Outcome<DerivedTrackData>>> deriving;
    if (!track_ || track_->id != id || track_->revision != env_.services->libraryRevision())
        deriving = env_.session->trackFuture().then(
            QThreadPool::globalInstance(), [type, seconds, radius](Outcome<std::shared_ptr<const LoadedTrack>> read) {
                return deriveOffMainThread(read, type, seconds, radius);
            });
    std::shared_ptr<const LoadedTrack> loaded = co_await tracking;
    if (!self)
        co_return;
    if (!deriving)
        deriving = offMainThread([loaded, type, seconds, radius] { return derive(loaded->points, type, seconds, radius); });
    QFuture<Outcome<DerivedTrackData>> derivation = *deriving;
    Outcome<DerivedTrackData> outcome = co_await derivation;
    if (!self)
        co_return;
    // Only the newest run for the activity still shown publishes: a late result
    // for another activity would otherwise show (and later be saved) as this one's.
    if (run != derivedGeneration_ || !isCurrent(id, generation) || !outcome.value) {
        ++droppedResults_;
        endLoad();
        co_return;
    }
    ++publishedDerived_;
    if (setIfChanged(derived_, *outcome.value))
        emit derivedChanged();
    emit actionsChanged();
    endLoad();
}

// ---- Loads

QCoro::Task<> ActivityDetailModel::loadPublicationState()
{
    struct Publication {
        std::optional<std::string> url, config, film;
    };
    QPointer<ActivityDetailModel> self(this);
    // Only the activity still shown publishes; the session goes with the model, never later.
    ItemSession* session = env_.session.get();
    beginLoad();
    const bool published = co_await session->load(
        this,
        [&repository = env_.services->repository(), id = activity_.id] {
            Publication p;
            p.url = orNone([&] { return repository.fetchWebPublishedURL(id); });
            p.config = orNone([&] { return repository.fetchWebPublishConfig(id); });
            p.film = orNone([&] { return repository.fetchFilmPublishedURL(id); });
            return p;
        },
        [this](Publication p) {
            bool changed = setIfChanged(publishedURL_, p.url);
            changed |= setIfChanged(publishConfigJSON_, p.config);
            changed |= setIfChanged(filmPublishedURL_, p.film);
            if (changed)
                emit publicationChanged();
        });
    if (!self)
        co_return;
    if (!published)
        ++droppedResults_;
    endLoad();
}

QCoro::Task<> ActivityDetailModel::loadMediaState()
{
    QPointer<ActivityDetailModel> self(this);
    // Only the activity still shown publishes; the session goes with the model, never later.
    ItemSession* session = env_.session.get();
    beginLoad();
    const bool published = co_await session->load(
        this,
        [&repository = env_.services->repository(), id = activity_.id] {
            try {
                if (auto data = repository.fetchMediaState(id))
                    return MediaStateCodec::decode(*data);
            } catch (...) {
            }
            return MediaState{};
        },
        [this](MediaState state) {
            if (setIfChanged(mediaState_, std::move(state)))
                emit mediaStateChanged();
        });
    if (!self)
        co_return;
    if (!published)
        ++droppedResults_;
    endLoad();
}

QCoro::Task<> ActivityDetailModel::reloadSensorSeries()
{
    QPointer<ActivityDetailModel> self(this);
    // Only the activity still shown publishes; the session goes with the model, never later.
    ItemSession* session = env_.session.get();
    beginLoad();
    const bool published = co_await session->load(
        this,
        [&repository = env_.services->repository(), id = activity_.id]() -> std::optional<SensorSeries> {
            try {
                if (auto data = repository.fetchSensorData(id))
                    return SensorSeriesCodec::decode(*data);
            } catch (...) {
            }
            return std::nullopt;
        },
        [this](std::optional<SensorSeries> series) {
            if (setIfChanged(sensorSeries_, std::move(series)))
                emit sensorSeriesChanged();
        });
    if (!self)
        co_return;
    if (!published)
        ++droppedResults_;
    endLoad();
}

QCoro::Task<> ActivityDetailModel::loadCover()
{
    QPointer<ActivityDetailModel> self(this);
    // Only the activity still shown publishes; the session goes with the model, never later.
    ItemSession* session = env_.session.get();
    beginLoad();
    const bool published = co_await session->load(
        this,
        [&repository = env_.services->repository(), id = activity_.id]() -> std::optional<QByteArray> {
            try {
                if (auto data = repository.fetchCoverImageData(id); data && !data->empty())
                    return QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
            } catch (...) {
            }
            return std::nullopt;
        },
        [this](std::optional<QByteArray> cover) {
            if (setIfChanged(coverData_, std::move(cover)))
                emit coverDataChanged();
        });
    if (!self)
        co_return;
    if (!published)
        ++droppedResults_;
    endLoad();
}

QCoro::Task<> ActivityDetailModel::loadPOIs()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    SqliteActivityRepository& repository = env_.services->repository();
    beginLoad();
    // A read that throws gives no list at all (not an empty one), so that nothing writes over the stored one.
    auto reading = offMainThread([&repository, id] {
        if (auto data = repository.fetchPOIData(id)) {
            // A stored list that does not decode is not an empty one: not read either.
            if (auto read = POICodec::read(*data))
                return std::move(*read);
            throw std::runtime_error("poiData does not decode");
        }
        return std::vector<TrackPOI>{};
    });
    auto outcome = co_await reading;
    if (!self)
        co_return;
    if (!isCurrent(id, generation)) {
        ++droppedResults_;
        endLoad();
        co_return;
    }
    poisLoaded_ = outcome.value.has_value();
    pois_ = outcome.value ? std::move(*outcome.value) : std::vector<TrackPOI>{};
    co_await refreshPOIMapItems();
    if (!self)
        co_return;
    endLoad();
}

void ActivityDetailModel::setPois(std::vector<TrackPOI> pois)
{
    if (pois == pois_)
        return;
    pois_ = std::move(pois);
    emit poisChanged();
    refreshPOIMapItems();
}

QCoro::Task<> ActivityDetailModel::refreshPOIMapItems()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    if (pois_.empty()) {
        poiMapItems_.clear();
        emit poisChanged();
        co_return;
    }
    std::shared_ptr<const LoadedTrack> loaded = co_await ensureTrack();
    if (!self)
        co_return;
    if (!isCurrent(id, generation)) {
        ++droppedResults_;
        co_return;
    }
    std::vector<MapPOIItem> items;
    if (!loaded->points.empty()) {
        const MediaTrackResolver resolver(loaded->points);
        for (const TrackPOI& poi : pois_) {
            const R::PoiMarkerStyle style = R::poiMarkerStyle(poi.kind);
            MapPOIItem item;
            item.id = poi.id;
            const auto at = resolver.coordinate(poi.posMeters);
            item.coordinate = Coordinate{at.latitude, at.longitude};
            item.title = QString::fromStdString(poi.name);
            item.systemImage = style.symbol;
            item.color = style.color;
            items.push_back(std::move(item));
        }
    }
    poiMapItems_ = std::move(items);
    emit poisChanged();
}

QCoro::Task<> ActivityDetailModel::loadCalendarState()
{
    QPointer<ActivityDetailModel> self(this);
    if (!env_.calendar)
        co_return;
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    const std::uint64_t toggles = calendarToggles_;
    beginLoad();
    const bool saved = co_await env_.calendar->hasEvent(R::calendarKey(id));
    if (!self)
        co_return;
    if (!isCurrent(id, generation) || toggles != calendarToggles_ || isCalendarBusy_) {
        ++droppedResults_;
        endLoad();
        co_return;
    }
    if (setIfChanged(calendarSaved_, saved))
        emit actionsChanged();
    endLoad();
}

std::optional<std::string> ActivityDetailModel::filmAddress() const
{
    if (filmPublishedURL_ && R::isWebAddress(*filmPublishedURL_))
        return filmPublishedURL_;
    return std::nullopt;
}

// ---- Title, notes, type, kind

void ActivityDetailModel::setTitleDraft(const QString& text)
{
    if (setIfChanged(titleDraft_, text))
        emit titleDraftChanged();
}

void ActivityDetailModel::setTitleFocused(bool focused)
{
    const bool lost = titleFocused_ && !focused;
    titleFocused_ = focused;
    if (lost)
        commitTitle();
}

QCoro::Task<> ActivityDetailModel::commitTitle()
{
    QPointer<ActivityDetailModel> self(this);
    const R::TitleCommit commit = R::commitTitle(titleDraft_.toStdString(), activity_.title);
    switch (commit.kind) {
    case R::TitleCommit::Kind::revert: setTitleDraft(QString::fromStdString(activity_.title)); co_return;
    case R::TitleCommit::Kind::nothing: co_return;
    case R::TitleCommit::Kind::rename: break;
    }
    co_await awaitEdit(ItemEdits::of(*env_.services).rename(activity_.id, commit.title));
}

QCoro::Task<> ActivityDetailModel::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    QPointer<ActivityDetailModel> self(this);
    const ItemEdits::Failure failure = co_await edit;
    // The failure shows in the window's list, where the list's own edits show theirs.
    if (self && failure && env_.listVM)
        env_.listVM->setError(*failure);
}

void ActivityDetailModel::setNotesDraft(const QString& text)
{
    if (setIfChanged(notesDraft_, text))
        emit notesDraftChanged();
}

bool ActivityDetailModel::canSaveNotes() const
{
    return notesDraft_ != QString::fromStdString(activity_.notes.value_or(std::string()));
}

QCoro::Task<> ActivityDetailModel::saveNotes()
{
    QPointer<ActivityDetailModel> self(this);
    co_await awaitEdit(ItemEdits::of(*env_.services).updateNotes(activity_.id, notesDraft_.toStdString()));
}

QCoro::Task<> ActivityDetailModel::changeType(ActivityType type)
{
    QPointer<ActivityDetailModel> self(this);
    co_await awaitEdit(ItemEdits::of(*env_.services).changeType(activity_.id, type));
}

QCoro::Task<> ActivityDetailModel::setIsCourse(bool isCourse)
{
    QPointer<ActivityDetailModel> self(this);
    co_await awaitEdit(ItemEdits::of(*env_.services).setIsCourse(activity_.id, isCourse));
}

QCoro::Task<> ActivityDetailModel::makeRouteFromTrack()
{
    QPointer<ActivityDetailModel> self(this);
    QPointer<AppNavigationModel> navigation = env_.navigation;
    if (!navigation)
        co_return;
    QPointer<WindowListModel> list = env_.listVM;
    const std::optional<Uuid> route = co_await env_.services->createRouteFromActivity(activity_.id);
    if (!self)
        co_return;
    if (!route)
        co_return;
    if (list)
        co_await list->reload();
    if (navigation)
        navigation->selectCourse(*route);
}

// ---- Cover

void ActivityDetailModel::setCover(std::optional<QByteArray> data)
{
    if (setIfChanged(coverData_, data))
        emit coverDataChanged();
    saveCover(activity_.id, std::move(data));
}

QCoro::Task<> ActivityDetailModel::saveCover(Uuid id, std::optional<QByteArray> data)
{
    std::optional<std::vector<std::uint8_t>> bytes;
    if (data)
        bytes.emplace(data->begin(), data->end());
    co_await awaitEdit(ItemEdits::of(*env_.services).setCoverImage(id, std::move(bytes)));
}

QCoro::Task<> ActivityDetailModel::pickCover(QString path)
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::activity);
    if (!self)
        co_return;
    if (jpeg.isEmpty())
        co_return;
    if (isCurrent(id, generation)) {
        setCover(jpeg);
        co_return;
    }
    // The screen moved on meanwhile: the picked photo still belongs to the activity it was picked for.
    co_await saveCover(id, jpeg);
    if (!self)
        co_return;
}

// ---- Settings

bool ActivityDetailModel::isExpanded(DetailSection section) const { return defaults().value(sectionKey(section)); }

void ActivityDetailModel::setExpanded(DetailSection section, bool expanded)
{
    if (isExpanded(section) == expanded)
        return;
    defaults().set(sectionKey(section), expanded);
    emit settingsChanged();
}

MapLayer ActivityDetailModel::mapLayer() const { return R::resolvedLayer(layerRaw_); }

void ActivityDetailModel::setMapLayer(MapLayer layer)
{
    const std::string raw(rawValue(layer));
    layerRaw_ = raw;
    env_.session->setLayerRaw(raw);
    emit layerChanged();
}

TrackColorMode ActivityDetailModel::trackColorMode() const
{
    return R::trackColorModeFrom(defaults().value(Keys::trackColorMode));
}

void ActivityDetailModel::setTrackColorMode(TrackColorMode mode)
{
    if (mode == trackColorMode() && defaults().value(Keys::trackColorMode) == rawValue(mode))
        return;
    defaults().set(Keys::trackColorMode, std::string(rawValue(mode)));
    emit settingsChanged();
}

bool ActivityDetailModel::slopeOverlayEnabled() const { return defaults().value(Keys::slopeOverlayEnabled); }

double ActivityDetailModel::slopeOverlayOpacity() const { return defaults().value(Keys::slopeOverlayOpacity); }

void ActivityDetailModel::setSlopeOverlay(bool enabled, double opacity)
{
    if (enabled == slopeOverlayEnabled() && opacity == slopeOverlayOpacity())
        return;
    defaults().set(Keys::slopeOverlayEnabled, enabled);
    defaults().set(Keys::slopeOverlayOpacity, opacity);
    emit settingsChanged();
}

double ActivityDetailModel::mapSlopeOpacity() const { return slopeOverlayEnabled() ? slopeOverlayOpacity() : 0.0; }

double ActivityDetailModel::mapHeight() const { return defaults().value(Keys::detailMapHeight); }

void ActivityDetailModel::mapHeightDragChanged(double dy)
{
    const double height = drag_.changed(mapHeight(), dy);
    if (height == mapHeight())
        return;
    defaults().set(Keys::detailMapHeight, height);
    emit settingsChanged();
}

void ActivityDetailModel::mapHeightDragEnded() { drag_.ended(); }

void ActivityDetailModel::resizeFullscreenProfile(double upward)
{
    if (setIfChanged(fsProfileHeight_, R::resizedFullscreenProfile(fsProfileHeight_, upward)))
        emit fsProfileChanged();
}

void ActivityDetailModel::toggleFullscreenProfile()
{
    showFsProfile_ = !showFsProfile_;
    emit fsProfileChanged();
}

bool ActivityDetailModel::fullscreenMap() const
{
    if (env_.isStandaloneWindow || !env_.window)
        return ownFullscreen_;
    return env_.window->mapFullscreen();
}

void ActivityDetailModel::setFullscreenMap(bool value)
{
    if (env_.isStandaloneWindow || !env_.window) {
        if (setIfChanged(ownFullscreen_, value))
            emit fullscreenChanged();
        return;
    }
    env_.window->setMapFullscreen(value);
}

void ActivityDetailModel::setProfileMetric(ProfileMetric metric)
{
    if (setIfChanged(profileMetric_, metric))
        emit profileChanged();
}

void ActivityDetailModel::setProfileMode(ProfileMode mode)
{
    if (setIfChanged(profileMode_, mode))
        emit profileChanged();
}

void ActivityDetailModel::applyProfileDefaults()
{
    const auto [metric, mode] = R::profileDefaults(activity_.activityType, profileMode_);
    bool changed = setIfChanged(profileMetric_, metric);
    changed |= setIfChanged(profileMode_, mode);
    if (changed)
        emit profileChanged();
}

void ActivityDetailModel::setHighlightedCoordinate(std::optional<Coordinate> coordinate)
{
    if (setIfChanged(highlighted_, coordinate))
        emit highlightChanged();
}

} // namespace corvel
