/*
 * Answers what the route map draws and turns its clicks, drags and taps into edits, along two
 * paths chosen by isEditable(). An editable route reads and changes the waypoints of
 * RouteEditingModel; a locked one reads the stored track and hands whole new lists of stages or
 * extra waypoints to RouteStagesModel. The content is computed at each call, so a view must ask
 * again after mapChanged, overlaysChanged or sectionChanged. The highlighted waypoint, the
 * selected point of interest and the full-screen flag are held here.
 */
#include "Corvel/Route/RouteMapModel.h"

#include <QTimer>

#include <algorithm>

#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Track/TrackCoordinates.h"
#include "CorvelQt/SettingsWatch.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace PK = PreferenceKeys;
using RouteMapRules::RoutingOverlay;

RouteMapModel::RouteMapModel(RouteDetailModel& screen, RouteMapSearchModel& search, QObject* parent)
    : QObject(parent), screen_(screen), search_(search)
{
    auto& editor = routeModel();
    // Signals that alter the line or the markers redraw the map; those of routing and saving, in
    // the next loop, refresh just the overlays. waypointsChanged is in both lists because the hint
    // depends on whether the route has a waypoint.
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::segmentsChanged,
                        &RouteEditingModel::selectedWaypointIdChanged})
        connect(&editor, signal, this, &RouteMapModel::mapChanged);
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::isRoutingChanged,
                        &RouteEditingModel::isSavingChanged, &RouteEditingModel::routeDoneChanged,
                        &RouteEditingModel::routeTotalChanged, &RouteEditingModel::routedWithFallbackChanged})
        connect(&editor, signal, this, &RouteMapModel::overlaysChanged);
    // The search's result is a pin among the markers and the hint's banner.
    connect(&search_, &RouteMapSearchModel::resultChanged, this, [this] {
        emit overlaysChanged();
        emit mapChanged();
    });

    // A changed route can switch between editable and locked, which alters the height bounds and
    // the full-screen offer as well as the drawn content, hence both signals.
    for (auto signal : {&RouteDetailModel::routeChanged, &RouteDetailModel::routeDataChanged})
        connect(&screen_, signal, this, [this] {
            emit mapChanged();
            emit sectionChanged();
        });
    // The map redraws the whole track: a junction drag's steps wait for its end.
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesSettled, this, &RouteMapModel::mapChanged);
    connect(&screen_.stagesModel(), &RouteStagesModel::extraWaypointsChanged, this, &RouteMapModel::mapChanged);
    // The tool decides the crosshair and whether a click does anything, and both are part of what
    // mapChanged announces.
    connect(&screen_, &RouteDetailModel::toolChanged, this, &RouteMapModel::mapChanged);
    connect(&screen_.layoutModel(), &RouteLayoutModel::settingsChanged, this, [this] {
        emit sectionChanged();
        emit mapChanged();
    });
    // These are the three flags that toggles() reads, so a change made outside this model also
    // reaches the map.
    new SettingsWatch(screen_.hub().defaults(),
                      {PK::parcShowStages.name, PK::parcShowPOI.name, PK::parcShowShaping.name},
                      [this] {
                          emit sectionChanged();
                          emit mapChanged();
                      },
                      this);
}

// The flag is shared with the taps queued by editableWaypointTapped() and outlives this object, so
// they can still read it.
RouteMapModel::~RouteMapModel() { *alive_ = false; }

RouteEditingModel& RouteMapModel::routeModel() noexcept { return screen_.routeModel(); }
const RouteEditingModel& RouteMapModel::routeModel() const noexcept
{
    return const_cast<RouteDetailModel&>(screen_).routeModel();
}

// ---- The section

bool RouteMapModel::isEditable() const { return screen_.route().isEditableRoute; }
bool RouteMapModel::isExpanded() const { return screen_.layoutModel().isExpanded(RouteLayoutModel::Section::map); }
void RouteMapModel::toggleExpanded() { screen_.layoutModel().toggleSection(RouteLayoutModel::Section::map); }

double RouteMapModel::mapHeightMin() const
{
    return isEditable() ? RouteMapRules::editableMapHeightMin : RouteMapRules::lockedMapHeightMin;
}
double RouteMapModel::mapHeightMax() const
{
    return isEditable() ? RouteMapRules::editableMapHeightMax : RouteMapRules::lockedMapHeightMax;
}
// Clamped on reading, without writing back: the stored height is shared by the route screens, and
// one that suits an editable route may lie outside the bounds of a locked one.
double RouteMapModel::mapHeight() const { return RouteMapRules::clampMapHeight(screen_.layoutModel().mapHeight(), isEditable()); }

