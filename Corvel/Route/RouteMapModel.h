#pragma once
// The state and actions of the route screen's map section, without widgets:
// what the map shows (line, stages, markers, crosshair) for an editable or a
// locked route, what clicks, drags and taps of markers do with each tool, the
// overlays, the layer toggles, the map height and the full-screen map. Thin
// views (RouteMapSection, RouteFullscreenMap) draw it and forward the user's
// actions. The section's other models: the place search (RouteMapSearchModel,
// whose pending result this model shows as a pin and in its hint overlay) and
// the editing bar (RouteMapBarModel).
//
// Shared with the other sections: `highlightedWaypointId` (the waypoint picked
// in the waypoint list or on the map, drawn selected; `setHighlightedWaypointId`)
// with its signal. The hover is the session's `TrackFocus`, which the map and
// the plot share.
// Main thread.

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapRules.h"

namespace corvel {

class RouteEditingModel;
class RouteMapSearchModel;

class RouteMapModel final : public QObject {
    Q_OBJECT
public:
    enum class HintOverlay { none, firstPoint, searchResult };

    /// `search` is the section's place search, whose pending result the map shows; it outlives this model.
    RouteMapModel(RouteDetailModel& screen, RouteMapSearchModel& search, QObject* parent = nullptr);
    ~RouteMapModel() override;

    RouteDetailModel& screen() noexcept { return screen_; }
    RouteEditingModel& routeModel() noexcept;
    const RouteEditingModel& routeModel() const noexcept;

    // ---- The section
    bool isEditable() const;
    bool isExpanded() const;
    void toggleExpanded();
    /// The stored height kept within the bounds of the route's form.
    double mapHeight() const;
    void setMapHeight(double height);
    double mapHeightMin() const;
    double mapHeightMax() const;
    bool fullscreenMap() const noexcept { return fullscreenMap_; }
    void setFullscreenMap(bool shown);
    /// The full-screen button exists while the route has a track point.
    bool offersFullscreen() const;
    RouteMapRules::LayerToggles toggles() const;
    void toggleStages();
    void togglePOI();
    void toggleShaping();

    // ---- Shared with the plot and the lists
    const std::optional<Uuid>& highlightedWaypointId() const noexcept { return highlightedWaypointId_; }
    void setHighlightedWaypointId(std::optional<Uuid> id);
    const std::optional<Uuid>& selectedPoiId() const noexcept { return selectedPoiId_; }
    void setSelectedPoiId(std::optional<Uuid> id);

    // ---- What the map shows
    std::vector<Coordinate> coordinates() const;
    /// Where in coordinates() the recording resumed: the stored track's parts; an edited route has one.
    std::vector<std::size_t> partStarts() const;
    /// The track's lines (`TrackGeometry::lines`); none while the route is edited.
    std::vector<std::pair<std::size_t, std::size_t>> lines() const;
    /// Live stages of an editable route (new identifiers at every call), else the stored ones.
    std::vector<Stage> mapStages() const;
    /// The shown markers, the search's preview pin last on an editable route.
    std::vector<WaypointMarker> markers() const;
    /// The full-screen map's markers: the shown ones, never the search's preview pin.
    std::vector<WaypointMarker> fullscreenMarkers() const;
    std::optional<std::string> crosshairSymbol() const;
    bool hasClickAction() const;

    // ---- Map handlers (both forms; the tap on an editable route runs on a
    // later turn of the event loop, once the map has handled the event)
    void waypointMoved(Uuid id, Coordinate c);
    void waypointTapped(Uuid id);
    /// `metresPerPoint`: the map's scale at the click (none: unknown).
    void mapClicked(Coordinate c, std::optional<double> metresPerPoint = std::nullopt);

    // ---- Overlays of the editable map
    HintOverlay hintOverlay() const;
    RouteMapRules::RoutingOverlay routingOverlay() const;

signals:
    /// The map's content: line, stages, markers (the search's pin too), crosshair, click action.
    void mapChanged();
    /// The hint (first point, the search's result) and the routing overlays.
    void overlaysChanged();
    void sectionChanged();
    void highlightedWaypointIdChanged();
    void selectedPoiIdChanged();
    void fullscreenMapChanged();

private:
    // What each form of the route makes of the handlers.
    void editableWaypointMoved(Uuid id, Coordinate c);
    void editableWaypointTapped(Uuid id);
    std::optional<Uuid> stageEndedBy(const Uuid& waypointId) const;
    std::optional<Uuid> stageIdContainingWaypoint(const Uuid& waypointId) const;
    void selectStage(std::optional<Uuid> stageId);
    void lockedMarkerMoved(Uuid id, Coordinate c);
    void lockedMarkerTapped(Uuid id);
    void lockedMapClicked(Coordinate c);
    void addPOIWaypoint(double latitude, double longitude);
    void addStageStop(double latitude, double longitude);
    void movePOIWaypoint(const Uuid& id, double latitude, double longitude);
    void moveStageStop(const Uuid& stageId, double latitude, double longitude);

    RouteDetailModel& screen_;
    RouteMapSearchModel& search_;
    std::optional<Uuid> highlightedWaypointId_;
    std::optional<Uuid> selectedPoiId_;
    bool fullscreenMap_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
