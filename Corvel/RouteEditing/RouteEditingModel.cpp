/*
 * Holds the route being edited (waypoints, legs and selection) and the commands that change it. A
 * command asks RouteEdits for a new state and hands it to commit, which records an undo step,
 * installs the state through the setters and schedules an autosave; undo and redo come back
 * through restore. The setters emit the change signals, and those for waypoints and legs also drop
 * the cached route line. While a routing pass or a save runs, new points are queued and most
 * structural edits refused.
 */
#include "Corvel/RouteEditing/RouteEditingModel.h"

#include <QUndoCommand>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

// One undo step: the state before the command. Its first redo is the command
// itself, already done when it is pushed; undoing keeps the state it leaves,
// which the next redo puts back.
class RouteSnapshotCommand final : public QUndoCommand {
public:
    RouteSnapshotCommand(RouteEditingModel& model, RouteEditState before, const std::string& name)
        : QUndoCommand(QString::fromStdString(name)), model_(model), before_(std::move(before))
    {
    }

    // Takes the state at the moment of undoing, not the one right after the command, so legs
    // routed and names found in between come back with the redo.
    void undo() override
    {
        after_ = model_.snapshot();
        model_.restore(before_);
    }
    void redo() override
    {
        if (std::exchange(first_, false))
            return;
        // Filled by the undo that must come before any real redo.
        if (after_)
            model_.restore(*after_);
    }

private:
    RouteEditingModel& model_; // the model owns the stack, and so this command
    RouteEditState before_;
    std::optional<RouteEditState> after_;
    bool first_ = true;
};

namespace {

using RouteGeometry::coordinateOf;

constexpr double metresPerDegreeOfLatitude = 111'320.0;
// Side of the square shown when the route is a single point.
constexpr double singlePointSpanMetres = 4000;
constexpr double fitMargin = 48;

} // namespace

// The model must be owned by a shared_ptr from the start: loading, routing and saving call
// shared_from_this() to stay alive across their waits.
std::shared_ptr<RouteEditingModel> RouteEditingModel::create(AppServices& hub, Environment environment)
{
    return std::shared_ptr<RouteEditingModel>(new RouteEditingModel(hub, std::move(environment)));
}

RouteEditingModel::RouteEditingModel(AppServices& hub, Environment environment)
    : hub_(hub), environment_(std::move(environment))
{
    // Fills in what the environment leaves out, so later code can use naming and pause without
    // testing them.
    if (!environment_.naming)
        environment_.naming = std::make_shared<const OSMNaming>();
    if (!environment_.pause)
        environment_.pause = timerPause;
    // Kept as raw text; a routing pass parses it and takes the car profile when it names none.
    profileRaw_ = QString::fromStdString(hub_.defaults().value(PreferenceKeys::routeProfile));
}

RouteEditingModel::~RouteEditingModel()
{
    // The steps refer to the model: gone before it.
    undoStack_.clear();
}

// ---- State

void RouteEditingModel::setSelectedWaypointId(std::optional<Uuid> id)
{
    setIfChanged(state_.selected, id, this, &RouteEditingModel::selectedWaypointIdChanged);
}

void RouteEditingModel::setProfileRaw(const QString& raw)
{
    setIfChanged(profileRaw_, raw, this, &RouteEditingModel::profileRawChanged);
}

// Equal waypoints change nothing: the cached line stays and no signal goes out.
void RouteEditingModel::setWaypoints(std::vector<RouteWaypoint> waypoints)
{
    if (!setIfChanged(state_.waypoints, std::move(waypoints)))
        return;
    routeLine_.reset();
    emit waypointsChanged();
}

// Unlike the waypoints, legs are not compared with the old ones, so every call drops the cached
// line and emits.
void RouteEditingModel::setSegments(RouteLegs segments)
{
    state_.segments = std::move(segments);
    routeLine_.reset();
    emit segmentsChanged();
}

// The index is not checked here; the caller must first make sure that the leg exists, as the
// routing pass does.
void RouteEditingModel::setLeg(std::size_t index, std::vector<Coordinate> path)
{
    state_.segments[index] = std::move(path);
    routeLine_.reset();
    emit segmentsChanged();
}

