#pragma once
// The route screen's model, without widgets: the route it shows, its load (the
// session's track, the per-point series derived from it, the stages and the
// stored waypoints), the map tool, the lock and the selection the map, the
// outline and the waypoint list share. What each section shows and does is
// its own small model over the same session, owned here: the header
// (`headerModel`), the stages and points of interest (`stagesModel`), the
// profile (`profileModel`), the layout settings (`layoutModel`), the calendar
// (`calendarModel`) and the window's commands (`commandsModel`).
//
// Main thread; loads and writes await the store on the pool. The sections of
// the screen are thin views over them (Corvel/Route/*View, RouteDetailView the column).

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/WindowListModel.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class AppNavigationModel;
class AppServices;
class CalendarExportService;
class RouteCalendarModel;
class RouteCommandsModel;
class RouteHeaderModel;
class RouteLayoutModel;
class RouteProfileModel;
class RouteStagesModel;
class RouteEditingModel;
class ColumnWriter;
class WindowModel;

/// The map editing tool.
enum class ParcoursTool { select, poi, stageStop, route };

class RouteDetailModel final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        AppServices& hub;
        Uuid routeId;
        /// The window's list: the route's snapshot and where edit failures show; the
        /// route's fields are edited through the hub (`AppServices::itemEdits`).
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

    explicit RouteDetailModel(Inputs inputs, QObject* parent = nullptr);
    ~RouteDetailModel() override;

    // ---- Inputs
    const Uuid& routeId() const noexcept { return routeId_; }
    /// The route's session: its track, focus, loads and layer.
    ItemSession& session() const noexcept { return *session_; }
    /// The same, for what shares it (the inspector's stage editor).
    const std::shared_ptr<ItemSession>& sharedSession() const noexcept { return session_; }
    /// The route as the library last gave it.
    const ActivitySummary& route() const noexcept { return route_; }
    bool showsInlineInspector() const noexcept { return showsInlineInspector_; }
    bool isStandaloneWindow() const noexcept { return isStandaloneWindow_; }
    AppNavigationModel& navigation() noexcept { return navigation_; }
    AppServices& hub() noexcept { return hub_; }
    /// The window's model (its save panel); none in a window without one.
    WindowModel* window() const noexcept { return window_; }
    RouteEditingModel& routeModel() noexcept { return *routeModel_; }
    ColumnWriter& stageWriter() noexcept { return *writer_; }

    // ---- The section models
    RouteHeaderModel& headerModel() const noexcept { return *header_; }
    RouteStagesModel& stagesModel() const noexcept { return *stages_; }
    RouteProfileModel& profileModel() const noexcept { return *profile_; }
    RouteLayoutModel& layoutModel() const noexcept { return *layout_; }
    RouteCalendarModel& calendarModel() const noexcept { return *calendar_; }
    RouteCommandsModel& commandsModel() const noexcept { return *commands_; }

    // ---- Route data
    bool isLoading() const noexcept { return isLoading_; }
    bool initialToolSet() const noexcept { return initialToolSet_; }
    ParcoursTool tool() const noexcept { return tool_; }
    void setTool(ParcoursTool tool);
    const Track& points() const noexcept { return *points_; }
    /// The track as shared by the load that brought it (a new load, a new pointer).
    const std::shared_ptr<const Track>& pointsShared() const noexcept { return points_; }
    /// The points of `points()` where the recording resumed (ascending).
    const std::vector<std::size_t>& partStarts() const noexcept { return partStarts_; }
    /// The track's lines as maps draw them (`TrackGeometry::lines`).
    const std::vector<std::pair<std::size_t, std::size_t>>& lines() const noexcept { return lines_; }
    const std::vector<double>& dists() const noexcept { return series_.dists; }
    const std::vector<double>& alts() const noexcept { return series_.alts; }
    const std::vector<double>& cumGain() const noexcept { return series_.cumGain; }

    // ---- Loading (the first load is started by `start`)
    /// Starts the first load; once: later calls do nothing.
    void start();
    QCoro::Task<> loadRoute();
    /// The reload that follows a change of the library revision.
    bool reloadAllowed() const;

    // ---- Lock
    QCoro::Task<> setRouteEditable(bool editable);
    /// When the screen goes away: the title draft, then a pending route edit.
    void leave();

    /// Awaits an edit of the route's fields (`AppServices::itemEdits`); a failure
    /// shows in the window's list, where the list's own edits show theirs.
    QCoro::Task<> awaitEdit(QCoro::Task<ItemEdits::Failure> edit);

    // ---- Selection shared by the map, the outline and the waypoint list
    /// The stored point of interest selected on a locked route's map.
    const std::optional<Uuid>& selectedPoiId() const noexcept { return selectedPoiId_; }
    void setSelectedPoiId(std::optional<Uuid> id);
    /// The waypoint under the pointer in the waypoint list, or last focused.
    const std::optional<Uuid>& highlightedWaypointId() const noexcept { return highlightedWaypointId_; }
    void setHighlightedWaypointId(std::optional<Uuid> id);

signals:
    void routeChanged();
    void isLoadingChanged();
    void toolChanged();
    /// Points, series or waypoints.
    void routeDataChanged();
    /// A load ended (first load or reload).
    void loaded();
    void selectedPoiIdChanged();
    void highlightedWaypointIdChanged();

private:
    struct LoadedTrack;
    void followList();
    void adoptRoute(const ActivitySummary& route);
    void setIsLoading(bool value);
    QCoro::Task<> runFirstLoad();
    /// The route's summary read from the store (a window without the library's list).
    QCoro::Task<> readRouteSummary();
    /// The stored waypoints, read on the pool; none when they could not be read.
    QCoro::Task<std::optional<std::vector<RouteWaypoint>>> readWaypoints();

    AppServices& hub_;
    std::shared_ptr<ItemSession> session_;
    Uuid routeId_;
    /// The window's list may go before the screen when the window closes.
    QPointer<WindowListModel> listVM_;
    AppNavigationModel& navigation_;
    WindowModel* window_;
    bool showsInlineInspector_;
    bool isStandaloneWindow_;
    std::shared_ptr<RouteEditingModel> routeModel_;
    std::shared_ptr<ColumnWriter> writer_;

    ActivitySummary route_;
    bool started_ = false;
    bool isLoading_ = true;
    bool initialToolSet_ = false;
    ParcoursTool tool_ = ParcoursTool::select;
    std::shared_ptr<const Track> points_;
    std::vector<std::size_t> partStarts_;
    std::vector<std::pair<std::size_t, std::size_t>> lines_;
    RouteMath::Series series_;
    /// Only the newest load publishes what it read.
    std::uint64_t loadGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<Uuid> selectedPoiId_;
    std::optional<Uuid> highlightedWaypointId_;

    // Last, so that they go first: they read the route and its track above.
    std::unique_ptr<RouteHeaderModel> header_;
    std::unique_ptr<RouteStagesModel> stages_;
    std::unique_ptr<RouteProfileModel> profile_;
    std::unique_ptr<RouteLayoutModel> layout_;
    std::unique_ptr<RouteCalendarModel> calendar_;
    std::unique_ptr<RouteCommandsModel> commands_;
};

} // namespace corvel
