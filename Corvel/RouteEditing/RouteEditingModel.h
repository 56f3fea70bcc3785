#pragma once
// The model behind the map editing of one route, without widgets: the route's
// waypoints in route order, one leg per pair of consecutive waypoints (absent
// while unrouted), the selection, the routing and saving flags, the progress
// of a routing pass and its fallback flag, the undo steps, the dirty state
// with its 3 s autosave, and the naming of unnamed points of interest and
// stage stops from OpenStreetMap data.
//
// Lives on the main thread and is always owned through a shared pointer
// (`create`): a routing pass and a save hold it until they end, so a save
// started when the route screen goes away still reaches the store; the
// autosave holds it weakly. The model writes nothing itself: a save goes
// through the hub's `rerouteRoute`.
//
// Split by concern: RouteEditingModel.cpp (state, loading, what the map
// shows, commands, undo), +Routing (routing passes), +Saving (autosave,
// save, flush), +Naming.

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CorvelQt/Pause.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Routing/OSMNaming.h"
#include "CorvelCore/Routing/RouteEdits.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/WaypointMarker.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

class AppServices;

class RouteEditingModel final : public QObject, public std::enable_shared_from_this<RouteEditingModel> {
    Q_OBJECT
    Q_PROPERTY(bool isRouting READ isRouting NOTIFY isRoutingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    Q_PROPERTY(int routeDone READ routeDone NOTIFY routeDoneChanged)
    Q_PROPERTY(int routeTotal READ routeTotal NOTIFY routeTotalChanged)
    Q_PROPERTY(bool routedWithFallback READ routedWithFallback NOTIFY routedWithFallbackChanged)
    Q_PROPERTY(QString profileRaw READ profileRaw WRITE setProfileRaw NOTIFY profileRawChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    /// What the model reaches besides the hub; the defaults are the public
    /// OpenStreetMap services and the event loop's timers.
    struct Environment {
        std::shared_ptr<const OSMNaming> naming;
        Pause pause;
    };

    static constexpr std::chrono::milliseconds autoSaveDelay{3000};
    static constexpr std::chrono::milliseconds legPause{350};
    static constexpr std::chrono::milliseconds reverseLookupPause{1100};
    /// A named place counts for a waypoint up to this distance.
    static constexpr double namingRadiusMetres = 700;
    /// Two places count as one under this distance when no map is shown.
    static constexpr double sameplaceMetres = 40;
    /// … and under this many points on the map.
    static constexpr double sameplacePoints = 24;
    /// The undo and redo buttons' help texts.
    static constexpr const char* undoHelp = "Annuler (Ctrl+Z)";
    static constexpr const char* redoHelp = "Rétablir (Ctrl+Maj+Z)";
    /// Reads the routing profile once, here.
    static std::shared_ptr<RouteEditingModel> create(AppServices& hub, Environment environment = {});
    ~RouteEditingModel() override;

    // ---- State

    const std::vector<RouteWaypoint>& waypoints() const noexcept { return state_.waypoints; }
    /// Leg i runs from waypoint i to waypoint i + 1.
    const RouteLegs& segments() const noexcept { return state_.segments; }
    std::optional<Uuid> selectedWaypointId() const noexcept { return state_.selected; }
    /// No side effect.
    void setSelectedWaypointId(std::optional<Uuid> id);
    bool isRouting() const noexcept { return isRouting_; }
    bool isSaving() const noexcept { return isSaving_; }
    bool dirty() const noexcept { return dirty_; }
    int routeDone() const noexcept { return routeDone_; }
    int routeTotal() const noexcept { return routeTotal_; }
    bool routedWithFallback() const noexcept { return routedWithFallback_; }
    QString profileRaw() const { return profileRaw_; }
    /// The profile picker stores the setting and routes everything again itself.
    void setProfileRaw(const QString& raw);
    std::optional<Uuid> activityId() const noexcept { return activityId_; }
    /// The last failure of a save or a routing pass, in French; empty after a successful save.
    QString errorText() const { return errorText_; }
    /// An autosave is waiting for its time.
    bool hasPendingAutoSave() const noexcept { return autoSavePending_; }
    MapViewProxy& proxy() noexcept { return proxy_; }
    QUndoStack& undoStack() noexcept { return undoStack_; }

    // ---- Loading and what the map shows

    /// The route's waypoints and the legs cut out of its stored track.
    QCoro::Task<> load(Uuid id);
    /// The whole route's polyline; kept until the waypoints or the legs change.
    const std::vector<Coordinate>& routeCoordinates() const;
    std::map<Uuid, int> stageStopNumbers() const;
    std::vector<WaypointMarker> waypointMarkers() const;
    std::map<Uuid, std::string> waypointLabels() const;
    bool isLoopClosed() const;
    /// "" for an unknown identifier or a waypoint without a name.
    std::string waypointName(Uuid id) const;
    /// Asks the map to frame the route (fitToRouteRequested); nothing without a map or a route.
    void fitMapToRoute();
    static RouteLegs legsFromTrack(std::span<const Coordinate> track, std::span<const RouteWaypoint> waypoints)
    {
        return RouteGeometry::legsFromTrack(track, waypoints);
    }

    // ---- Commands (the geometry ones are ignored while routing or saving,
    // but for an added point, which is kept and added once both end)

    /// `reachMetres`: how far from the route a click still shapes it (see
    /// RouteEdits::addWaypoint); none for a point that is not a click.
    void addWaypoint(RouteWaypoint::Role role, std::optional<std::string> name, double latitude, double longitude,
                     std::optional<double> reachMetres = std::nullopt);
    /// Points asked for while routing or saving, not yet added.
    std::size_t queuedWaypointCount() const noexcept { return queuedAdds_.size(); }
    void moveWaypoint(Uuid id, double latitude, double longitude);
    void deleteWaypoint(Uuid id);
    void setRole(RouteWaypoint::Role role, Uuid id);
    void renameWaypoint(const std::string& name, Uuid id);
    void setDeparture(Uuid id);
    void setArrival(Uuid id);
    void reorderWaypoints(const std::set<std::size_t>& sources, std::size_t destination);
    void closeLoop();
    void invalidateAllLegs();
    /// Whether two places count as the same: 24 points apart on the map, 40 m without one.
    bool isNear(Coordinate a, Coordinate b) const;

    // ---- Routing (+Routing)

    /// Starts a routing pass when a leg is unrouted and nothing runs.
    void routeMissingLegs();
    /// Routes every leg unrouted when it starts, one after another.
    QCoro::Task<> routePendingLegs();

    // ---- Saving (+Saving)

    void scheduleAutoSave();
    /// Starts a save; `completion` runs only after a successful store.
    void save(Uuid id, std::function<void()> completion = {});
    /// Saves a pending edit at once; while a pass or a save runs, when it ends.
    void flushPendingSave();

    // ---- Naming (+Naming)

    QCoro::Task<> nameUnnamedWaypoints();

signals:
    void waypointsChanged();
    void segmentsChanged();
    void selectedWaypointIdChanged();
    void isRoutingChanged();
    void isSavingChanged();
    void dirtyChanged();
    void routeDoneChanged();
    void routeTotalChanged();
    void routedWithFallbackChanged();
    void profileRawChanged();
    void activityIdChanged();
    void errorTextChanged();
    /// The map view shows `rect` (map points) with `margin` points inside each edge.
    void fitToRouteRequested(corvel::MapRect rect, double margin);

private:
    friend class RouteSnapshotCommand;

    RouteEditingModel(AppServices& hub, Environment environment);

    RouteEditState snapshot() const { return state_; }
    /// Puts a snapshot back (every undo and redo): dirty, autosave re-armed.
    void restore(const RouteEditState& snapshot);
    /// Applies a command's outcome: its undo step first, then the state.
    void commit(std::optional<RouteEdit> edit);
    void setState(RouteEditState state);
    void setWaypoints(std::vector<RouteWaypoint> waypoints);
    void setSegments(RouteLegs segments);
    void setLeg(std::size_t index, std::vector<Coordinate> path);
    void markDirty();
    bool busy() const noexcept { return isRouting_ || isSaving_; }

    void setIsRouting(bool value);
    void setIsSaving(bool value);
    void setDirty(bool value);
    void setRouteDone(int value);
    void setRouteTotal(int value);
    void setRoutedWithFallback(bool value);
    void setActivityId(std::optional<Uuid> value);
    void setErrorText(const QString& value);

    static QCoro::Task<> runRoutingPass(std::shared_ptr<RouteEditingModel> self);
    static QCoro::Task<> runSave(std::shared_ptr<RouteEditingModel> self, Uuid id, std::function<void()> completion);
    static QCoro::Task<> runAutoSave(std::weak_ptr<RouteEditingModel> model, std::uint64_t generation,
                                     Pause pause);
    /// A flush that found the model busy is carried out when the running task ends.
    void saveIfAskedWhileBusy();
    /// Adds, in their order, the points clicked while the model was busy.
    void addQueuedWaypoints();
    void cancelAutoSave();

    AppServices& hub_;
    Environment environment_;
    RouteEditState state_;
    bool isRouting_ = false;
    bool isSaving_ = false;
    bool dirty_ = false;
    int routeDone_ = 0;
    int routeTotal_ = 0;
    bool routedWithFallback_ = false;
    QString profileRaw_;
    MapViewProxy proxy_;
    std::optional<Uuid> activityId_;
    QString errorText_;
    QUndoStack undoStack_;
    bool autoSavePending_ = false;
    /// Bumped by every new autosave and every cancellation: an autosave whose
    /// number is no longer the current one does nothing.
    std::uint64_t autoSaveGeneration_ = 0;
    bool saveWhenIdle_ = false;
    struct QueuedAdd {
        RouteWaypoint::Role role;
        std::optional<std::string> name;
        Coordinate coordinate;
        std::optional<double> reachMetres;
    };
    std::vector<QueuedAdd> queuedAdds_;
    mutable std::optional<std::vector<Coordinate>> routeLine_;
};

} // namespace corvel