// The parts are replaced one after the other, so a slot called directly by waypointsChanged still
// sees the previous legs and selection.
void RouteEditingModel::setState(RouteEditState state)
{
    setWaypoints(std::move(state.waypoints));
    setSegments(std::move(state.segments));
    setSelectedWaypointId(state.selected);
}

void RouteEditingModel::setIsRouting(bool value) { setIfChanged(isRouting_, value, this, &RouteEditingModel::isRoutingChanged); }
void RouteEditingModel::setIsSaving(bool value) { setIfChanged(isSaving_, value, this, &RouteEditingModel::isSavingChanged); }
void RouteEditingModel::setDirty(bool value) { setIfChanged(dirty_, value, this, &RouteEditingModel::dirtyChanged); }
void RouteEditingModel::setRouteDone(int value) { setIfChanged(routeDone_, value, this, &RouteEditingModel::routeDoneChanged); }
void RouteEditingModel::setRouteTotal(int value)
{
    setIfChanged(routeTotal_, value, this, &RouteEditingModel::routeTotalChanged);
}
void RouteEditingModel::setRoutedWithFallback(bool value)
{
    setIfChanged(routedWithFallback_, value, this, &RouteEditingModel::routedWithFallbackChanged);
}
void RouteEditingModel::setActivityId(std::optional<Uuid> value)
{
    setIfChanged(activityId_, value, this, &RouteEditingModel::activityIdChanged);
}
void RouteEditingModel::setErrorText(const QString& value)
{
    setIfChanged(errorText_, value, this, &RouteEditingModel::errorTextChanged);
}

// ---- Loading

QCoro::Task<> RouteEditingModel::load(Uuid id)
{
    // Keeps the model alive through both waits below.
    auto self = shared_from_this();
    setActivityId(id);
    auto asking = hub_.trackEdits().loadRouteWaypoints(id);
    std::vector<RouteWaypoint> loaded = co_await std::move(asking);
    // The waypoints are shown at once; their legs follow when the track has been read and cut.
    setWaypoints(loaded);

    SqliteActivityRepository* repository = &hub_.repository();
    // Cutting a long track into legs is work for the pool too.
    auto cutting = offMainThread([repository, id, loaded] {
        const auto blob = repository->fetchTrackData(id);
        // Without a stored track each gap between waypoints gets an empty leg, to be routed later:
        // three waypoints give two. The test for fewer than two keeps the unsigned subtraction
        // from wrapping around at zero.
        if (!blob)
            return RouteLegs(loaded.size() < 2 ? 0 : loaded.size() - 1);
        const Track track = TrackPointCodec::decodePointsOnly(*blob);
        std::vector<Coordinate> coordinates;
        coordinates.reserve(track.size());
        for (const TrackPoint& p : track)
            coordinates.push_back({p.latitude, p.longitude});
        return RouteGeometry::legsFromTrack(coordinates, loaded);
    });
    auto cut = co_await cutting;
    // Counted after the wait, so the empty legs of the second branch fit the waypoints as they are
    // now.
    const std::size_t n = state_.waypoints.size();
    // Edits made while the track was read keep the legs in step with the waypoints.
    if (cut && state_.waypoints == loaded)
        setSegments(std::move(*cut.value));
    else
        setSegments(RouteLegs(n < 2 ? 0 : n - 1));
}

// ---- What the map shows

const std::vector<Coordinate>& RouteEditingModel::routeCoordinates() const
{
    // Built on first use and kept until the waypoints or legs change. The returned reference is
    // valid only until then, so copy the line before waiting or editing.
    if (!routeLine_)
        routeLine_ = RouteGeometry::routeCoordinates(state_.waypoints, state_.segments);
    return *routeLine_;
}

std::map<Uuid, int> RouteEditingModel::stageStopNumbers() const
{
    return RouteGeometry::stageStopNumbers(state_.waypoints);
}

