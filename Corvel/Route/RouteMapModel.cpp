#include "Corvel/Route/RouteMapModel.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelQt/SettingsWatch.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace PK = PreferenceKeys;
using RouteMapRules::RoutingOverlay;

RouteMapModel::RouteMapModel(RouteDetailModel& screen, PlaceSearchService* search, QObject* parent)
    : QObject(parent), screen_(screen)
{
    if (!search) {
        ownSearch_ = std::make_unique<PhotonPlaceSearch>();
        search = ownSearch_.get();
    }
    search_ = search;
    placeSearch_ = std::make_unique<PlaceSearchModel>(*search);
    connect(placeSearch_.get(), &PlaceSearchModel::queryChanged, this, &RouteMapModel::searchChanged);
    connect(placeSearch_.get(), &PlaceSearchModel::suggestionsChanged, this, &RouteMapModel::searchChanged);

    auto& editor = routeModel();
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::segmentsChanged,
                        &RouteEditingModel::selectedWaypointIdChanged})
        connect(&editor, signal, this, &RouteMapModel::mapChanged);
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::isRoutingChanged,
                        &RouteEditingModel::isSavingChanged, &RouteEditingModel::dirtyChanged,
                        &RouteEditingModel::profileRawChanged})
        connect(&editor, signal, this, &RouteMapModel::barChanged);
    for (auto signal : {&RouteEditingModel::waypointsChanged, &RouteEditingModel::isRoutingChanged,
                        &RouteEditingModel::isSavingChanged, &RouteEditingModel::routeDoneChanged,
                        &RouteEditingModel::routeTotalChanged, &RouteEditingModel::routedWithFallbackChanged})
        connect(&editor, signal, this, &RouteMapModel::overlaysChanged);
    connect(&editor.undoStack(), &QUndoStack::indexChanged, this, &RouteMapModel::barChanged);
    connect(&editor.undoStack(), &QUndoStack::cleanChanged, this, &RouteMapModel::barChanged);
    connect(&editor, &RouteEditingModel::isRoutingChanged, this, &RouteMapModel::searchChanged);
    connect(&editor, &RouteEditingModel::isSavingChanged, this, &RouteMapModel::searchChanged);

    connect(&screen_, &RouteDetailModel::routeChanged, this, [this] {
        emit mapChanged();
        emit barChanged();
        emit sectionChanged();
    });
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, [this] {
        emit mapChanged();
        emit barChanged();
        emit sectionChanged();
    });
    // The map redraws the whole track: a junction drag's steps wait for its end.
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesSettled, this, &RouteMapModel::mapChanged);
    connect(&screen_.stagesModel(), &RouteStagesModel::extraWaypointsChanged, this, &RouteMapModel::mapChanged);
    connect(&screen_, &RouteDetailModel::toolChanged, this, [this] {
        emit mapChanged();
        emit barChanged();
    });
    connect(&screen_.layoutModel(), &RouteLayoutModel::settingsChanged, this, [this] {
        emit sectionChanged();
        emit mapChanged();
    });
    new SettingsWatch(screen_.hub().defaults(),
                      {PK::parcShowStages.name, PK::parcShowPOI.name, PK::parcShowShaping.name},
                      [this] {
                          emit sectionChanged();
                          emit mapChanged();
                      },
                      this);
}

RouteMapModel::~RouteMapModel()
{
    *alive_ = false;
    placeSearch_.reset();
}

RouteEditingModel& RouteMapModel::routeModel() noexcept { return screen_.routeModel(); }
const RouteEditingModel& RouteMapModel::routeModel() const noexcept
{
    return const_cast<RouteDetailModel&>(screen_).routeModel();
}