void RouteMapModel::setMapHeight(double height)
{
    const double kept = RouteMapRules::clampMapHeight(height, isEditable());
    // Compared with the raw stored value, not with mapHeight(): a stored height out of bounds is
    // replaced by the clamped one even when the displayed height stays the same.
    if (kept == screen_.layoutModel().mapHeight())
        return;
    screen_.layoutModel().setMapHeight(kept);
    emit sectionChanged();
}

void RouteMapModel::setFullscreenMap(bool shown)
{
    if (setIfChanged(fullscreenMap_, shown))
        emit fullscreenMapChanged();
}

bool RouteMapModel::offersFullscreen() const
{
    // An editable route counts the points of its line being edited, a locked one its stored
    // points, the same sources as coordinates().
    return isEditable() ? !routeModel().routeCoordinates().empty() : !screen_.points().empty();
}

RouteMapRules::LayerToggles RouteMapModel::toggles() const
{
    const auto& d = const_cast<RouteDetailModel&>(screen_).hub().defaults();
    return {d.value(PK::parcShowStages), d.value(PK::parcShowPOI), d.value(PK::parcShowShaping)};
}

namespace {
void invert(Settings& defaults, const PreferenceKey<bool>& key) { defaults.set(key, !defaults.value(key)); }
} // namespace

void RouteMapModel::toggleStages()
{
    invert(screen_.hub().defaults(), PK::parcShowStages);
    emit sectionChanged();
    emit mapChanged();
}
void RouteMapModel::togglePOI()
{
    invert(screen_.hub().defaults(), PK::parcShowPOI);
    emit sectionChanged();
    emit mapChanged();
}
void RouteMapModel::toggleShaping()
{
    invert(screen_.hub().defaults(), PK::parcShowShaping);
    emit sectionChanged();
    emit mapChanged();
}

// ---- Shared state

void RouteMapModel::setHighlightedWaypointId(std::optional<Uuid> id)
{
    // The map is redrawn too, because markers() draws this waypoint as selected.
    // setSelectedPoiId() has no such need, as no marker built here depends on it.
    if (setIfChanged(highlightedWaypointId_, id)) {
        emit highlightedWaypointIdChanged();
        emit mapChanged();
    }
}

void RouteMapModel::setSelectedPoiId(std::optional<Uuid> id)
{
    if (setIfChanged(selectedPoiId_, id))
        emit selectedPoiIdChanged();
}

// ---- What the map shows

std::vector<Coordinate> RouteMapModel::coordinates() const
{
    if (isEditable())
        return routeModel().routeCoordinates();
    return coordinatesOf(screen_.points());
}

std::vector<std::size_t> RouteMapModel::partStarts() const
{
    if (isEditable())
        return {};
    return screen_.partStarts();
}

std::vector<std::pair<std::size_t, std::size_t>> RouteMapModel::lines() const
{
    if (isEditable())
        return {};
    return screen_.lines();
}

std::vector<Stage> RouteMapModel::mapStages() const
{
    // Since these identifiers do not last, the tap handlers look up stages in the stages model and
    // not in this result.
    if (isEditable())
        return RouteMapRules::liveStages(routeModel().waypoints(), routeModel().segments(), screen_.routeId());
    return screen_.stagesModel().stages();
}

std::vector<WaypointMarker> RouteMapModel::markers() const
{
    // The preview pins join after the filter in shownMarkers(), so no layer toggle hides them.
    auto shown = fullscreenMarkers();
    for (auto& m : search_.searchPreviewMarkers())
        shown.push_back(std::move(m));
    return shown;
}

std::vector<WaypointMarker> RouteMapModel::fullscreenMarkers() const
{
    if (isEditable())
        return RouteMapRules::shownMarkers(routeModel().waypointMarkers(), toggles(), highlightedWaypointId_);
    // On a locked route a marker carries the id of an extra waypoint or, for a stage stop, the id
    // of the stage it ends. lockedMarkerMoved() and lockedMarkerTapped() tell the two apart by
    // searching the extra waypoints.
    auto all = RouteMapRules::poiMarkers(screen_.stagesModel().extraWaypoints());
    for (auto& m : RouteMapRules::stageStopMarkers(screen_.stagesModel().stages(), screen_.points()))
        all.push_back(std::move(m));
    return RouteMapRules::shownMarkers(std::move(all), toggles(), highlightedWaypointId_);
}

