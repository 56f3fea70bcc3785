/*
 * Holds the pending place result and the search focus, and leaves the query and suggestions to a
 * PlaceSearchModel whose changes it re-emits as searchChanged. Typing passes on the visible map
 * area, then the text; a chosen suggestion is resolved asynchronously into searchResult_, which
 * can then be shown as a pin, moved, dismissed or added as a waypoint. resultChanged goes out
 * after searchResult_ has been updated, so its slots read the new state.
 */
#include "Corvel/Route/RouteMapSearchModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapRules.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

RouteMapSearchModel::RouteMapSearchModel(RouteDetailModel& screen, PlaceSearchService* search, QObject* parent)
    : QObject(parent), screen_(screen)
{
    // A service passed in stays the caller's and must outlive its use through search_; only the
    // fallback is owned here.
    if (!search) {
        ownSearch_ = std::make_unique<PhotonPlaceSearch>();
        search = ownSearch_.get();
    }
    search_ = search;
    placeSearch_ = std::make_unique<PlaceSearchModel>(*search);
    connect(placeSearch_.get(), &PlaceSearchModel::queryChanged, this, &RouteMapSearchModel::searchChanged);
    connect(placeSearch_.get(), &PlaceSearchModel::suggestionsChanged, this, &RouteMapSearchModel::searchChanged);
    connect(placeSearch_.get(), &PlaceSearchModel::failedChanged, this, &RouteMapSearchModel::searchChanged);
    // Whether the result can be added follows the editor's passes.
    connect(&routeModel(), &RouteEditingModel::isRoutingChanged, this, &RouteMapSearchModel::searchChanged);
    connect(&routeModel(), &RouteEditingModel::isSavingChanged, this, &RouteMapSearchModel::searchChanged);
}

RouteMapSearchModel::~RouteMapSearchModel()
{
    *alive_ = false;
    // Destroyed here, while the search service and the other members still exist. The flag cleared
    // just before tells a suspended resolvePlaceSuggestion not to touch this object.
    placeSearch_.reset();
}

RouteEditingModel& RouteMapSearchModel::routeModel() const noexcept { return screen_.routeModel(); }

const Uuid& RouteMapSearchModel::searchPreviewMarkerId()
{
    static const Uuid id = Uuid::random();
    return id;
}

void RouteMapSearchModel::setSearchFocused(bool focused)
{
    // Setting the same value again emits nothing, which ends the round trip when refresh clears
    // the field's focus and FocusOut reports false once more.
    if (setIfChanged(searchFocused_, focused))
        emit searchChanged();
}

std::optional<PlaceRegion> RouteMapSearchModel::visibleRegion() const
{
    auto& proxy = routeModel().proxy();
    if (!proxy.mapView())
        return std::nullopt;
    const auto rect = proxy.visibleMapRect();
    if (!rect || rect->width <= 0 || rect->height <= 0)
        return std::nullopt;
    const Coordinate nw = WebMercator::coordinate(QPointF(rect->x, rect->y));
    const Coordinate se = WebMercator::coordinate(QPointF(rect->x + rect->width, rect->y + rect->height));
    const Coordinate centre = WebMercator::coordinate(QPointF(rect->x + rect->width / 2, rect->y + rect->height / 2));
    constexpr double metresPerDegree = 111'320.0;
    // A degree of longitude shrinks with the cosine of the latitude: at 60°, 0.1° is 11132 m north
    // to south but about 5566 m east to west.
    const double cosine = std::cos(centre.latitude * std::numbers::pi / 180);
    return PlaceRegion{centre, std::abs(nw.latitude - se.latitude) * metresPerDegree,
                       std::abs(se.longitude - nw.longitude) * metresPerDegree * cosine};
}

void RouteMapSearchModel::typeQuery(const QString& text)
{
    // The completer looks where the map looks, while the map is there.
    if (const auto region = visibleRegion())
        placeSearch_->setRegion(region);
    // Comes after the region, so the query is handed over with the current map area in place.
    // Without a map the earlier region is left as it was.
    placeSearch_->setQuery(text);
}

