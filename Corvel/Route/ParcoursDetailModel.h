#pragma once
// The route screen's model, without widgets: the route it shows, its track and
// the per-point series derived from it, its stages and their persistence, the
// shared settings of every route screen, the drafts of the title and notes,
// the cover, the map tool, the calendar state and the flags of the alerts.
// Every change of the stages ends in `persistStages`, which hands the full
// list to the route's one stage writer (`routeStageWriter`).
//
// Main thread; loads and writes await the store on the pool. The sections of
// the screen are thin views over it (Corvel/Route/Parcours*View).

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Route/ParcoursMath.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/WindowListModel.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Profile/SlopeProfileData.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class AppNavigationModel;
class AppServices;
class CalendarExportService;
class RouteEditingModel;
class ColumnWriter;
class WindowModel;

/// The map editing tool.
enum class ParcoursTool { select, poi, stageStop, route };

class ParcoursDetailModel final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        AppServices& hub;
        Uuid routeId;
        /// The window's list: the route's snapshot and where edit failures show; the
        /// route's fields are edited through the hub (`ItemEdits::of`).
        WindowListModel* listVM = nullptr;
        AppNavigationModel& navigation;
        /// Its counters drive reverse, split and duplicate; none: no commands.
        WindowModel* window = nullptr;
        bool showsInlineInspector = true;
        bool isStandaloneWindow = false;
        /// The calendar service; first asked on the pool, since opening the
        /// desktop's calendar waits on its server.
        std::function<CalendarExportService&()> calendar;
        /// The route's session (`ScreenContext::session`); none: the model makes its own.
        std::shared_ptr<ItemSession> session = nullptr;
    };

    static constexpr int autoLockPointCount = 1500;
    static constexpr double profileHeightMin = 90;
    static constexpr double profileHeightMax = 500;

    explicit ParcoursDetailModel(Inputs inputs, QObject* parent = nullptr);
    ~ParcoursDetailModel() override;

    // ---- Inputs
    const Uuid& routeId() const noexcept { return routeId_; }
    /// The route's session: its track, focus and layer.
    ItemSession& session() const noexcept { return *session_; }
    /// The route as the library last gave it.
    const ActivitySummary& route() const noexcept { return route_; }
    bool showsInlineInspector() const noexcept { return showsInlineInspector_; }
    bool isStandaloneWindow() const noexcept { return isStandaloneWindow_; }
    AppNavigationModel& navigation() noexcept { return navigation_; }
    RouteEditingModel& routeModel() noexcept { return *routeModel_; }
    ColumnWriter& stageWriter() noexcept { return *writer_; }

    // ---- Route data
    bool isLoading() const noexcept { return isLoading_; }
    bool initialToolSet() const noexcept { return initialToolSet_; }
    ParcoursTool tool() const noexcept { return tool_; }
    void setTool(ParcoursTool tool);
    const Track& points() const noexcept { return *points_; }
    const std::vector<double>& dists() const noexcept { return series_.dists; }
    const std::vector<double>& alts() const noexcept { return series_.alts; }
    const std::vector<double>& cumGain() const noexcept { return series_.cumGain; }
    const std::vector<Stage>& stages() const noexcept { return stages_; }
    const std::vector<RouteWaypoint>& extraWaypoints() const noexcept { return extraWaypoints_; }
    bool hasStoredWaypoints() const noexcept { return hasStoredWaypoints_; }
    /// Built on first use and kept for the loaded track: only the elevation
    /// plot reads it, and building it dominates a long route's load.
    const SlopeProfileData& slopeData() const;
    const std::optional<std::vector<std::uint8_t>>& coverData() const noexcept { return coverData_; }
    const std::optional<std::string>& webPublishedURL() const noexcept { return webPublishedURL_; }
    const std::optional<std::string>& webPublishConfig() const noexcept { return webPublishConfig_; }
    /// After a publication (both set) or a removal (both cleared).
    void setWebPublication(std::optional<std::string> url, std::optional<std::string> config);

    // ---- Derived values
    double totalKm() const;
    std::vector<ParcoursMath::PlotPoint> plotPoints() const;
    std::pair<double, double> visibleKmRange() const;
    std::optional<Date> routeStartDate() const;
    std::vector<ParcoursMath::InfoCard> infoCards() const;
    std::optional<double> zoomSpanKm() const noexcept { return zoomSpanKm_; }
    void setZoom(std::optional<double> spanKm, double centerKm);
    double centerKm() const noexcept { return centerKm_; }

    // ---- Settings (shared by every route screen)
    std::string selectedLayerRaw() const { return ParcoursMath::baseLayerRaw(layerRaw_); }
    void setSelectedLayerRaw(const std::string& raw);
    double inspectorWidth() const;
    void setInspectorWidth(double width);
    double mapHeight() const;
    void setMapHeight(double height);
    double profileHeight() const;
    void setProfileHeight(double height);
    enum class Section { info, map, profile, stages, notes };
    bool isExpanded(Section section) const;
    void toggleSection(Section section);
    std::string addKmRaw() const;
    std::string addGainRaw() const;
    void setAddFields(const std::string& km, const std::string& gain);
    std::string recalcKmRaw() const;
    std::string recalcGainRaw() const;
    void setRecalcFields(const std::string& km, const std::string& gain);

    // ---- Loading (the first load is started by `start`)
    /// Starts the first load; once: later calls do nothing.
    void start();
    QCoro::Task<> loadRoute();
    QCoro::Task<> loadWebPublication();
    /// The reload that follows a change of the library revision.
    bool reloadAllowed() const;

    // ---- Stages
    void persistStages();
    /// Shows stages that are not saved yet (a junction drag under way); the
    /// drag's end saves them with `persistStages`.
    void setStagesWithoutSaving(std::vector<Stage> stages);
    /// Stages shown but not saved yet: a drag moves them at every pointer
    /// step. The sections that are slow to rebuild (map, cards, lists) wait
    /// for `stagesSettled` instead of following each step.
    bool isDraggingStages() const noexcept { return draggingStages_; }
    void dateStages(Date date);
    void clearStageDates();
    void removeStage(std::size_t index);
    void cutLastStage();
    void recalculateStages();
    /// The rename alert's state.
    const std::optional<Uuid>& renamingStageId() const noexcept { return renamingStageId_; }
    void beginRename(const Uuid& stageId);
    void cancelRename();
    void applyStageRename(const QString& text);

    // ---- Lock
    QCoro::Task<> setRouteEditable(bool editable);

    // ---- Map edits of a locked route (the route map section)
    AppServices& hub() noexcept { return hub_; }
    /// The window's model (its save panel); none in a window without one.
    WindowModel* window() const noexcept { return window_; }
    /// Shows the stages and stores them.
    void applyStages(std::vector<Stage> stages);
    /// Shows the points of interest and stores them with the stages.
    void applyExtraWaypoints(std::vector<RouteWaypoint> waypoints);

    // ---- Header, cover, notes
    QString titleDraft() const { return titleDraft_; }
    void setTitleDraft(const QString& text);
    /// Saves the trimmed draft when it is not empty and differs from the stored title.
    void commitTitle();
    QString notesDraft() const { return notesDraft_; }
    void setNotesDraft(const QString& text);
    /// "Enregistrer" is enabled while the draft differs from the stored notes (none = "").
    bool notesChanged() const;
    void saveNotes();
    void changeType(ActivityType type);
    /// Shows the data at once and stores it through the list model; none removes the cover.
    void applyCoverData(std::optional<std::vector<std::uint8_t>> data);
    /// A picked file, downscaled to a JPEG of at most 1,400 on its longest side;
    /// a file that is not an image changes nothing.
    QCoro::Task<> applyCoverFile(QString path);
    /// When the screen goes away: the title draft, then a pending route edit.
    void leave();

    // ---- Calendar
    bool isCalendarBusy() const noexcept { return isCalendarBusy_; }
    bool calendarSaved() const noexcept { return calendarSaved_; }
    const std::optional<QString>& calendarError() const noexcept { return calendarError_; }
    void clearCalendarError();
    QCoro::Task<> refreshCalendarState();
    QCoro::Task<> toggleCalendarEvents();

    // ---- Reverse, split, duplicate
    bool showReverseConfirm() const noexcept { return showReverseConfirm_; }
    bool showSplitConfirm() const noexcept { return showSplitConfirm_; }
    bool showSplitSheet() const noexcept { return showSplitSheet_; }
    void reverseRequested();
    void splitRequested();
    void duplicateRequested();
    /// The answers of the confirmations and the sheet's closing.
    void confirmReverse(bool confirmed);
    void confirmSplit(bool confirmed);
    void closeSplitSheet();
    /// Splits the route at point `index` through the hub; true when it did.
    QCoro::Task<bool> split(std::int64_t index);

    // ---- Lock alert
    bool showEditableRouteDialog() const noexcept { return showEditableRouteDialog_; }
    void setShowEditableRouteDialog(bool shown);

    // ---- Selection and edits shared by the map, the outline and the waypoint list
    /// The stored point of interest selected on a locked route's map.
    const std::optional<Uuid>& selectedPoiId() const noexcept { return selectedPoiId_; }
    void setSelectedPoiId(std::optional<Uuid> id);
    /// The waypoint under the pointer in the waypoint list, or last focused.
    const std::optional<Uuid>& highlightedWaypointId() const noexcept { return highlightedWaypointId_; }
    void setHighlightedWaypointId(std::optional<Uuid> id);
    /// The stored extra points as the screen shows them; `persistStages` stores them.
    void setExtraWaypoints(std::vector<RouteWaypoint> waypoints);
    /// The track as shared by the load that brought it (a new load, a new pointer).
    const std::shared_ptr<const Track>& pointsShared() const noexcept { return points_; }
    /// The name of the stage at `index` as typed; nothing for a position that is gone.
    void setStageName(std::size_t index, const std::string& name);

