#pragma once
// The state of one activity screen without widgets: the activity shown, what
// it derives from the stored track, the loads of its cover, points of
// interest, sensor series, publication and calendar state, the settings it
// holds (section flags, map, profile), the drafts of its title and notes, and
// its commands. The track is read and decoded once per activity and library
// revision, on the thread pool, and shared by the sections. Every load
// publishes only for the activity still shown: a result that comes back
// after the screen moved to another activity is dropped.
//
// Main thread only. Commands are coroutines that report through the model's
// own fields (busy flags, `exportError`, `elevationAlert`); the services they
// call report their own failures (the hub's error, the list's error text).

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Routing/Coordinate.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/MediaPlacement.h"
#include "CorvelCore/Track/SensorSeries.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/MapItems.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

class WindowListModel;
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
        /// through it; none: neither. The fields' edits go through the hub (`ItemEdits::of`).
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

    // ---- The activity shown

    const ActivitySummary& activity() const noexcept { return activity_; }
    /// A new snapshot: another identifier resets and reloads; the same one
    /// follows its title (unless the title field has the focus) and type.
    void setActivity(ActivitySummary activity);
    /// The appearance load; also starts the derived data. Runs each time the screen is shown.
    void appear();

    // ---- The stored track and what is derived from it

    /// The track of the shown activity, once loaded; none before.
    const std::shared_ptr<const LoadedTrack>& track() const noexcept { return track_; }
    /// The track of the shown activity at the current library revision, read once and shared.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> ensureTrack();
    const DerivedTrackData& derived() const noexcept { return derived_; }
    bool hasTrack() const noexcept { return derived_.hasTrack; }
    /// "<UPPER-UUID>-<type>-<threshold>-<radius>": a change recomputes the derived data.
    QString derivedIdentity() const;
    double pauseSeconds() const;
    double pauseRadiusMeters() const;
    /// What the derived data of `points` are for an activity of `type`.
    static DerivedTrackData derive(const Track& points, ActivityType type, double pauseSeconds, double radiusMeters);
    /// Derived-data results published, and those dropped as late (tests, benchmarks).
    int publishedDerived() const noexcept { return publishedDerived_; }
    int droppedResults() const noexcept { return droppedResults_; }
    /// True while any load of the shown activity is still running.
    bool isLoading() const noexcept { return runningLoads_ > 0; }

    // ---- Loaded data

    const std::optional<SensorSeries>& sensorSeries() const noexcept { return sensorSeries_; }
    const std::vector<TrackPOI>& pois() const noexcept { return pois_; }
    const std::vector<MapPOIItem>& poiMapItems() const noexcept { return poiMapItems_; }
    /// The points of interest as the section changed them (sorted by position); the map follows.
    void setPois(std::vector<TrackPOI> pois);
    /// True once the stored points of the activity shown were read; a list not read is never written.
    bool poisLoaded() const noexcept { return poisLoaded_; }
    const std::optional<QByteArray>& coverData() const noexcept { return coverData_; }
    const MediaState& mediaState() const noexcept { return mediaState_; }
    const std::optional<std::string>& publishedURL() const noexcept { return publishedURL_; }
    const std::optional<std::string>& publishConfigJSON() const noexcept { return publishConfigJSON_; }
    const std::optional<std::string>& filmPublishedURL() const noexcept { return filmPublishedURL_; }
    /// The published film's address when it is a web address.
    std::optional<std::string> filmAddress() const;

    // ---- Title and notes

    const QString& titleDraft() const noexcept { return titleDraft_; }
    void setTitleDraft(const QString& text);
    void setTitleFocused(bool focused);
    /// Trims the draft: empty restores the stored title, unchanged does nothing, else renames.
    QCoro::Task<> commitTitle();
    const QString& notesDraft() const noexcept { return notesDraft_; }
    void setNotesDraft(const QString& text);
    /// The draft differs from the stored notes (none counting as the empty text).
    bool canSaveNotes() const;
    QCoro::Task<> saveNotes();
    QCoro::Task<> changeType(ActivityType type);
    QCoro::Task<> setIsCourse(bool isCourse);
    /// Needs a navigation model: the new route is selected in the window's sidebar.
    QCoro::Task<> makeRouteFromTrack();

    // ---- Cover

    /// Shows the data at once, then stores them through the list (none removes the cover).
    void setCover(std::optional<QByteArray> data);
    /// Scales the picked image file off the main thread and stores it; an unreadable file changes nothing.
    QCoro::Task<> pickCover(QString path);

    // ---- Segments

    /// The segments of the activity shown and the highlighted one.
    ActivitySegmentsModel& segments() const noexcept { return *segments_; }

    // ---- Settings held by the screen

    bool isExpanded(DetailSection section) const;
    void setExpanded(DetailSection section, bool expanded);
    /// The layer of the stored text (ign_scan25 for an unknown text or "ign_slopes").
    MapLayer mapLayer() const;
    const std::string& layerRaw() const noexcept { return layerRaw_; }
    /// Stores the layer for this activity and as the default of activities without one.
    void setMapLayer(MapLayer layer);
    TrackColorMode trackColorMode() const;
    void setTrackColorMode(TrackColorMode mode);
    bool slopeOverlayEnabled() const;
    double slopeOverlayOpacity() const;
    void setSlopeOverlay(bool enabled, double opacity);
    /// The opacity the map is given: 0 while the overlay is off.
    double mapSlopeOpacity() const;
    double mapHeight() const;
    /// A change of the map handle's drag, `dy` points downwards since it began.
    void mapHeightDragChanged(double dy);
    void mapHeightDragEnded();
    double fsProfileHeight() const noexcept { return fsProfileHeight_; }
    /// Adds a committed upward drag to the fullscreen profile, within 140 … 560.
    void resizeFullscreenProfile(double upward);
    bool showFsProfile() const noexcept { return showFsProfile_; }
    void toggleFullscreenProfile();
    bool fullscreenMap() const;
    void setFullscreenMap(bool value);

    ProfileMetric profileMetric() const noexcept { return profileMetric_; }
    ProfileMode profileMode() const noexcept { return profileMode_; }
    void setProfileMetric(ProfileMetric metric);
    void setProfileMode(ProfileMode mode);
    const std::optional<Coordinate>& highlightedCoordinate() const noexcept { return highlighted_; }
    void setHighlightedCoordinate(std::optional<Coordinate> coordinate);

    // ---- Actions

    std::vector<ActionButtonState> actionButtons() const;
    /// What a click on an action button starts.
    void trigger(ActivityAction action);
    QCoro::Task<> renameFromRoute();
    QCoro::Task<> reprocessSource();
    QCoro::Task<> generateElevation();
    QCoro::Task<> exportGPX();
    /// The PDF report, built off the main thread, then saved where the user says.
    QCoro::Task<> exportPDF();
    QCoro::Task<> toggleCalendar();
    QCoro::Task<> share();
    QCoro::Task<> reverseTrack();
    QCoro::Task<> duplicateActivity();
    /// The layer a PDF report is drawn on: the resolved map layer.
    MapLayer pdfLayer() const { return mapLayer(); }
    QString pdfFileName() const;

    bool calendarSaved() const noexcept { return calendarSaved_; }
    bool isCalendarBusy() const noexcept { return isCalendarBusy_; }
    bool isReprocessing() const noexcept { return isReprocessing_; }
    const QString& exportError() const noexcept { return exportError_; }
    void clearExportError();
    const QString& elevationAlert() const noexcept { return elevationAlert_; }
    void clearElevationAlert();
    const std::optional<std::filesystem::path>& shareURL() const noexcept { return shareURL_; }
    bool isShareSheetPresented() const noexcept { return isShareSheetPresented_; }
    void setShareSheetPresented(bool value);
    /// Raised by the counters; the sheets arrive with later work.
    bool showWebExportOptions() const noexcept { return showWebExportOptions_; }
    bool showVideoOptions() const noexcept { return showVideoOptions_; }
    bool showSplitSheet() const noexcept { return showSplitSheet_; }
    bool showSimplifySheet() const noexcept { return showSimplifySheet_; }
    bool showCleanSheet() const noexcept { return showCleanSheet_; }
    void closeSheets();
    /// The web export's busy flag and its failures, shown in the "Export" alert.
    void setExportingWeb(bool value) { setBusy(isExportingWeb_, value); }
    bool isExportingWeb() const noexcept { return isExportingWeb_; }
    /// The published page's address and options as just stored (none: removed).
    void setPublication(std::optional<std::string> url, std::optional<std::string> config);
    /// The published film's address as just stored.
    void setFilmPublishedURL(std::optional<std::string> url);
    void showExportError(QString text) { setExportError(std::move(text)); }
    bool isExportingVideo() const noexcept { return isExportingVideo_; }
    /// The film controller's busy flag, which the film button follows.
    void setExportingVideo(bool value) { setBusy(isExportingVideo_, value); }
    double videoProgress() const noexcept { return videoProgress_; }