std::optional<std::string> RouteMapModel::crosshairSymbol() const
{
    return RouteMapRules::crosshairSymbol(screen_.tool());
}

// Has to agree with the click handlers: clickRole() also decides in mapClicked(), and
// lockedMapClicks() names the two tools on which lockedMapClicked() acts.
bool RouteMapModel::hasClickAction() const
{
    return isEditable() ? RouteMapRules::clickRole(screen_.tool()).has_value()
                        : RouteMapRules::lockedMapClicks(screen_.tool());
}

// ---- Handlers

void RouteMapModel::waypointMoved(Uuid id, Coordinate c)
{
    if (isEditable())
        editableWaypointMoved(id, c);
    else
        lockedMarkerMoved(id, c);
}

void RouteMapModel::waypointTapped(Uuid id)
{
    if (isEditable())
        editableWaypointTapped(id);
    else
        lockedMarkerTapped(id);
}

void RouteMapModel::mapClicked(Coordinate c, std::optional<double> metresPerPoint)
{
    if (!isEditable()) {
        lockedMapClicked(c);
        return;
    }
    // The select tool gives the map no click action at all.
    std::optional<double> reach;
    // Converts the reach from screen points to metres: at 3 metres per point it is three times
    // shapingReachPoints. Without a known scale it stays empty.
    if (metresPerPoint)
        reach = RouteEdits::shapingReachPoints * *metresPerPoint;
    if (const auto role = RouteMapRules::clickRole(screen_.tool()))
        routeModel().addWaypoint(*role, std::nullopt, c.latitude, c.longitude, reach);
}

void RouteMapModel::editableWaypointMoved(Uuid id, Coordinate c)
{
    // The preview pin is not a waypoint of the route, so its drag goes to the search and must not
    // reach moveWaypoint().
    if (id == RouteMapSearchModel::searchPreviewMarkerId()) {
        search_.movePreviewPin(c);
        return;
    }
    routeModel().moveWaypoint(id, c.latitude, c.longitude);
    // Asked for after the move, so that routing works from the new position.
    routeModel().routeMissingLegs();
}

void RouteMapModel::editableWaypointTapped(Uuid id)
{
    // The lambda holds its own reference to the flag and tests it before touching any member.
    auto alive = alive_;
    QTimer::singleShot(0, this, [this, alive, id] {
        if (!*alive)
            return;
        routeModel().setSelectedWaypointId(id);
        setHighlightedWaypointId(id);
        // A tapped stop selects the stage it ends and opens the inspector. Another waypoint
        // changes the stage only while one is already selected, so a tap on a shaping point does
        // not open the inspector by itself.
        if (const auto ended = stageEndedBy(id)) {
            selectStage(ended);
            return;
        }
        if (screen_.navigation().selectedStageId())
            if (const auto containing = stageIdContainingWaypoint(id))
                selectStage(containing);
    });
}

// Looks first for the stage that names the waypoint as its stop. If none does, the last waypoint
// falls back to the last stage, as the arrival ends it; a lone waypoint ends nothing.
std::optional<Uuid> RouteMapModel::stageEndedBy(const Uuid& waypointId) const
{
    const auto& stages = screen_.stagesModel().stages();
    for (const Stage& s : stages)
        if (s.stopWaypointId == waypointId)
            return s.id;
    const auto& waypoints = routeModel().waypoints();
    if (!stages.empty() && waypoints.size() >= 2 && waypoints.back().id == waypointId)
        return stages.back().id;
    return std::nullopt;
}

std::optional<Uuid> RouteMapModel::stageIdContainingWaypoint(const Uuid& waypointId) const
{
    const auto& waypoints = routeModel().waypoints();
    const auto found = std::find_if(waypoints.begin(), waypoints.end(),
                                    [&](const RouteWaypoint& w) { return w.id == waypointId; });
    if (found == waypoints.end())
        return std::nullopt;
    // The stage stops before the waypoint (the departure cuts nothing) tell its stage.
    std::size_t stage = 0;
    // With departure, A, stop, B, arrival, one stop lies before B, so B is in stage 1, the second.
    // The stop itself counts 0, because the loop ends before it, and so belongs to the stage it
    // closes.
    for (auto it = waypoints.begin() + 1; it < found; ++it)
        if (it->role == RouteWaypoint::Role::stageStop)
            ++stage;
    const auto& stages = screen_.stagesModel().stages();
    // The stages model may hold fewer stages than the waypoints' stops suggest, so the index is
    // checked before use.
    if (stage >= stages.size())
        return std::nullopt;
    return stages[stage].id;
}

