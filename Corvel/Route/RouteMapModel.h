#pragma once
// The state and actions of the route screen's map section, without widgets:
// what the map shows (line, stages, markers, crosshair) for an editable or a
// locked route, what clicks, drags and taps of markers do with each tool, the
// editing bar's enabling and commands, the place search with its pending
// result, the overlays, the layer toggles and the map height. Thin views
// (RouteMapSection, RouteMapToolbar) draw it and forward the user's actions.
//
// Shared with the other sections: `profileHighlight` (the position hovered on
// the elevation plot, drawn on the map; `setProfileHighlight`) and
// `highlightedWaypointId` (the waypoint picked in the waypoint list or on the
// map, drawn selected; `setHighlightedWaypointId`), each with its signal.
// Main thread.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapRules.h"
#include "Corvel/RouteEditing/PlaceSearchModel.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

class RouteEditingModel;

class RouteMapModel final : public QObject {
    Q_OBJECT
public:
    struct SearchResult {
        std::string name;
        Coordinate coordinate;
        friend bool operator==(const SearchResult&, const SearchResult&) = default;
    };
    enum class HintOverlay { none, firstPoint, searchResult };
    enum class RouteCommand { closeLoop, invalidateAllLegs };

    /// `search` none: a Photon search of the model's own.
    RouteMapModel(RouteDetailModel& screen, PlaceSearchService* search, QObject* parent = nullptr);
    ~RouteMapModel() override;

    RouteDetailModel& screen() noexcept { return screen_; }
    RouteEditingModel& routeModel() noexcept;
    const RouteEditingModel& routeModel() const noexcept;
    PlaceSearchModel& placeSearch() noexcept { return *placeSearch_; }
    /// Made once per run: the place-search preview pin of every route screen.
    static const Uuid& searchPreviewMarkerId();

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
    const std::optional<Coordinate>& profileHighlight() const noexcept { return profileHighlight_; }
    void setProfileHighlight(std::optional<Coordinate> coordinate);
    const std::optional<Uuid>& highlightedWaypointId() const noexcept { return highlightedWaypointId_; }
    void setHighlightedWaypointId(std::optional<Uuid> id);
    const std::optional<Uuid>& selectedPoiId() const noexcept { return selectedPoiId_; }
    void setSelectedPoiId(std::optional<Uuid> id);

    // ---- What the map shows
    std::vector<Coordinate> coordinates() const;
    /// Live stages of an editable route (new identifiers at every call), else the stored ones.
    std::vector<Stage> mapStages() const;
    /// The shown markers, the search's preview pin last on an editable route.
    std::vector<WaypointMarker> markers() const;
    std::vector<WaypointMarker> searchPreviewMarkers() const;
    /// The full-screen map's markers: the shown ones, never the search's preview pin.
    std::vector<WaypointMarker> fullscreenMarkers() const;
    std::optional<std::string> crosshairSymbol() const;
    bool hasClickAction() const;

    // ---- Map handlers (both forms)
    void waypointMoved(Uuid id, Coordinate c);
    void waypointTapped(Uuid id);
    void mapClicked(Coordinate c);
    // Editable route
    void editableWaypointMoved(Uuid id, Coordinate c);
    /// Runs on a later turn of the event loop, once the map has handled the event.
    void editableWaypointTapped(Uuid id);
    std::optional<Uuid> stageEndedBy(const Uuid& waypointId) const;
    std::optional<Uuid> stageIdContainingWaypoint(const Uuid& waypointId) const;
    void selectStage(std::optional<Uuid> stageId);
    // Locked route
    void lockedMarkerMoved(Uuid id, Coordinate c);
    void lockedMarkerTapped(Uuid id);
    void lockedMapClicked(Coordinate c);
    void addPOIWaypoint(double latitude, double longitude);
    void addStageStop(double latitude, double longitude);
    void movePOIWaypoint(const Uuid& id, double latitude, double longitude);
    void moveStageStop(const Uuid& stageId, double latitude, double longitude);

    // ---- The editing bar
    RouteMapRules::BarEnabling barEnabling() const;
    bool makeEditableEnabled() const;
    std::string makeEditableHelp() const;
    /// The lock button: asks the screen's confirmation.
    void requestLockChange();
    /// The profile picker: the model's profile, the setting, and every leg unrouted (also when unchanged).
    void chooseProfile(const QString& raw);
    void performRouteCommand(RouteCommand command);
    void undo();
    void redo();
    void saveNow();
    void fitRoute();

    // ---- Place search
    const std::optional<SearchResult>& searchResult() const noexcept { return searchResult_; }
    bool searchFocused() const noexcept { return searchFocused_; }
    void setSearchFocused(bool focused);
    /// A change of the field's text: the search region follows the map, then the query is handed over.
    void typeQuery(const QString& text);
    /// The first suggestions, as many as the popover lists.
    std::vector<PlaceResult> shownSuggestions() const;
    bool showsSuggestions() const;
    QCoro::Task<> resolvePlaceSuggestion(PlaceResult completion);
    /// Return in the field: the first suggestion, when there is one.
    void resolveFirstSuggestion();
    void clearPlaceSearch();
    void dismissSearchResult();
    bool canAddSearchResult() const;
    void addSearchResultWaypoint();

    // ---- Overlays of the editable map
    HintOverlay hintOverlay() const;
    RouteMapRules::RoutingOverlay routingOverlay() const;

signals:
    /// The map's content: line, stages, markers, crosshair, click action.
    void mapChanged();
    /// The editing bar's state: tool, counts, flags, undo steps, profile.
    void barChanged();
    void searchChanged();
    void overlaysChanged();
    void sectionChanged();
    void profileHighlightChanged();
    void highlightedWaypointIdChanged();
    void selectedPoiIdChanged();
    void fullscreenMapChanged();
    /// The map shows `rect` (map points) with `margin` points inside each edge.
    void regionRequested(corvel::MapRect rect, double margin, bool animated);

private:
    std::optional<PlaceRegion> visibleRegion() const;

    RouteDetailModel& screen_;
    std::unique_ptr<PlaceSearchService> ownSearch_;
    PlaceSearchService* search_ = nullptr;
    std::unique_ptr<PlaceSearchModel> placeSearch_;
    std::optional<SearchResult> searchResult_;
    bool searchFocused_ = false;
    std::optional<Coordinate> profileHighlight_;
    std::optional<Uuid> highlightedWaypointId_;
    std::optional<Uuid> selectedPoiId_;
    bool fullscreenMap_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
