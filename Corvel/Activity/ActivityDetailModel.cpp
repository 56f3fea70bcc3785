/*
 * Keeps the state behind one activity screen and fills it with coroutines that wait for reads and
 * derivations, then publish by signal. appear and setActivity start the work; a new identifier
 * moves the session on, raises generation_ and loads everything again. The track comes from the
 * session through ensureTrack and feeds both the derived profile and the markers of the points of
 * interest. Because the screen may change or close during a wait, a coroutine holds a QPointer to
 * the model, checks it after waiting, and compares the id and generation it started with before
 * storing. Running loads share one counter, and loadsFinished goes out when it returns to zero.
 */
#include "Corvel/Activity/ActivityDetailModel.h"

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/ActivityProfileModel.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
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
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace Keys = PreferenceKeys;
namespace R = ActivityDetailRules;

namespace {

// Returns a reference to the key itself, not to a copy. The notes case breaks out to the last
// return, so a value outside the enumeration also gets a key, and with no default label a compiler
// can warn about a section added without one.
const PreferenceKey<bool>& detailSectionKey(DetailSection section)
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

using DerivedOutcome = Outcome<std::shared_ptr<const DerivedProfile>>;

/// The track's one derivation; none for no track.
std::shared_ptr<const DerivedProfile> deriveProfile(const LoadedTrack& track,
                                                    const ActivityStatsCalculator::FigureRule& rule)
{
    // No points is a valid result, not a failure: the null pointer is published and tells the
    // readers that there is no track.
    if (track.points.empty())
        return nullptr;
    DerivedProfile derived = ProfileDerivation::derive(track.points, track.partStarts, rule);
    // Filled in before the profile is wrapped as const, since it is shared from then on and
    // nothing may change it.
    derived.typeItsSpeedsFit = ActivityStatsCalculator::typeItsSpeedsFit(track.points, track.partStarts, rule);
    return std::make_shared<const DerivedProfile>(std::move(derived));
}

/// The same of a track read on the pool; a failed read counts as no track, as `ensureTrack` gives it.
DerivedOutcome deriveOffMainThread(const Outcome<std::shared_ptr<const LoadedTrack>>& read,
                                   const ActivityStatsCalculator::FigureRule& rule)
{
    static const LoadedTrack none;
    // Two things can be missing: the value, when the read failed, and the pointer inside it. Both
    // fall back to the empty track, which deriveProfile turns into a null profile.
    const LoadedTrack& track = read.value && *read.value ? **read.value : none;
    try {
        return {deriveProfile(track, rule), nullptr};
    } catch (...) {
        // A throw becomes an outcome without a value, which recomputeTask drops and counts. That
        // differs from a track without points, whose outcome has a value that is a null pointer.
        return {std::nullopt, std::current_exception()};
    }
}

} // namespace

ActivityDetailModel::ActivityDetailModel(Environment environment, ActivitySummary activity, QObject* parent)
    : QObject(parent), env_(environment), activity_(std::move(activity))
{
    // The services are the one reference the model cannot do without; the list and the window may
    // be null and are tested where they are used.
    Q_ASSERT(env_.services);
    // From here on the session is set, which session() and the loads rely on when they dereference
    // it unchecked.
    if (!env_.session)
        env_.session = std::make_shared<ItemSession>(*env_.services,
                                                     ItemIdentity{ItemKind::activity, activity_.id, std::nullopt});
    // Each section model receives this model while it is still being built. Its constructor must
    // not reach for a section made further down, whose pointer is still null.
    header_ = std::make_unique<ActivityHeaderModel>(*this);
    map_ = std::make_unique<ActivityMapModel>(*this);
    profile_ = std::make_unique<ActivityProfileModel>(*this);
    actions_ = std::make_unique<ActivityActionsModel>(*this);
    publication_ = std::make_unique<ActivityPublicationModel>(*this);
    connect(map_.get(), &ActivityMapModel::settingsChanged, this, &ActivityDetailModel::settingsChanged);
    // The settings are shared by every activity screen: a section collapsed in one collapses everywhere.
    new SettingsWatch(defaults(),
                      {Keys::detailSectionInfo.name, Keys::detailSectionHeartRate.name, Keys::detailSectionMap.name,
                       Keys::detailSectionProfile.name, Keys::detailSectionSegments.name,
                       Keys::detailSectionPOIs.name, Keys::detailSectionPhotos.name, Keys::detailSectionNotes.name,
                       Keys::detailMapHeight.name, Keys::trackColorMode.name, Keys::slopeOverlayEnabled.name,
                       Keys::slopeOverlayOpacity.name},
                      [this] { emit settingsChanged(); }, this);
    // These two settings are part of derivedIdentity, so a changed value gives a new identity and
    // startDerived runs the derivation again.
    new SettingsWatch(defaults(), {Keys::pauseThresholdMinutes.name, Keys::pauseRadiusMeters.name},
                      [this] { startDerived(); }, this);
    connect(env_.services, &AppServices::libraryRevisionChanged, this, [this] {
        // The track may have changed (repair, elevation): read it again and derive anew.
        runningIdentity_.clear();
        // The identity does not contain the library revision. Without clearing it first,
        // startDerived would find it unchanged and return.
        startDerived();
    });
    segments_ = std::make_unique<ActivitySegmentsModel>(*this);
    media_ = std::make_unique<ActivityMediaState>(*env_.services, *env_.session, activity_);
    // media_ is the context object of the connection, so the connection ends with it and the
    // lambda cannot run on a destroyed media state.
    connect(this, &ActivityDetailModel::activityChanged, media_.get(), [this] { media_->setActivity(activity_); });
}