const Uuid& RouteMapModel::searchPreviewMarkerId()
{
    static const Uuid id = Uuid::random();
    return id;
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
double RouteMapModel::mapHeight() const { return RouteMapRules::clampMapHeight(screen_.layoutModel().mapHeight(), isEditable()); }

void RouteMapModel::setMapHeight(double height)
{
    const double kept = RouteMapRules::clampMapHeight(height, isEditable());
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

void RouteMapModel::setProfileHighlight(std::optional<Coordinate> coordinate)
{
    if (setIfChanged(profileHighlight_, coordinate))
        emit profileHighlightChanged();
}

void RouteMapModel::setHighlightedWaypointId(std::optional<Uuid> id)
{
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
    std::vector<Coordinate> out;
    out.reserve(screen_.points().size());
    for (const TrackPoint& p : screen_.points())
        out.push_back({p.latitude, p.longitude});
    return out;
}

std::vector<Stage> RouteMapModel::mapStages() const
{
    if (isEditable())
        return RouteMapRules::liveStages(routeModel().waypoints(), routeModel().segments(), screen_.routeId());
    return screen_.stagesModel().stages();
}

std::vector<WaypointMarker> RouteMapModel::markers() const
{
    auto shown = fullscreenMarkers();
    for (auto& m : searchPreviewMarkers())
        shown.push_back(std::move(m));
    return shown;
}

std::vector<WaypointMarker> RouteMapModel::fullscreenMarkers() const
{
    if (isEditable())
        return RouteMapRules::shownMarkers(routeModel().waypointMarkers(), toggles(), highlightedWaypointId_);
    auto all = RouteMapRules::poiMarkers(screen_.stagesModel().extraWaypoints());
    for (auto& m : RouteMapRules::stageStopMarkers(screen_.stagesModel().stages(), screen_.points()))
        all.push_back(std::move(m));
    return RouteMapRules::shownMarkers(std::move(all), toggles(), highlightedWaypointId_);
}

std::vector<WaypointMarker> RouteMapModel::searchPreviewMarkers() const
{
    if (!searchResult_ || !isEditable())
        return {};
    WaypointMarker m;
    m.id = searchPreviewMarkerId();
    m.coordinate = searchResult_->coordinate;
    m.index = -1;
    m.role = RouteWaypoint::Role::poi;
    m.name = searchResult_->name;
    m.isPreview = true;
    return {m};
}

std::optional<std::string> RouteMapModel::crosshairSymbol() const
{
    return RouteMapRules::crosshairSymbol(screen_.tool());
}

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

void RouteMapModel::mapClicked(Coordinate c)
{
    if (!isEditable()) {
        lockedMapClicked(c);
        return;
    }
    // The select tool gives the map no click action at all.
    if (const auto role = RouteMapRules::clickRole(screen_.tool()))
        routeModel().addWaypoint(*role, std::nullopt, c.latitude, c.longitude);
}

void RouteMapModel::editableWaypointMoved(Uuid id, Coordinate c)
{
    if (id == searchPreviewMarkerId()) {
        searchResult_ = SearchResult{searchResult_ ? searchResult_->name : std::string(), c};
        emit searchChanged();
        emit overlaysChanged();
        emit mapChanged();
        return;
    }
    routeModel().moveWaypoint(id, c.latitude, c.longitude);
    routeModel().routeMissingLegs();
}

void RouteMapModel::editableWaypointTapped(Uuid id)
{
    auto alive = alive_;
    QTimer::singleShot(0, this, [this, alive, id] {
        if (!*alive)
            return;
        routeModel().setSelectedWaypointId(id);
        setHighlightedWaypointId(id);
        if (const auto ended = stageEndedBy(id)) {
            selectStage(ended);
            return;
        }
        if (screen_.navigation().selectedStageId())
            if (const auto containing = stageIdContainingWaypoint(id))
                selectStage(containing);
    });
}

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
    for (auto it = waypoints.begin() + 1; it < found; ++it)
        if (it->role == RouteWaypoint::Role::stageStop)
            ++stage;
    const auto& stages = screen_.stagesModel().stages();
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

void RouteMapModel::moveStageStop(const Uuid& stageId, double latitude, double longitude)
{
    if (auto moved = RouteMapRules::moveStageEnd(screen_.stagesModel().stages(), screen_.points(), stageId, {latitude, longitude}))
        screen_.stagesModel().applyStages(std::move(*moved));
}

// ---- The editing bar

RouteMapRules::BarEnabling RouteMapModel::barEnabling() const
{
    const auto& m = routeModel();
    auto& stack = const_cast<RouteEditingModel&>(m).undoStack();
    RouteMapRules::BarFacts f;
    f.waypointCount = m.waypoints().size();
    f.loopClosed = m.isLoopClosed();
    f.routing = m.isRouting();
    f.saving = m.isSaving();
    f.dirty = m.dirty();
    f.canUndo = stack.canUndo();
    f.canRedo = stack.canRedo();
    return RouteMapRules::barEnabling(f);
}

bool RouteMapModel::makeEditableEnabled() const
{
    return !RouteMapRules::tooDenseForEditing(screen_.points().size(), screen_.stagesModel().hasStoredWaypoints());
}

std::string RouteMapModel::makeEditableHelp() const
{
    return RouteMapRules::makeEditableHelp(screen_.points().size(), screen_.stagesModel().hasStoredWaypoints());
}

void RouteMapModel::requestLockChange() { screen_.commandsModel().setShowEditableRouteDialog(true); }

void RouteMapModel::chooseProfile(const QString& raw)
{
    routeModel().setProfileRaw(raw);
    screen_.hub().defaults().set(PK::routeProfile, raw.toStdString());
    routeModel().invalidateAllLegs();
}

void RouteMapModel::performRouteCommand(RouteCommand command)
{
    auto& m = routeModel();
    switch (command) {
    case RouteCommand::closeLoop: m.closeLoop(); break;
    case RouteCommand::invalidateAllLegs: m.invalidateAllLegs(); break;
    }
    m.routeMissingLegs();
}

void RouteMapModel::undo()
{
    if (barEnabling().undo)
        routeModel().undoStack().undo();
}

void RouteMapModel::redo()
{
    if (barEnabling().redo)
        routeModel().undoStack().redo();
}

void RouteMapModel::saveNow()
{
    if (routeModel().waypoints().size() < 2)
        return;
    routeModel().save(screen_.routeId(), [] {});
}

void RouteMapModel::fitRoute() { routeModel().fitMapToRoute(); }

// ---- Place search

void RouteMapModel::setSearchFocused(bool focused)
{
    if (setIfChanged(searchFocused_, focused))
        emit searchChanged();
}

std::optional<PlaceRegion> RouteMapModel::visibleRegion() const
{
    auto& proxy = const_cast<RouteEditingModel&>(routeModel()).proxy();
    if (!proxy.mapView())
        return std::nullopt;
    const auto rect = proxy.visibleMapRect();
    if (!rect || rect->width <= 0 || rect->height <= 0)
        return std::nullopt;
    const Coordinate nw = WebMercator::coordinate(QPointF(rect->x, rect->y));
    const Coordinate se = WebMercator::coordinate(QPointF(rect->x + rect->width, rect->y + rect->height));
    const Coordinate centre = WebMercator::coordinate(QPointF(rect->x + rect->width / 2, rect->y + rect->height / 2));
    constexpr double metresPerDegree = 111'320.0;
    const double cosine = std::cos(centre.latitude * std::numbers::pi / 180);
    return PlaceRegion{centre, std::abs(nw.latitude - se.latitude) * metresPerDegree,
                       std::abs(se.longitude - nw.longitude) * metresPerDegree * cosine};
}

void RouteMapModel::typeQuery(const QString& text)
{
    // The completer looks where the map looks, while the map is there.
    if (const auto region = visibleRegion())
        placeSearch_->setRegion(region);
    placeSearch_->setQuery(text);
}

std::vector<PlaceResult> RouteMapModel::shownSuggestions() const
{
    const auto& all = placeSearch_->suggestions();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), RouteMapRules::suggestionLimit))};
}