void RouteMapModel::selectStage(std::optional<Uuid> stageId)
{
    if (!stageId)
        return;
    screen_.navigation().setSelectedStageId(stageId);
    screen_.navigation().setShowStageInspector(true);
}

void RouteMapModel::lockedMarkerMoved(Uuid id, Coordinate c)
{
    const auto& extra = screen_.stagesModel().extraWaypoints();
    if (std::any_of(extra.begin(), extra.end(), [&](const RouteWaypoint& w) { return w.id == id; }))
        movePOIWaypoint(id, c.latitude, c.longitude);
    else
        moveStageStop(id, c.latitude, c.longitude);
}

void RouteMapModel::lockedMarkerTapped(Uuid id)
{
    const auto& extra = screen_.stagesModel().extraWaypoints();
    if (std::any_of(extra.begin(), extra.end(), [&](const RouteWaypoint& w) { return w.id == id; })) {
        // A second tap on the selected marker clears the selection.
        setSelectedPoiId(selectedPoiId_ == id ? std::nullopt : std::optional<Uuid>(id));
        return;
    }
    screen_.navigation().setSelectedStageId(id);
    screen_.navigation().setShowStageInspector(true);
}

void RouteMapModel::lockedMapClicked(Coordinate c)
{
    switch (screen_.tool()) {
    case ParcoursTool::stageStop: addStageStop(c.latitude, c.longitude); break;
    case ParcoursTool::poi: addPOIWaypoint(c.latitude, c.longitude); break;
    case ParcoursTool::select:
    case ParcoursTool::route: break;
    }
}

// Places the point on the track and returns to the select tool, with which a click on a locked map
// does nothing; each choice of the tool thus places one point. The list is copied, extended and
// handed over whole.
void RouteMapModel::addPOIWaypoint(double latitude, double longitude)
{
    const Coordinate at = RouteMapRules::snappedCoordinate(screen_.points(), {latitude, longitude});
    RouteWaypoint w{Uuid::random(), at.latitude, at.longitude, std::nullopt, RouteWaypoint::Role::poi};
    auto extra = screen_.stagesModel().extraWaypoints();
    extra.push_back(w);
    setSelectedPoiId(w.id);
    screen_.setTool(ParcoursTool::select);
    screen_.stagesModel().applyExtraWaypoints(std::move(extra));
}

// cutStageAt() gives nothing when the track is empty or the click falls on an existing cut, and
// the stages then stay untouched. The tool is kept, so several stops can be placed in a row.
void RouteMapModel::addStageStop(double latitude, double longitude)
{
    if (auto cut = RouteMapRules::cutStageAt(screen_.stagesModel().stages(), screen_.points(), {latitude, longitude},
                                             screen_.routeId()))
        screen_.stagesModel().applyStages(std::move(*cut));
}

void RouteMapModel::movePOIWaypoint(const Uuid& id, double latitude, double longitude)
{
    auto extra = screen_.stagesModel().extraWaypoints();
    const auto found = std::find_if(extra.begin(), extra.end(), [&](const RouteWaypoint& w) { return w.id == id; });
    if (found == extra.end())
        return;
    const Coordinate at = RouteMapRules::snappedCoordinate(screen_.points(), {latitude, longitude});
    found->latitude = at.latitude;
    found->longitude = at.longitude;
    screen_.stagesModel().applyExtraWaypoints(std::move(extra));
}

// `stageId` names the stage whose end moves, as set by stageStopMarkers(); the start of the next
// stage follows in moveStageEnd().
void RouteMapModel::moveStageStop(const Uuid& stageId, double latitude, double longitude)
{
    if (auto moved = RouteMapRules::moveStageEnd(screen_.stagesModel().stages(), screen_.points(), stageId, {latitude, longitude}))
        screen_.stagesModel().applyStages(std::move(*moved));
}

// ---- Overlays

RouteMapModel::HintOverlay RouteMapModel::hintOverlay() const
{
    // A pending result comes first, so on a route without waypoints its banner takes the place of
    // the first point's hint.
    if (search_.searchResult())
        return HintOverlay::searchResult;
    if (routeModel().waypoints().empty())
        return HintOverlay::firstPoint;
    return HintOverlay::none;
}

RoutingOverlay RouteMapModel::routingOverlay() const
{
    const auto& m = routeModel();
    return RouteMapRules::routingOverlay(m.isRouting(), m.isSaving(), m.routedWithFallback());
}

} // namespace corvel