std::vector<PlaceResult> RouteMapSearchModel::shownSuggestions() const
{
    const auto& all = placeSearch_->suggestions();
    // Taking the smaller count keeps the end iterator in range: 12 suggestions give 8, 3 give 3.
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), RouteMapRules::suggestionLimit))};
}

bool RouteMapSearchModel::showsSuggestions() const { return searchFocused_ && !placeSearch_->suggestions().empty(); }

QString RouteMapSearchModel::unavailableText() const
{
    // A query of spaces alone counts as empty, so an earlier failure shows no note for it.
    if (!searchFocused_ || !placeSearch_->failed() || placeSearch_->query().trimmed().isEmpty())
        return {};
    return QStringLiteral("La recherche de lieux n'a pas pu être jointe. Vérifiez la connexion au réseau, puis "
                          "modifiez le texte pour chercher à nouveau.");
}

QCoro::Task<> RouteMapSearchModel::resolvePlaceSuggestion(PlaceResult completion)
{
    // The coroutine keeps its own share of the flag, since the model may be destroyed during the
    // wait. After resuming, no member may be read before this check; a place that could not be
    // resolved leaves everything unchanged.
    auto alive = alive_;
    auto resolving = PlaceSearchModel::resolve(*search_, std::move(completion));
    const auto resolved = co_await std::move(resolving);
    if (!*alive || !resolved)
        co_return;
    searchResult_ = SearchResult{resolved->first, resolved->second};
    placeSearch_->setSuggestions({});
    placeSearch_->setQuery(QString::fromStdString(resolved->first));
    // Ending the focus makes the field give up the keyboard and close its popover.
    setSearchFocused(false);
    emit searchChanged();
    emit resultChanged();
    if (routeModel().proxy().mapView())
        emit regionRequested(RouteMapRules::searchRegion(resolved->second), 0, true);
}

void RouteMapSearchModel::resolveFirstSuggestion()
{
    const auto& all = placeSearch_->suggestions();
    if (!all.empty())
        resolvePlaceSuggestion(all.front());
}

void RouteMapSearchModel::clearPlaceSearch()
{
    placeSearch_->setQuery(QString());
    placeSearch_->setSuggestions({});
    // resultChanged is kept for a result that really goes; searchChanged is emitted either way.
    if (searchResult_) {
        searchResult_.reset();
        emit resultChanged();
    }
    emit searchChanged();
}

void RouteMapSearchModel::dismissSearchResult()
{
    if (!searchResult_)
        return;
    // The query text stays, unlike in clearPlaceSearch.
    searchResult_.reset();
    emit searchChanged();
    emit resultChanged();
}

bool RouteMapSearchModel::canAddSearchResult() const { return !routeModel().isRouting() && !routeModel().isSaving(); }

void RouteMapSearchModel::addSearchResultWaypoint()
{
    if (!searchResult_)
        return;
    // A copy, so the values passed on do not depend on searchResult_ during the call.
    const SearchResult result = *searchResult_;
    routeModel().addWaypoint(RouteMapRules::searchRole(screen_.tool()), result.name, result.coordinate.latitude,
                             result.coordinate.longitude);
    searchResult_.reset();
    placeSearch_->setQuery(QString());
    placeSearch_->setSuggestions({});
    emit searchChanged();
    emit resultChanged();
}

std::vector<WaypointMarker> RouteMapSearchModel::searchPreviewMarkers() const
{
    if (!searchResult_ || !screen_.route().isEditableRoute)
        return {};
    WaypointMarker m;
    m.id = searchPreviewMarkerId();
    m.coordinate = searchResult_->coordinate;
    // -1 is no position in the waypoint list: the pin is not part of the route until the result is
    // added.
    m.index = -1;
    m.role = RouteWaypoint::Role::poi;
    m.name = searchResult_->name;
    m.isPreview = true;
    return {m};
}

void RouteMapSearchModel::movePreviewPin(Coordinate c)
{
    // With no pending result, the drag creates one with an empty name.
    searchResult_ = SearchResult{searchResult_ ? searchResult_->name : std::string(), c};
    emit searchChanged();
    emit resultChanged();
}

} // namespace corvel