signals:
    void routeChanged();
    void isLoadingChanged();
    void toolChanged();
    /// Points, series, waypoints or slope data.
    void routeDataChanged();
    void stagesChanged();
    /// The dragged stages were saved or replaced: `isDraggingStages` is false again.
    void stageDragEnded();
    /// The stages changed other than by a drag step, or a drag ended: what
    /// the sections that are slow to rebuild follow.
    void stagesSettled();
    void coverDataChanged();
    void titleDraftChanged();
    void notesDraftChanged();
    void settingsChanged();
    void calendarChanged();
    /// Any of the alert and sheet flags, or the stage being renamed.
    void alertsChanged();
    void webPublicationChanged();
    void zoomChanged();
    /// A load ended (first load or reload).
    void loaded();
    void selectedPoiIdChanged();
    void highlightedWaypointIdChanged();
    /// The points of interest of a locked route changed: loaded, edited on
    /// the map or through `setExtraWaypoints`.
    void extraWaypointsChanged();

private:
    struct LoadedTrack;
    void followList();
    void adoptRoute(const ActivitySummary& route);
    /// Awaits an edit of the route's fields (`ItemEdits::of`); a failure
    /// shows in the window's list, where the list's own edits show theirs.
    QCoro::Task<> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);
    void setIsLoading(bool value);
    /// The points of interest of what was read; none when it could not be read.
    void adoptWaypoints(std::optional<std::vector<RouteWaypoint>> waypoints);
    void setStages(std::vector<Stage> stages);
    /// `stagesChanged`, and `stagesSettled` unless a drag is under way.
    void announceStages();
    /// Whether a drag was under way (it has ended now).
    bool endStageDrag();
    void updateRouteDates(Date start, Date end);
    QCoro::Task<> runFirstLoad();
    QCoro::Task<> startReverse();
    QCoro::Task<> startDuplicate();
    QCoro::Task<CalendarExportService*> calendarService();

    AppServices& hub_;
    std::shared_ptr<ItemSession> session_;
    Uuid routeId_;
    /// The window's list may go before the screen when the window closes.
    QPointer<WindowListModel> listVM_;
    AppNavigationModel& navigation_;
    WindowModel* window_;
    bool showsInlineInspector_;
    bool isStandaloneWindow_;
    std::function<CalendarExportService&()> calendarGetter_;
    CalendarExportService* calendar_ = nullptr;
    std::shared_ptr<RouteEditingModel> routeModel_;
    std::shared_ptr<ColumnWriter> writer_;

    ActivitySummary route_;
    bool started_ = false;
    bool isLoading_ = true;
    bool initialToolSet_ = false;
    ParcoursTool tool_ = ParcoursTool::select;
    std::shared_ptr<const Track> points_;
    ParcoursMath::Series series_;
    std::vector<Stage> stages_;
    bool draggingStages_ = false;
    std::vector<RouteWaypoint> extraWaypoints_;
    bool hasStoredWaypoints_ = false;
    bool waypointsRead_ = false;
    // The cache holds the track it was built from, so a later load's track
    // can never share its address.
    mutable std::shared_ptr<const Track> slopeTrack_;
    mutable ActivityType slopeType_{};
    mutable SlopeProfileData slopeData_;
    std::optional<std::vector<std::uint8_t>> coverData_;
    std::optional<std::string> webPublishedURL_;
    std::optional<std::string> webPublishConfig_;
    std::optional<double> zoomSpanKm_;
    double centerKm_ = 0;
    std::string layerRaw_ = "ign_scan25";
    QString titleDraft_;
    QString notesDraft_;
    std::optional<Uuid> renamingStageId_;
    /// The information cards' figures of each stage, kept by its range and
    /// connectors for one track: a dragged junction recomputes two stages.
    struct StageFigures {
        std::int64_t startIndex = 0;
        std::int64_t endIndex = 0;
        std::optional<std::vector<std::uint8_t>> startConnector;
        std::optional<std::vector<std::uint8_t>> endConnector;
        double km = 0;
        double gain = 0;
    };
    mutable std::vector<StageFigures> stageFigures_;
    mutable std::shared_ptr<const Track> figuresTrack_;
    bool showEditableRouteDialog_ = false;
    bool showReverseConfirm_ = false;
    bool showSplitConfirm_ = false;
    bool showSplitSheet_ = false;
    bool isCalendarBusy_ = false;
    bool calendarSaved_ = false;
    std::optional<QString> calendarError_;
    /// Only the newest load publishes what it read.
    std::uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<Uuid> selectedPoiId_;
    std::optional<Uuid> highlightedWaypointId_;
};

} // namespace corvel