bool RouteMapModel::showsSuggestions() const { return searchFocused_ && !placeSearch_->suggestions().empty(); }

QCoro::Task<> RouteMapModel::resolvePlaceSuggestion(PlaceResult completion)
{
    auto alive = alive_;
    auto resolving = PlaceSearchModel::resolve(*search_, std::move(completion));
    const auto resolved = co_await std::move(resolving);
    if (!*alive || !resolved)
        co_return;
    searchResult_ = SearchResult{resolved->first, resolved->second};
    placeSearch_->setSuggestions({});
    placeSearch_->setQuery(QString::fromStdString(resolved->first));
    setSearchFocused(false);
    emit searchChanged();
    emit overlaysChanged();
    emit mapChanged();
    if (routeModel().proxy().mapView())
        emit regionRequested(RouteMapRules::searchRegion(resolved->second), 0, true);
}

void RouteMapModel::resolveFirstSuggestion()
{
    const auto& all = placeSearch_->suggestions();
    if (!all.empty())
        resolvePlaceSuggestion(all.front());
}

void RouteMapModel::clearPlaceSearch()
{
    placeSearch_->setQuery(QString());
    placeSearch_->setSuggestions({});
    if (searchResult_) {
        searchResult_.reset();
        emit overlaysChanged();
        emit mapChanged();
    }
    emit searchChanged();
}

void RouteMapModel::dismissSearchResult()
{
    if (!searchResult_)
        return;
    searchResult_.reset();
    emit searchChanged();
    emit overlaysChanged();
    emit mapChanged();
}

bool RouteMapModel::canAddSearchResult() const { return !routeModel().isRouting() && !routeModel().isSaving(); }

void RouteMapModel::addSearchResultWaypoint()
{
    if (!searchResult_)
        return;
    const SearchResult result = *searchResult_;
    routeModel().addWaypoint(RouteMapRules::searchRole(screen_.tool()), result.name, result.coordinate.latitude,
                             result.coordinate.longitude);
    searchResult_.reset();
    placeSearch_->setQuery(QString());
    placeSearch_->setSuggestions({});
    emit searchChanged();
    emit overlaysChanged();
    emit mapChanged();
}

// ---- Overlays

RouteMapModel::HintOverlay RouteMapModel::hintOverlay() const
{
    if (searchResult_)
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