// Defaulted here and not in the header, because unique_ptr needs the complete section types to
// delete them and the header only declares their names.
ActivityDetailModel::~ActivityDetailModel() = default;

Settings& ActivityDetailModel::defaults() const { return env_.services->defaults(); }

// ---- The activity shown

void ActivityDetailModel::setActivity(ActivitySummary activity)
{
    // An equal snapshot does nothing at all: no signals, no reload, and a draft being typed stays
    // as it is.
    if (activity == activity_)
        return;
    const bool newId = activity.id != activity_.id;
    const bool newTitle = activity.title != activity_.title;
    activity_ = std::move(activity);
    if (newId) {
        // activity_ is already the new one here, and the session has to follow before the reload,
        // whose loads go through it.
        env_.session->show(ItemIdentity{ItemKind::activity, activity_.id, std::nullopt});
        reloadForNewActivity();
    } else if (newTitle && !header_->isTitleFocused()) {
        // The draft follows a title changed elsewhere, but not while the user is typing in the
        // field, where it would overwrite the text.
        header_->setTitleDraft(QString::fromStdString(activity_.title));
    }
    emit activityChanged();
    emit actions_->actionsChanged();
    // Called for every change, yet only a new id or type leads to a run: a changed title leaves
    // the identity as it was.
    startDerived();
}

// The constructor does not call startLoads or startDerived, so the first activity gets its data
// through this call. When the screen is shown again the loads run again, while startDerived
// returns early if its identity is unchanged.
void ActivityDetailModel::appear()
{
    map_->readLayer();
    header_->resetDrafts();
    startLoads(true);
    startDerived();
}

void ActivityDetailModel::reloadForNewActivity()
{
    // The id alone cannot tell two visits apart. Going from A to B and back to A takes the
    // generation from 0 to 2, so a load begun on the first visit still matches the id but fails
    // isCurrent.
    ++generation_;
    header_->resetDrafts();
    if (sensorSeries_) {
        sensorSeries_.reset();
        emit sensorSeriesChanged();
    }
    header_->forgetCover();
    // Cleared before the new read starts, so that the emptied list is not taken for the new
    // activity's stored one.
    poisLoaded_ = false;
    if (!pois_.empty() || !poiMapItems_.empty()) {
        pois_.clear();
        poiMapItems_.clear();
        emit poisChanged();
    }
    // Nor the previous activity's published page or film: their cards would show its addresses.
    publication_->forget();
    track_.reset();
    // The previous activity's event must never show as this one's: the calendar
    // state is asked again, and reads false until it answers.
    actions_->forgetCalendarState();
    profile_->applyProfileDefaults();
    startLoads(true);
}

void ActivityDetailModel::startLoads(bool withCalendarState)
{
    // None of these calls is awaited here. QCoro tasks start when called, so the loads overlap and
    // may land in any order.
    publication_->loadPublicationState();
    reloadSensorSeries();
    header_->loadCover();
    loadPOIs();
    if (withCalendarState)
        actions_->loadCalendarState();
}

