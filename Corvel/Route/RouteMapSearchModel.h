#pragma once
// The place search of the route map, without widgets: the typed query (the
// completer looks where the map looks), the suggestions the popover lists, the
// focus of the field, the pending result with its preview pin on an editable
// route, and the result added as a waypoint of the current tool's role. A
// thin view (RouteMapSearchField) draws it and forwards the user's actions.
//
// The map model (RouteMapModel) shows the pin among its markers and the result
// in its hint overlay: it follows `resultChanged`. Main thread.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/RouteEditing/PlaceSearchModel.h"
#include "CorvelMapKit/View/WaypointMarker.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

class RouteDetailModel;
class RouteEditingModel;

class RouteMapSearchModel final : public QObject {
    Q_OBJECT
public:
    struct SearchResult {
        std::string name;
        Coordinate coordinate;
        friend bool operator==(const SearchResult&, const SearchResult&) = default;
    };

    /// `search` none: a Photon search of the model's own.
    RouteMapSearchModel(RouteDetailModel& screen, PlaceSearchService* search, QObject* parent = nullptr);
    ~RouteMapSearchModel() override;

    PlaceSearchModel& placeSearch() noexcept { return *placeSearch_; }
    /// Made once per run: the place-search preview pin of every route screen.
    static const Uuid& searchPreviewMarkerId();

    const std::optional<SearchResult>& searchResult() const noexcept { return searchResult_; }
    bool searchFocused() const noexcept { return searchFocused_; }
    void setSearchFocused(bool focused);
    /// A change of the field's text: the search region follows the map, then the query is handed over.
    void typeQuery(const QString& text);
    /// The first suggestions, as many as the popover lists.
    std::vector<PlaceResult> shownSuggestions() const;
    bool showsSuggestions() const;
    /// While the field has the focus and the search could not be asked about
    /// its text: the sentence the popover shows instead of suggestions; else empty.
    QString unavailableText() const;
    QCoro::Task<> resolvePlaceSuggestion(PlaceResult completion);
    /// Return in the field: the first suggestion, when there is one.
    void resolveFirstSuggestion();
    void clearPlaceSearch();
    void dismissSearchResult();
    bool canAddSearchResult() const;
    void addSearchResultWaypoint();

    /// The pending result's pin on an editable route (none otherwise).
    std::vector<WaypointMarker> searchPreviewMarkers() const;
    /// The pin dragged on the map: the result moves, keeping its name.
    void movePreviewPin(Coordinate c);

signals:
    /// The query, the suggestions, the focus, the result, or whether it can be added.
    void searchChanged();
    /// The pending result came, moved or went: the map's pin and hint follow.
    void resultChanged();
    /// The map shows `rect` (map points) with `margin` points inside each edge.
    void regionRequested(corvel::MapRect rect, double margin, bool animated);

private:
    RouteEditingModel& routeModel() const noexcept;
    std::optional<PlaceRegion> visibleRegion() const;

    RouteDetailModel& screen_;
    std::unique_ptr<PlaceSearchService> ownSearch_;
    PlaceSearchService* search_ = nullptr;
    std::unique_ptr<PlaceSearchModel> placeSearch_;
    std::optional<SearchResult> searchResult_;
    bool searchFocused_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvel
