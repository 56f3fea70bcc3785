#pragma once
// The state of one activity screen without widgets: the activity shown, what
// it derives from the stored track, the loads of its points of interest and
// sensor series, the sections' flags, and the section models that hold the
// rest, each over the same item session: the title, notes and cover
// (`headerModel`), the map (`mapModel`), the profile (`profileModel`), the
// actions (`actionsModel`), the publication (`publicationModel`), the
// segments (`segments`) and the photos and videos (`mediaModel`). The track is read and decoded once per activity and
// library revision, on the thread pool, and shared by the sections. Every load
// publishes only for the activity still shown: a result that comes back after
// the screen moved to another activity is dropped.
//
// Main thread only. Commands are coroutines that report through their model's
// own fields; the services they call report their own failures (the hub's
// error, the list's error text).

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/SensorSeries.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/MapItems.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

class WindowListModel;
class ActivityActionsModel;
class ActivityHeaderModel;
class ActivityMapModel;
class ActivityMediaState;
class ActivityProfileModel;
class ActivityPublicationModel;
class ActivitySegmentsModel;
class AppNavigationModel;
class AppServices;
class CalendarExportService;
class SavePanel;
class Settings;
class WindowModel;

/// The sections that collapse, each under its settings key.
enum class DetailSection { info, heartRate, map, profile, segments, pois, photos, notes };

class ActivityDetailModel final : public QObject {
    Q_OBJECT

public:
    /// What the screen is built with. The references outlive the model.
    struct Environment {
        AppServices* services = nullptr;
        /// The window's list: edit failures show in its error, the renaming from the route goes
        /// through it; none: neither. The fields' edits go through the hub (`AppServices::itemEdits`).
        WindowListModel* listVM = nullptr;
        /// The window's model: its counters start actions, its save panel asks where to export; none: neither.
        WindowModel* window = nullptr;
        /// The window's navigation; none in an activity window of its own.
        AppNavigationModel* navigation = nullptr;
        /// The calendar of the calendar action; none: the button works on nothing and reports it.
        CalendarExportService* calendar = nullptr;
        /// True in an activity window of its own (which owns its fullscreen flag).
        bool isStandaloneWindow = false;
        /// The activity's session (`ScreenContext::session`); none: the model makes its own.
        std::shared_ptr<ItemSession> session;
    };

    ActivityDetailModel(Environment environment, ActivitySummary activity, QObject* parent = nullptr);
    ~ActivityDetailModel() override;

    const Environment& environment() const noexcept { return env_; }
    /// The shown activity's session: its track, loads, focus and layer.
    ItemSession& session() const noexcept { return *env_.session; }
    Settings& defaults() const;

    // ---- The section models
    ActivityHeaderModel& headerModel() const noexcept { return *header_; }
    ActivityMapModel& mapModel() const noexcept { return *map_; }
    ActivityProfileModel& profileModel() const noexcept { return *profile_; }
    ActivityActionsModel& actionsModel() const noexcept { return *actions_; }
    ActivityPublicationModel& publicationModel() const noexcept { return *publication_; }
    /// The segments of the activity shown and the highlighted one.
    ActivitySegmentsModel& segments() const noexcept { return *segments_; }
    /// The photos and videos of the activity shown: the items found, their placements, the markers.
    ActivityMediaState& mediaModel() const noexcept { return *media_; }

    // ---- The activity shown

    const ActivitySummary& activity() const noexcept { return activity_; }
    /// A new snapshot: another identifier resets and reloads; the same one
    /// follows its title (unless the title field has the focus) and type.
    void setActivity(ActivitySummary activity);
    /// The appearance load; also starts the derived data. Runs each time the screen is shown.
    void appear();
    /// One per activity identifier shown: what a section's task checks before it lands.
    std::uint64_t generation() const noexcept { return generation_; }
    bool isCurrent(const Uuid& id, std::uint64_t generation) const
    {
        return activity_.id == id && generation == generation_;
    }

    // ---- The stored track and what is derived from it

    /// The track of the shown activity, once loaded; none before.
    const std::shared_ptr<const LoadedTrack>& track() const noexcept { return track_; }
    /// The track of the shown activity at the current library revision, read once and shared.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> ensureTrack();
    /// The tiles' and the film's part of `trackProfile`.
    const DerivedTrackData& derived() const noexcept { return derived_; }
    bool hasTrack() const noexcept { return derived_.hasTrack; }
    /// The one derivation of the track (ProfileDerivation::derive under `figureRule`),
    /// which the tiles, the film and the profile tab read (a null profile: no track);
    /// none until it is derived for the activity and type shown.
    std::optional<std::shared_ptr<const DerivedProfile>> trackProfile() const;
    /// The shown activity's type and the pause settings, read where their one watcher sends a change.
    ActivityStatsCalculator::FigureRule figureRule() const;
    /// "<UPPER-UUID>-<type>-<threshold>-<radius>": a change recomputes the derived data.
    QString derivedIdentity() const;
    /// Derived-data results published, and those dropped as late (tests, benchmarks).
    int publishedDerived() const noexcept { return publishedDerived_; }
    int droppedResults() const noexcept { return droppedResults_; }
    /// True while any load of the shown activity is still running.
    bool isLoading() const noexcept { return runningLoads_ > 0; }

    /// The session's `load`, counted among the screen's loads (`isLoading`,
    /// `loadsFinished`) and, when it publishes nothing, among the dropped results.
    template <typename Work, typename Publish>
    QCoro::Task<> trackedLoad(QObject* owner, Work work, Publish publish);

    // ---- Loaded data

    const std::optional<SensorSeries>& sensorSeries() const noexcept { return sensorSeries_; }
    const std::vector<TrackPOI>& pois() const noexcept { return pois_; }
    const std::vector<MapPOIItem>& poiMapItems() const noexcept { return poiMapItems_; }
    /// The points of interest as the section changed them (sorted by position); the map follows.
    void setPois(std::vector<TrackPOI> pois);
    /// True once the stored points of the activity shown were read; a list not read is never written.
    bool poisLoaded() const noexcept { return poisLoaded_; }
    /// The sensor series read again (after a repair or an elevation update).
    QCoro::Task<> reloadSensorSeries();

    // ---- Settings held by the screen

    bool isExpanded(DetailSection section) const;
    void setExpanded(DetailSection section, bool expanded);

    /// Awaits an edit of the activity's fields (`AppServices::itemEdits`); a failure
    /// shows in the window's list, where the list's own edits show theirs.
    QCoro::Task<> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);
    /// The undo steps of the field edits (title, notes, type, kind, cover):
    /// the window's library steps, which last when another activity is shown
    /// (each names the activity it was taken on); a screen without a window
    /// keeps its own.
    QUndoStack& undoStack() noexcept;

signals:
    void activityChanged();
    void derivedChanged();
    /// `trackProfile` was derived again (another track, type or pause rule).
    void trackProfileChanged();
    void trackChanged();
    void sensorSeriesChanged();
    void poisChanged();
    /// A section flag, or a setting of the map (`ActivityMapModel::settingsChanged`).
    void settingsChanged();
    /// The shown activity's loads have all landed.
    void loadsFinished();

private:
    friend class ActivityActionsModel;
    void reloadForNewActivity();
    void startLoads(bool withCalendarState);
    void startDerived();
    QCoro::Task<> recomputeTask();
    QCoro::Task<> loadPOIs();
    QCoro::Task<> refreshPOIMapItems();
    void beginLoad() { ++runningLoads_; }
    void endLoad();
    void dropResult() { ++droppedResults_; }

    Environment env_;
    ActivitySummary activity_;
    std::uint64_t generation_ = 0;         ///< one per activity identifier shown
    std::uint64_t derivedGeneration_ = 0;  ///< one per derived-data run
    QString runningIdentity_;
    std::shared_ptr<const LoadedTrack> track_;
    DerivedTrackData derived_;
    std::shared_ptr<const DerivedProfile> trackProfile_;
    std::optional<std::pair<Uuid, ActivityType>> trackProfileOf_; ///< what `trackProfile_` was derived for
    int publishedDerived_ = 0;
    int droppedResults_ = 0;
    int runningLoads_ = 0;

    std::optional<SensorSeries> sensorSeries_;
    std::vector<TrackPOI> pois_;
    std::vector<MapPOIItem> poiMapItems_;
    bool poisLoaded_ = false;
    QUndoStack undoStack_; ///< without a window only

    // Last, so that they go first: they read the activity and its track above.
    std::unique_ptr<ActivityHeaderModel> header_;
    std::unique_ptr<ActivityMapModel> map_;
    std::unique_ptr<ActivityProfileModel> profile_;
    std::unique_ptr<ActivityActionsModel> actions_;
    std::unique_ptr<ActivityPublicationModel> publication_;
    std::unique_ptr<ActivitySegmentsModel> segments_;
    std::unique_ptr<ActivityMediaState> media_;
};

template <typename Work, typename Publish>
QCoro::Task<> ActivityDetailModel::trackedLoad(QObject* owner, Work work, Publish publish)
{
    QPointer<ActivityDetailModel> self(this);
    // Only the activity still shown publishes; the session goes with the model, never later.
    ItemSession* session = env_.session.get();
    beginLoad();
    const bool published = co_await session->load(owner, std::move(work), std::move(publish));
    if (!self)
        co_return;
    if (!published)
        ++droppedResults_;
    endLoad();
}

} // namespace corvel