void ActivityDetailModel::endLoad()
{
    // Loads nest. A derivation that has to read the track counts 1, ensureTrack inside it makes 2;
    // the track's end leaves 1 and the derivation's end 0, so loadsFinished is sent once. Each
    // beginLoad needs its endLoad on every path where the model still lives.
    if (--runningLoads_ == 0)
        emit loadsFinished();
}

// ---- Track and derived data

ActivityStatsCalculator::FigureRule ActivityDetailModel::figureRule() const
{
    return {PauseRule::read(defaults()), activity_.activityType};
}

QString ActivityDetailModel::derivedIdentity() const
{
    const ActivityStatsCalculator::FigureRule rule = figureRule();
    return R::derivedIdentity(activity_.id, rule.type, rule.pauses.thresholdMinutes, rule.pauses.radiusMeters);
}

std::optional<std::shared_ptr<const DerivedProfile>> ActivityDetailModel::trackProfile() const
{
    // Only id and type are compared. After a change of the pause settings alone, the previous
    // profile stays readable until the new one lands.
    if (trackProfileOf_ != std::pair{activity_.id, activity_.activityType})
        return std::nullopt;
    return trackProfile_;
}

QCoro::Task<std::shared_ptr<const LoadedTrack>> ActivityDetailModel::ensureTrack()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::int64_t revision = env_.services->libraryRevision();
    // A track in hand is returned without counting a load, but only if it belongs to this activity
    // and to the current library revision.
    if (track_ && track_->id == id && track_->revision == revision)
        co_return std::shared_ptr<const LoadedTrack>(track_);
    // The session reads and decodes it once for every section of the screen; a
    // waiting read does not keep it (nor its hub) beyond the model.
    ItemSession* session = env_.session.get();
    beginLoad();
    std::shared_ptr<const LoadedTrack> loaded = co_await session->track();
    // The model is gone, so no member may be touched, not even the load counter. The caller still
    // gets its track.
    if (!self)
        co_return loaded;
    endLoad();
    // Several callers can wait for the same read. The first one back stores the track and signals;
    // the others find the same pointer in place and stay silent. A track for an earlier activity
    // or revision is returned but not stored, so callers check isCurrent themselves.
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
    // Set when the run starts, not when it ends, so that further calls with the same identity do
    // not start a second one.
    runningIdentity_ = identity;
    recomputeTask();
}

QCoro::Task<> ActivityDetailModel::recomputeTask()
{
    QPointer<ActivityDetailModel> self(this);
    const std::uint64_t run = ++derivedGeneration_;
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    const ActivityStatsCalculator::FigureRule rule = figureRule();
    beginLoad();
    // The derivation follows the track's read on the pool at once: it does not
    // wait for the main thread to take the track in and draw it first.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> tracking = ensureTrack();
    std::optional<QFuture<DerivedOutcome>> deriving;
    // ensureTrack has already run up to its first wait by now. If it found a current track in
    // track_, there is no read to follow, and the derivation is started below from that track.
    if (!track_ || track_->id != id || track_->revision != env_.services->libraryRevision())
        deriving = env_.session->trackFuture().then(
            QThreadPool::globalInstance(),
            [rule](Outcome<std::shared_ptr<const LoadedTrack>> read) { return deriveOffMainThread(read, rule); });
    std::shared_ptr<const LoadedTrack> loaded = co_await tracking;
    if (!self)
        co_return;
    if (!deriving)
        deriving = offMainThread([loaded, rule] { return deriveProfile(*loaded, rule); });
    QFuture<DerivedOutcome> derivation = *deriving;
    DerivedOutcome outcome = co_await derivation;
    if (!self)
        co_return;
    // Only the newest run for the activity still shown publishes: a late result
    // for another activity would otherwise show (and later be saved) as this one's.
    if (run != derivedGeneration_ || !isCurrent(id, generation) || !outcome.value) {
        // Three cases end here: a newer run has started, the screen shows another activity, or the
        // derivation threw. The last published profile stays in place.
        ++droppedResults_;
        endLoad();
        co_return;
    }
    ++publishedDerived_;
    trackProfile_ = std::move(*outcome.value);
    // Labelled with the type the run was started with, so trackProfile gives none if the type has
    // changed since.
    trackProfileOf_ = std::pair{id, rule.type};
    emit trackProfileChanged();
    // The profile is announced on every run, the smaller part for the tiles only when its values
    // differ.
    if (setIfChanged(derived_, R::derivedTrackData(trackProfile_.get(), rule.type)))
        emit derivedChanged();
    emit actions_->actionsChanged();
    endLoad();
}

