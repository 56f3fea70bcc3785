/*
 * Moves a stage's end to a place off the track and keeps the connectors on both sides of it in
 * step with the stages. A place comes from a map click or a chosen search result, and both paths
 * meet in one method that checks the stage and starts a coroutine. The coroutine finds the track
 * point to leave from, waits for the route, writes indices and connector data into the editor's
 * stages, then refreshes the overlays, signals and commits, in that order. Since the stages can
 * change during a wait, a stage is found again by identifier after each one. Each coroutine also
 * tests a shared flag before it touches this object again.
 */
#include "Corvel/Route/StageEditorArrivalModel.h"

#include <algorithm>

#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackCoordinates.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace SM = StageEditorMath;

namespace {

// A connector that cannot be encoded becomes an empty value, so the stage still gets its new index
// and place, only without connector data.
std::optional<std::vector<std::uint8_t>> blobOf(const Track& points)
{
    try {
        return TrackPointCodec::encode(points);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

StageEditorArrivalModel::StageEditorArrivalModel(StageEditorModel& editor, PlaceSearchService* search)
    : editor_(editor), placeSearch_(search)
{
    // The fallback search has this object as its QObject parent and is deleted with it; a search
    // passed in is not deleted here.
    if (!placeSearch_)
        placeSearch_ = new PhotonPlaceSearch(this);
}

// Suspended coroutines hold their own reference to the flag, so they can still read it after this
// object is gone and stop before using a member.
StageEditorArrivalModel::~StageEditorArrivalModel() { *alive_ = false; }

// ---- What the stage shows of it

std::optional<Coordinate> StageEditorArrivalModel::offTrackArrival() const
{
    // Both coordinates are needed: a stage with only one of them counts as having no off-track
    // arrival.
    const Stage* stage = editor_.currentStage();
    if (!stage || !stage->endOffTrackLatitude || !stage->endOffTrackLongitude)
        return std::nullopt;
    return Coordinate{*stage->endOffTrackLatitude, *stage->endOffTrackLongitude};
}

Track StageEditorArrivalModel::departureConnectorPoints() const
{
    return SM::departureConnectorPoints(editor_.allStages(), editor_.stageIndex(), editor_.fullPoints());
}

Track StageEditorArrivalModel::arrivalConnectorPoints() const
{
    const Stage* stage = editor_.currentStage();
    return stage ? stage->endConnectorPoints() : Track{};
}

Track StageEditorArrivalModel::nextDepartureConnectorPoints() const
{
    return SM::nextDepartureConnectorPoints(editor_.allStages(), editor_.stageIndex());
}

std::int64_t StageEditorArrivalModel::arrivalConnectorGain() const
{
    return SM::roundHalfAway(ActivityStatsCalculator::compute(
        arrivalConnectorPoints(), {}, ActivityStatsCalculator::routeFigureRule).elevationGain);
}

std::vector<StageEditorMath::PlotPoint> StageEditorArrivalModel::connectorPlotPoints() const
{
    return SM::connectorPlotPoints(editor_.dists(), editor_.allStages(), editor_.stageIndex(), editor_.fullPoints());
}

void StageEditorArrivalModel::refreshConnectorOverlays()
{
    connectorOverlays_.clear();
    // A line needs two points, so shorter connectors are skipped. A position in the list therefore
    // does not tell which connector it holds: without a departure, the arrival comes first.
    for (const Track& t : {departureConnectorPoints(), arrivalConnectorPoints(), nextDepartureConnectorPoints()})
        if (t.size() >= 2)
            connectorOverlays_.push_back(coordinatesOf(t));
}

std::vector<std::string> StageEditorArrivalModel::detourLines() const
{
    return SM::detourLines(editor_.allStages(), editor_.stageIndex());
}

// ---- Placing and routing

void StageEditorArrivalModel::togglePlacingOnMap()
{
    placingOnMap_ = !placingOnMap_;
    emit placingChanged();
}

void StageEditorArrivalModel::mapClicked(Coordinate coordinate)
{
    if (!placingOnMap_)
        return;
    placeOffTrackArrival(coordinate);
    // Placing normally ends the mode itself. It returns early when there is no stage or no track,
    // and this second test ends the mode in that case too, without signalling twice otherwise.
    if (placingOnMap_) {
        placingOnMap_ = false;
        emit placingChanged();
    }
}

void StageEditorArrivalModel::setRouting(bool routing)
{
    if (routing == isRouting_)
        return;
    isRouting_ = routing;
    emit routingChanged();
}

void StageEditorArrivalModel::routingEnded()
{
    // Counted before the signal, so a listener to the routing change already reads the new total.
    ++routingsFinished_;
    setRouting(false);
}

void StageEditorArrivalModel::placeOffTrackArrival(Coordinate place)
{
    const Stage* stage = editor_.currentStage();
    if (!stage || editor_.fullPoints().empty())
        return;
    searchResults_.clear();
    searchText_.clear();
    emit searchChanged();
    if (placingOnMap_) {
        placingOnMap_ = false;
        emit placingChanged();
    }
    // The start itself is excluded, so the stage keeps at least one step of track: a stage from 10
    // to 50 is searched from 11 to 50, while one from 10 to 10 gives 11 > 10 and routes nothing.
    // The search and the placing mode have been cleared by then in both cases.
    const std::int64_t from = stage->startIndex + 1;
    const std::int64_t end = stage->endIndex;
    // A stage of one point has no track point to leave from but its start.
    if (from > end) {
        setRouting(false);
        return;
    }
    setRouting(true);
    const auto& stages = editor_.allStages();
    const std::int64_t index = editor_.stageIndex();
    const bool hasNext = index + 1 < static_cast<std::int64_t>(stages.size());
    std::optional<Uuid> nextId;
    std::int64_t nextEnd = 0;
    if (hasNext) {
        const auto& next = stages[static_cast<std::size_t>(index + 1)];
        nextId = next.id;
        nextEnd = next.endIndex;
    }
    // Identifiers and plain values are handed over rather than pointers into the stage list, which
    // may not hold across the waits.
    placeTask(stage->id, nextId, from, end, nextEnd, place);
}

QCoro::Task<> StageEditorArrivalModel::placeTask(Uuid stageId, std::optional<Uuid> nextId, std::int64_t from,
                                                 std::int64_t end, std::int64_t nextEnd, Coordinate place)
{
    auto alive = alive_;
    auto points = editor_.fullPoints_;
    const std::int64_t last = static_cast<std::int64_t>(points->size()) - 1;
    // The end is capped to the last track point, in case the stage's index runs past the track.
    const std::int64_t d = SM::nearestTrackIndex(*points, from, std::min(end, last), place);
    const auto& leave = (*points)[static_cast<std::size_t>(d)];
    Track arrival = co_await editor_.hub_.trackEdits().routeBetween({leave.latitude, leave.longitude}, place);
    if (!*alive)
        co_return;
    Stage* stage = editor_.stageById(stageId);
    if (!stage) {
        // The stage went (another load, a deleted stage): nothing lands elsewhere.
        routingEnded();
        co_return;
    }
    // The stage now ends where the connector leaves the track. This first half is signalled at
    // once, so the arrival can show while the second route is still awaited.
    stage->endIndex = d;
    stage->endOffTrackLatitude = place.latitude;
    stage->endOffTrackLongitude = place.longitude;
    stage->endConnectorData = blobOf(arrival);
    emit editor_.stagesChanged();

    // The next stage is moved only if a point remains between the new end and its own end. With d
    // = 40 and nextEnd = 60 the search starts at 41; a nearest point of 70 is cut to 59, so the
    // next stage keeps a step of track. With d = 59 its start and connector stay as they were.
    if (nextId && d < nextEnd - 1) {
        const std::int64_t start = std::min(d + 1, last);
        const std::int64_t g = SM::nearestTrackIndex(*points, start, last, place);
        const std::int64_t r = std::min(nextEnd - 1, g);
        const auto& join = (*points)[static_cast<std::size_t>(r)];
        Track departure = co_await editor_.hub_.trackEdits().routeBetween(place, {join.latitude, join.longitude});
        if (!*alive)
            co_return;
        // If the next stage has gone meanwhile, its connector is dropped but the arrival written
        // above is still committed.
        if (Stage* next = editor_.stageById(*nextId)) {
            next->startIndex = r;
            next->startConnectorData = blobOf(departure);
        }
    }
    routingEnded();
    refreshConnectorOverlays();
    emit editor_.stagesChanged();
    editor_.commitEdits();
}

void StageEditorArrivalModel::recomputeDepartureConnector()
{
    const std::int64_t index = editor_.stageIndex();
    // The first stage has no previous arrival to depart from, and an empty track has no point to
    // join.
    if (index < 1 || !editor_.currentStage() || editor_.fullPoints().empty())
        return;
    const auto& previous = editor_.allStages()[static_cast<std::size_t>(index - 1)];
    if (!previous.endOffTrackLatitude || !previous.endOffTrackLongitude)
        return;
    setRouting(true);
    recomputeTask(editor_.currentStage()->id, {*previous.endOffTrackLatitude, *previous.endOffTrackLongitude},
                  previous.endIndex);
}

QCoro::Task<> StageEditorArrivalModel::recomputeTask(Uuid stageId, Coordinate place, std::int64_t previousEnd)
{
    auto alive = alive_;
    auto points = editor_.fullPoints_;
    const std::int64_t last = static_cast<std::int64_t>(points->size()) - 1;
    const Stage* stage = editor_.stageById(stageId);
    if (!stage) {
        routingEnded();
        co_return;
    }
    const std::int64_t from = std::min(previousEnd + 1, last);
    const std::int64_t g = SM::nearestTrackIndex(*points, from, last, place);
    // The joining point stays before the stage's end where there is room. With the previous end at
    // 40, this end at 60 and a nearest point of 75, j is 59. If this stage ends at 41, from is
    // also 41 and wins over 40, so j is 41. The caller has ruled out an empty track, which keeps
    // the clamp's upper bound at 0 or more.
    const std::int64_t j = std::clamp<std::int64_t>(std::min(g, std::max(from, stage->endIndex - 1)), 0, last);
    const auto& join = (*points)[static_cast<std::size_t>(j)];
    Track departure = co_await editor_.hub_.trackEdits().routeBetween(place, {join.latitude, join.longitude});
    if (!*alive)
        co_return;
    if (Stage* target = editor_.stageById(stageId)) {
        target->startIndex = j;
        target->startConnectorData = blobOf(departure);
    }
    routingEnded();
    refreshConnectorOverlays();
    emit editor_.stagesChanged();
    editor_.commitEdits();
}

void StageEditorArrivalModel::removeOffTrackArrival()
{
    const std::int64_t index = editor_.stageIndex();
    if (index < 0 || !editor_.currentStage())
        return;
    auto& stages = editor_.allStages_;
    auto& stage = stages[static_cast<std::size_t>(index)];
    stage.endOffTrackLatitude.reset();
    stage.endOffTrackLongitude.reset();
    stage.endConnectorData.reset();
    if (index + 1 < static_cast<std::int64_t>(stages.size())) {
        auto& next = stages[static_cast<std::size_t>(index + 1)];
        next.startConnectorData.reset();
        // The end index stays where the connector left the track, and the next stage starts on
        // that same point, so the two stages meet again without a gap. The end held before the
        // arrival was placed is not restored.
        next.startIndex = stage.endIndex;
    }
    refreshConnectorOverlays();
    emit editor_.stagesChanged();
    editor_.commitEdits();
}

// ---- The place search

void StageEditorArrivalModel::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchChanged();
}

void StageEditorArrivalModel::searchPlaces()
{
    // Spaces and tabs only: a line break typed in the field is kept.
    const std::string text = searchText_.toStdString();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    const auto lastChar = text.find_last_not_of(" \t");
    // Both positions are inclusive, hence the + 1: in "  Gap " the first is 2 and the last 4,
    // which gives 3 characters.
    const QString query = QString::fromStdString(text.substr(first, lastChar - first + 1));
    std::optional<PlaceRegion> region;
    const Track& points = editor_.fullPoints();
    // The search is centred on the stage's end. Without a stage, or with an end outside the track,
    // it runs with no region.
    if (const Stage* stage = editor_.currentStage();
        stage && stage->endIndex >= 0 && stage->endIndex < static_cast<std::int64_t>(points.size())) {
        const auto& p = points[static_cast<std::size_t>(stage->endIndex)];
        region = PlaceRegion{{p.latitude, p.longitude}, 40'000, 40'000};
    }
    searchTask(query, region);
}

QCoro::Task<> StageEditorArrivalModel::searchTask(QString query, std::optional<PlaceRegion> region)
{
    auto alive = alive_;
    auto results = co_await placeSearch_->searchText(query, region);
    if (!*alive)
        co_return;
    searchResults_ = std::move(results);
    emit searchChanged();
}

void StageEditorArrivalModel::chooseSearchResult(std::size_t index)
{
    if (index >= searchResults_.size())
        return;
    // The coordinate is passed by value, which matters because placing clears the result list it
    // is read from.
    placeOffTrackArrival(searchResults_[index].coordinate);
}

} // namespace corvel