signals:
    void activityChanged();
    void derivedChanged();
    void trackChanged();
    void sensorSeriesChanged();
    void poisChanged();
    void coverDataChanged();
    void mediaStateChanged();
    void publicationChanged();
    void titleDraftChanged();
    void notesDraftChanged();
    /// A section flag, the map settings or the map height.
    void settingsChanged();
    void layerChanged();
    void fullscreenChanged();
    void fsProfileChanged();
    void profileChanged();
    void highlightChanged();
    /// A busy flag, `calendarSaved` or the list's renaming set.
    void actionsChanged();
    void exportErrorChanged();
    void elevationAlertChanged();
    void shareRequested();
    void sheetsChanged();
    /// The shown activity's loads have all landed.
    void loadsFinished();

private:
    bool isCurrent(const Uuid& id, std::uint64_t generation) const
    {
        return activity_.id == id && generation == generation_;
    }
    void reloadForNewActivity();
    void startLoads(bool withCalendarState);
    void startDerived();
    QCoro::Task<> recomputeTask();
    QCoro::Task<> loadPublicationState();
    QCoro::Task<> loadMediaState();
    QCoro::Task<> reloadSensorSeries();
    QCoro::Task<> loadCover();
    QCoro::Task<> loadPOIs();
    QCoro::Task<> refreshPOIMapItems();
    QCoro::Task<> loadCalendarState();
    QCoro::Task<> saveCover(Uuid id, std::optional<QByteArray> data);
    /// Awaits an edit of the activity's fields (`ItemEdits::of`).
    QCoro::Task<> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);
    void applyProfileDefaults();
    void watchCounters();
    void setExportError(QString text);
    void setElevationAlert(QString text);
    void setBusy(bool& flag, bool value);
    void beginLoad() { ++runningLoads_; }
    void endLoad();

    Environment env_;
    ActivitySummary activity_;
    std::uint64_t generation_ = 0;         ///< one per activity identifier shown
    std::uint64_t derivedGeneration_ = 0;  ///< one per derived-data run
    QString runningIdentity_;
    std::shared_ptr<const LoadedTrack> track_;
    DerivedTrackData derived_;
    int publishedDerived_ = 0;
    int droppedResults_ = 0;
    int runningLoads_ = 0;

    std::optional<SensorSeries> sensorSeries_;
    std::vector<TrackPOI> pois_;
    std::vector<MapPOIItem> poiMapItems_;
    std::optional<QByteArray> coverData_;
    MediaState mediaState_;
    std::optional<std::string> publishedURL_, publishConfigJSON_, filmPublishedURL_;

    QString titleDraft_, notesDraft_;
    bool titleFocused_ = false;

    std::string layerRaw_ = "ign_scan25";
    ActivityDetailRules::MapHeightDrag drag_;
    double fsProfileHeight_ = 220;
    bool showFsProfile_ = true;
    bool ownFullscreen_ = false;
    ProfileMetric profileMetric_ = ProfileMetric::altitude;
    ProfileMode profileMode_ = ProfileMode::distance;
    std::optional<Coordinate> highlighted_;

    bool calendarSaved_ = false;
    bool isCalendarBusy_ = false;
    /// Bumped when a calendar toggle starts and ends: a state read that
    /// overlapped one is older than the toggle's own result and is dropped.
    std::uint64_t calendarToggles_ = 0;
    bool isReprocessing_ = false;
    bool isExportingPDF_ = false;
    bool isExportingWeb_ = false;
    bool isExportingVideo_ = false;
    double videoProgress_ = 0;
    QString exportError_, elevationAlert_;
    std::optional<std::filesystem::path> shareURL_;
    bool isShareSheetPresented_ = false;
    bool showWebExportOptions_ = false, showVideoOptions_ = false;
    bool showSplitSheet_ = false, showSimplifySheet_ = false, showCleanSheet_ = false;

    std::unique_ptr<ActivitySegmentsModel> segments_;
    bool poisLoaded_ = false;
};

} // namespace corvel