std::vector<WaypointMarker> RouteEditingModel::waypointMarkers() const
{
    // Relies on one fact per waypoint, in the same order: the loop uses a single index for both
    // lists.
    const auto facts = RouteGeometry::markerFacts(state_.waypoints);
    std::vector<WaypointMarker> markers;
    markers.reserve(facts.size());
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const RouteWaypoint& w = state_.waypoints[i];
        WaypointMarker m;
        m.id = w.id;
        m.coordinate = coordinateOf(w);
        m.index = static_cast<std::int64_t>(i);
        m.role = w.role;
        m.name = w.name;
        m.label = facts[i].label;
        // With nothing selected the optional is empty and equals no id, so no marker is
        // highlighted.
        m.isSelected = state_.selected == w.id;
        m.isArrival = facts[i].isArrival;
        m.isDeparture = facts[i].isDeparture;
        m.stageIndex = facts[i].stageIndex;
        markers.push_back(std::move(m));
    }
    return markers;
}

std::map<Uuid, std::string> RouteEditingModel::waypointLabels() const
{
    return RouteGeometry::waypointLabels(state_.waypoints);
}

bool RouteEditingModel::isLoopClosed() const { return RouteGeometry::isLoopClosed(state_.waypoints); }

// An unnamed waypoint and an unknown id both give an empty string.
std::string RouteEditingModel::waypointName(Uuid id) const
{
    for (const RouteWaypoint& w : state_.waypoints)
        if (w.id == id)
            return w.name.value_or(std::string());
    return {};
}

// Needs a map view and at least one point; otherwise no request is emitted.
void RouteEditingModel::fitMapToRoute()
{
    const auto& line = routeCoordinates();
    if (!proxy_.mapView() || line.empty())
        return;
    std::vector<Coordinate> corners;
    std::span<const Coordinate> points = line;
    if (line.size() == 1) {
        // A region 4,000 m on each side around the one point.
        const Coordinate c = line.front();
        // Half the side, 2,000 m, is about 0.018 degrees of latitude. A degree of longitude
        // shrinks with the cosine, so at 60 degrees north the half width is about 0.036 degrees.
        // The lower bound on the cosine avoids a division by zero at the poles.
        const double halfLat = singlePointSpanMetres / 2 / metresPerDegreeOfLatitude;
        const double cosine = std::max(1e-6, std::cos(c.latitude * std::numbers::pi / 180));
        const double halfLon = singlePointSpanMetres / 2 / (metresPerDegreeOfLatitude * cosine);
        // Two opposite corners are enough, since the loop below only looks for the extremes.
        corners = {{c.latitude + halfLat, c.longitude - halfLon}, {c.latitude - halfLat, c.longitude + halfLon}};
        points = corners;
    }
    // Starting from the infinities lets the first point set all four bounds.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Coordinate& c : points) {
        const QPointF p = WebMercator::mapPoint(c);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // The single point already has its region as surroundings, so it gets no extra margin.
    emit fitToRouteRequested(MapRect{minX, minY, maxX - minX, maxY - minY}, line.size() == 1 ? 0.0 : fitMargin);
}

// ---- Commands

bool RouteEditingModel::isNear(Coordinate a, Coordinate b) const
{
    // Nearness is judged on screen when the map can be measured, so it follows the zoom: a view
    // 800 wide showing 1,600 map points has a scale of 0.5, and places 20 map points apart are 10
    // apart on screen. Without a view or a usable size, the distance on the ground decides.
    if (QObject* view = proxy_.mapView()) {
        const auto rect = proxy_.visibleMapRect();
        const double width = view->property("width").toDouble();
        if (rect && rect->width > 0 && width > 0) {
            const double pointsPerMapPoint = width / rect->width;
            const QPointF pa = WebMercator::mapPoint(a);
            const QPointF pb = WebMercator::mapPoint(b);
            return std::hypot(pa.x() - pb.x(), pa.y() - pb.y()) * pointsPerMapPoint < sameplacePoints;
        }
    }
    return geodesicDistance(a, b) < sameplaceMetres;
}