// ---- Loads

QCoro::Task<> ActivityDetailModel::reloadSensorSeries()
{
    // The id is copied into the work, which therefore reads the same activity even if activity_
    // changes meanwhile.
    co_await trackedLoad(
        this,
        [&repository = env_.services->repository(), id = activity_.id]() -> std::optional<SensorSeries> {
            try {
                if (auto data = repository.fetchSensorData(id))
                    return SensorSeriesCodec::decode(*data);
            } catch (...) {
            }
            // Nothing stored, data that does not decode and a failed read all end as no series,
            // which replaces the one shown before.
            return std::nullopt;
        },
        [this](std::optional<SensorSeries> series) {
            if (setIfChanged(sensorSeries_, std::move(series)))
                emit sensorSeriesChanged();
        });
}

QCoro::Task<> ActivityDetailModel::loadPOIs()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    SqliteActivityRepository& repository = env_.services->repository();
    beginLoad();
    // A read that throws gives no list at all (not an empty one), so that nothing writes over the stored one.
    std::optional<std::vector<TrackPOI>> read;
    // The callback writes into a local of this coroutine, which stays alive while it is suspended
    // here. If nothing is published, read stays without a value.
    co_await env_.session->load(
        this,
        [&repository, id]() -> std::optional<std::vector<TrackPOI>> {
            try {
                if (auto data = repository.fetchPOIData(id))
                    // A stored list that does not decode is not an empty one: not read either.
                    return POICodec::read(*data);
                // Nothing stored is a successful read of an empty list, so poisLoaded_ becomes
                // true. A throw gives no value and leaves it false, though pois_ is empty in both
                // cases.
                return std::vector<TrackPOI>{};
            } catch (...) {
                return std::nullopt;
            }
        },
        [&read](std::optional<std::vector<TrackPOI>> pois) { read = std::move(pois); });
    if (!self)
        co_return;
    if (!isCurrent(id, generation)) {
        ++droppedResults_;
        endLoad();
        co_return;
    }
    poisLoaded_ = read.has_value();
    pois_ = read ? std::move(*read) : std::vector<TrackPOI>{};
    // Awaited so that the load counts as running until the markers are built. The refresh also
    // sends poisChanged for the new list.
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
    // Sent at once for the list, while poiMapItems_ may still hold the old markers. The refresh
    // sends it again when they have followed.
    emit poisChanged();
    refreshPOIMapItems();
}

QCoro::Task<> ActivityDetailModel::refreshPOIMapItems()
{
    QPointer<ActivityDetailModel> self(this);
    const Uuid id = activity_.id;
    const std::uint64_t generation = generation_;
    // An empty list needs no positions, so the markers go without waiting for the track.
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
    // Without track points a position in metres has no coordinate, so there are no markers even
    // though pois_ is not empty.
    if (!loaded->points.empty()) {
        const MediaTrackResolver resolver(loaded->points, loaded->partStarts);
        // Reads pois_ as it is after the wait, so a list set in the meantime is the one drawn,
        // whichever refresh finishes last.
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

// ---- Settings

bool ActivityDetailModel::isExpanded(DetailSection section) const { return defaults().value(detailSectionKey(section)); }

void ActivityDetailModel::setExpanded(DetailSection section, bool expanded)
{
    // An unchanged flag is not written and sends no signal.
    if (isExpanded(section) == expanded)
        return;
    defaults().set(detailSectionKey(section), expanded);
    emit settingsChanged();
}

// ---- Edits

QUndoStack& ActivityDetailModel::undoStack() noexcept
{
    return env_.window ? env_.window->librarySteps() : undoStack_;
}

QCoro::Task<> ActivityDetailModel::awaitEdit(QCoro::Task<ItemEdits::Failure> edit)
{
    QPointer<ActivityDetailModel> self(this);
    const ItemEdits::Failure failure = co_await edit;
    // The failure shows in the window's list, where the list's own edits show theirs.
    if (self && failure && env_.listVM)
        env_.listVM->setError(*failure);
}

} // namespace corvel