// Each call restarts the autosave delay, even when the model was already dirty.
void RouteEditingModel::markDirty()
{
    setDirty(true);
    scheduleAutoSave();
}

// No edit means nothing to do: no undo step, no signal and no autosave. An edit without an undo
// name is applied but cannot be undone by itself.
void RouteEditingModel::commit(std::optional<RouteEdit> edit)
{
    if (!edit)
        return;
    // Pushed before the new state is installed, because the command copies state_ as the state to
    // go back to. The stack takes ownership of the command.
    if (edit->undoName)
        undoStack_.push(new RouteSnapshotCommand(*this, state_, *edit->undoName));
    setState(std::move(edit->state));
    markDirty();
}

// Undone and redone states are saved like any edit. This goes around commit, so that undoing does
// not push a step of its own.
void RouteEditingModel::restore(const RouteEditState& snapshot)
{
    setState(snapshot);
    markDirty();
}

void RouteEditingModel::addWaypoint(RouteWaypoint::Role role, std::optional<std::string> name, double latitude,
                                    double longitude, std::optional<double> reachMetres)
{
    // A click while the legs are routed or the route saved is the user's
    // next point all the same: it is added when that ends, not dropped.
    if (busy()) {
        queuedAdds_.push_back({role, std::move(name), {latitude, longitude}, reachMetres});
        return;
    }
    commit(RouteEdits::addWaypoint(state_, role, std::move(name), {latitude, longitude}, Uuid::random(),
                                   reachMetres));
}

void RouteEditingModel::addQueuedWaypoints()
{
    if (busy() || queuedAdds_.empty())
        return;
    // The queue is emptied before the first commit, so nothing that runs during the loop can add
    // the same point twice. Each point is added to the state left by the one before, in the order
    // of the clicks.
    auto queued = std::exchange(queuedAdds_, {});
    for (QueuedAdd& add : queued)
        commit(RouteEdits::addWaypoint(state_, add.role, std::move(add.name), add.coordinate, Uuid::random(),
                                       add.reachMetres));
}

void RouteEditingModel::moveWaypoint(Uuid id, double latitude, double longitude)
{
    // A move made while busy is dropped, unlike an added point, which waits in the queue.
    if (busy())
        return;
    // The nearness test goes along as a callback because it depends on the map view, which the
    // edit functions are not given.
    commit(RouteEdits::moveWaypoint(state_, id, {latitude, longitude},
                                    [this](Coordinate a, Coordinate b) { return isNear(a, b); }));
}

void RouteEditingModel::deleteWaypoint(Uuid id)
{
    if (busy())
        return;
    commit(RouteEdits::deleteWaypoint(state_, id));
}

// Accepted while busy, as renaming is, so a running pass or save must expect the waypoints to
// change during its waits.
void RouteEditingModel::setRole(RouteWaypoint::Role role, Uuid id) { commit(RouteEdits::setRole(state_, role, id)); }

void RouteEditingModel::renameWaypoint(const std::string& name, Uuid id)
{
    commit(RouteEdits::renameWaypoint(state_, name, id));
}

void RouteEditingModel::setDeparture(Uuid id)
{
    if (busy())
        return;
    commit(RouteEdits::setDeparture(state_, id));
}

void RouteEditingModel::setArrival(Uuid id)
{
    if (busy())
        return;
    commit(RouteEdits::setArrival(state_, id));
}

void RouteEditingModel::reorderWaypoints(const std::set<std::size_t>& sources, std::size_t destination)
{
    if (busy())
        return;
    // Being a set, the sources are distinct and in ascending order.
    commit(RouteEdits::reorderWaypoints(state_, sources, destination));
}

void RouteEditingModel::closeLoop()
{
    if (busy())
        return;
    commit(RouteEdits::closeLoop(state_, Uuid::random()));
}

// Starts no routing itself: legs left empty are filled by the next routeMissingLegs or save.
void RouteEditingModel::invalidateAllLegs() { commit(RouteEdits::invalidateAllLegs(state_)); }

} // namespace corvel
