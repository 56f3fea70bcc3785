/*
 * Keeps the stages of a route in step with its track and its stop waypoints, and cuts out the
 * points and statistics of a single stage. Stages are index ranges into the track, linked to stops
 * by waypoint id. rebuildForTrack derives the stages from the stops, reconcile only moves the
 * ranges of existing stages, and syncStopWaypoints goes the other way and derives the stops from
 * the stage ends. That last step takes the stored ends as they are, so after a track change the
 * ranges have to be brought up to date before it. These three work on copies and leave their
 * inputs untouched.
 */
#include "CorvelCore/Track/Stage.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RecordHash.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {
namespace {

// Signed to match the stored indices. An empty track gives -1, which is no valid upper limit for a
// clamp, so callers rule that case out first.
std::int64_t lastIndex(const Track& track) { return static_cast<std::int64_t>(track.size()) - 1; }

Track connectorPoints(const std::optional<std::vector<std::uint8_t>>& data)
{
    if (!data)
        return {};
    try {
        // Only the codec's own error is turned into an empty track; other exceptions reach the
        // caller.
        return TrackPointCodec::decodePointsOnly(*data);
    } catch (const TrackPointCodecError&) {
        return {};
    }
}

std::string trimmedSpacesAndTabs(const std::string& text)
{
    // A text of nothing but spaces and tabs counts as empty, which lets stopName fall back to the
    // waypoint's name. Line breaks are not trimmed.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The stage's own name, else the name its stop waypoint had.
std::optional<std::string> stopName(const Stage& stage, std::span<const RouteWaypoint> waypoints)
{
    std::string own = trimmedSpacesAndTabs(stage.name);
    if (!own.empty())
        return own;
    if (!stage.stopWaypointId)
        return std::nullopt;
    // The search ignores the role and takes the first waypoint with this id, whose name may itself
    // be absent.
    const auto it = std::find_if(waypoints.begin(), waypoints.end(),
                                 [&](const RouteWaypoint& w) { return w.id == *stage.stopWaypointId; });
    return it == waypoints.end() ? std::nullopt : it->name;
}

} // namespace

Stage::Stage(Uuid id_, Uuid activityId_, std::int64_t order_, std::string name_, std::optional<std::string> notes_,
             std::int64_t startIndex_, std::int64_t endIndex_, std::optional<Uuid> stopWaypointId_,
             std::optional<std::vector<std::uint8_t>> coverImageData_, std::optional<double> endOffTrackLatitude_,
             std::optional<double> endOffTrackLongitude_, std::optional<std::vector<std::uint8_t>> endConnectorData_,
             std::optional<std::vector<std::uint8_t>> startConnectorData_, std::optional<Date> plannedDate_,
             Date createdAt_, Date updatedAt_)
    : id(id_), activityId(activityId_), order(order_), name(std::move(name_)), notes(std::move(notes_)),
      startIndex(std::min(startIndex_, endIndex_)), endIndex(std::max(startIndex_, endIndex_)),
      stopWaypointId(stopWaypointId_), coverImageData(std::move(coverImageData_)),
      endOffTrackLatitude(endOffTrackLatitude_), endOffTrackLongitude(endOffTrackLongitude_),
      endConnectorData(std::move(endConnectorData_)), startConnectorData(std::move(startConnectorData_)),
      plannedDate(plannedDate_), createdAt(createdAt_), updatedAt(updatedAt_)
{
}

Track Stage::trackSlice(const Track& track) const
{
    if (track.empty())
        return {};
    const std::int64_t last = lastIndex(track);
    const std::int64_t s = std::clamp<std::int64_t>(startIndex, 0, last);
    // The end is limited to the track and then raised to at least s, so a non-empty track gives at
    // least one point. On 10 points, a stored range of 8 to 20 gives points 8 and 9, and 12 to 20
    // gives point 9 alone.
    const std::int64_t e = std::max(std::min(endIndex, last), s);
    if (s == 0 && e == last)
        return track;
    // The end index is inclusive, hence the + 1 for the iterator range.
    return Track(track.begin() + s, track.begin() + e + 1);
}

ActivityStats Stage::stats(const Track& track, std::span<const std::size_t> partStarts,
                          const ActivityStatsCalculator::FigureRule& rule) const
{
    const Track slice = trackSlice(track);
    if (partStarts.empty() || slice.empty())
        return ActivityStatsCalculator::compute(slice, {}, rule);
    // This must be the same clamp as in trackSlice, or the part starts would be matched against
    // other points than those in the slice. The range passed on is inclusive: a slice of 51 points
    // from index 100 covers 100 to 150.
    const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(startIndex, 0, lastIndex(track)));
    return ActivityStatsCalculator::compute(
        slice, ActivityStatsCalculator::partStartsWithin(partStarts, first, first + slice.size() - 1), rule);
}

Track Stage::endConnectorPoints() const { return connectorPoints(endConnectorData); }
Track Stage::startConnectorPoints() const { return connectorPoints(startConnectorData); }

std::vector<Stage> Stage::rebuildForTrack(const Uuid& routeId, std::span<const RouteWaypoint> waypoints,
                                          const Track& newTrack, std::span<const Stage> currentStages, Date now)
{
    if (newTrack.size() < 2)
        return std::vector<Stage>(currentStages.begin(), currentStages.end());
    const std::int64_t last = lastIndex(newTrack);

    // A stop on the first or the last point ends no stage.
    std::vector<RouteWaypoint::StageStopIndex> stops;
    for (const auto& stop : RouteWaypoint::stageStopIndices(waypoints, newTrack))
        if (stop.index > 0 && stop.index < last)
            stops.push_back(stop);
    // Stages are cut in track order, not in the order the waypoints are listed. Stops on the same
    // point keep the order they came in.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });

    // If several current stages name the same stop, try_emplace keeps the first of them.
    std::unordered_map<Uuid, std::size_t> byStop;
    for (std::size_t i = 0; i < currentStages.size(); ++i)
        if (currentStages[i].stopWaypointId)
            byStop.try_emplace(*currentStages[i].stopWaypointId, i);

    // The last new stage continues the first one without a stop. If each has a stop, for instance
    // because the route was extended past its former end, the final current stage is used instead.
    std::optional<std::size_t> tail;
    for (std::size_t i = 0; i < currentStages.size() && !tail; ++i)
        if (!currentStages[i].stopWaypointId)
            tail = i;
    if (!tail && !currentStages.empty())
        tail = currentStages.size() - 1;

    // A stage taken over twice (a stop listed twice, or a tail that also
    // ends at a surviving stop) would give two stages one identity.
    std::unordered_set<std::size_t> takenOver;
    std::vector<Stage> result;
    result.reserve(stops.size() + 1);
    std::int64_t boundary = 0;
    // One pass more than there are stops, the extra one for the stage that runs to the track's
    // end. On 101 points, stops at 30 and 70 give 0 to 30, 30 to 70 and 70 to 100. A current stage
    // that is no pass's source drops out of the result.
    for (std::size_t k = 0; k <= stops.size(); ++k) {
        const bool isLast = k == stops.size();
        const std::int64_t index = isLast ? last : stops[k].index;
        std::optional<std::size_t> source;
        if (isLast) {
            source = tail;
        } else if (auto it = byStop.find(stops[k].id); it != byStop.end()) {
            source = it->second;
        }
        // insert reports false for a stage already used; this pass then creates a fresh one with
        // its own id.
        if (source && !takenOver.insert(*source).second)
            source.reset();

        Stage stage;
        if (source) {
            // The whole stage is copied, so name, notes, cover, connectors and planned date
            // survive; the lines below overwrite only what depends on the route, the track or the
            // time.
            stage = currentStages[*source];
        } else {
            stage.id = Uuid::random();
            stage.createdAt = now;
        }
        stage.activityId = routeId;
        stage.order = static_cast<std::int64_t>(k);
        stage.startIndex = boundary;
        // A stage spans at least one step: of two stops on point 5, the second one's stage gets 5
        // to 6, not 5 to 5. Stops lie before the last point, so the raised end is still on the
        // track.
        stage.endIndex = std::max(boundary + 1, index);
        // Also clears the link of a tail that used to end at a stop.
        stage.stopWaypointId = isLast ? std::nullopt : std::optional<Uuid>(stops[k].id);
        stage.updatedAt = now;
        result.push_back(std::move(stage));
        boundary = index;
    }
    return result;
}

std::vector<Stage> Stage::reconcile(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                    const Track& track)
{
    std::vector<Stage> result(stages.begin(), stages.end());
    if (result.empty() || track.size() < 2)
        return result;
    const std::int64_t last = lastIndex(track);
    // The pointers refer to the caller's waypoints and are used only during this call. A waypoint
    // that no longer has the stop role counts as gone.
    std::unordered_map<Uuid, const RouteWaypoint*> stopById;
    for (const auto& w : waypoints)
        if (w.role == RouteWaypoint::Role::stageStop)
            stopById.try_emplace(w.id, &w); // the first of equal ids wins

    const auto distance = [&](std::int64_t index, const RouteWaypoint& w) {
        const TrackPoint& p = track[static_cast<std::size_t>(index)];
        return GeoMath::haversine(p.latitude, p.longitude, w.latitude, w.longitude);
    };

    // Each stop is looked for from the previous stage's end on, so the ends
    // follow the track even where it passes the same place several times. The
    // stage's own end wins when it lies on the stop as nearly as any point
    // there: among passes over one place it is the one the user cut at.
    std::int64_t start = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        Stage& stage = result[i];
        // The final stage keeps this value, so the stages reach the track's end whatever it had
        // stored.
        std::int64_t end = last;
        if (i + 1 < result.size()) {
            std::int64_t target = stage.endIndex;
            const auto it = stage.stopWaypointId ? stopById.find(*stage.stopWaypointId) : stopById.end();
            if (it != stopById.end()) {
                const RouteWaypoint& stop = *it->second;
                // Each stage before the final one advances by at least one point, so on a very
                // short track start can pass the last index. The limit keeps the search on the
                // track.
                const std::int64_t from = std::min(start, last);
                const std::int64_t nearest = RouteWaypoint::nearestTrackIndexFrom(track, from, stop.latitude,
                                                                                  stop.longitude);
                // The range tests come first because distance indexes the track without a check of
                // its own. If the route passes the stop at 40 and 160 and the stage ends at 160,
                // that end stays even when the search finds 40.
                const bool ownStillThere = stage.endIndex > from && stage.endIndex <= last
                    && distance(stage.endIndex, stop)
                        <= distance(nearest, stop) + RouteWaypoint::samePlaceTolerance;
                target = ownStillThere ? stage.endIndex : nearest;
            }
            // The target is limited to the track first, then pushed past the start: from start 50,
            // a target of 30 gives 51.
            end = std::max(start + 1, std::min(last, target));
        }
        stage.startIndex = start;
        stage.endIndex = end;
        start = end;
    }
    return result;
}

Stage::SyncResult Stage::syncStopWaypoints(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                           const Track& track)
{
    SyncResult result{std::vector<RouteWaypoint>(waypoints.begin(), waypoints.end()),
                      std::vector<Stage>(stages.begin(), stages.end())};
    if (track.size() < 2)
        return result;
    const std::int64_t last = lastIndex(track);

    // The old stops are left out and made anew from the stages below, so a stop that no stage
    // needs disappears. With no stages at all, none remain.
    std::vector<RouteWaypoint> kept;
    for (const auto& w : waypoints)
        if (w.role != RouteWaypoint::Role::stageStop)
            kept.push_back(w);

    struct Placed {
        std::int64_t index;
        RouteWaypoint waypoint;
    };
    std::vector<Placed> placed;
    placed.reserve(kept.size() + result.stages.size());
    for (auto& w : kept) {
        // The index is taken before the waypoint is moved away in the next line.
        const std::int64_t index = RouteWaypoint::nearestTrackIndex(track, w.latitude, w.longitude);
        placed.push_back({index, std::move(w)});
    }
    // A stop is placed at its stage's end, not at the first pass near it, so
    // the stops stay in stage order on a route that passes a place twice.
    for (std::size_t i = 0; i + 1 < result.stages.size(); ++i) {
        Stage& stage = result.stages[i];
        const std::int64_t index = std::clamp<std::int64_t>(stage.endIndex, 0, last);
        const TrackPoint& p = track[static_cast<std::size_t>(index)];
        // Reusing the linked id keeps the stop's identity across repeated calls; only a stage
        // without a link gets a new one.
        const Uuid id = stage.stopWaypointId ? *stage.stopWaypointId : Uuid::random();
        // The fallback name is looked up in the caller's list, since the old stops are no longer
        // in kept.
        placed.push_back({index, RouteWaypoint{id, p.latitude, p.longitude, stopName(stage, waypoints),
                                               RouteWaypoint::Role::stageStop}});
        stage.stopWaypointId = id;
    }
    // The last stage ends with the track, so a link left from when another stage followed it is
    // removed; no stop was made for it above.
    if (!result.stages.empty())
        result.stages.back().stopWaypointId.reset();

    // On the same track point, ordinary waypoints come before stops because they were added first,
    // and stops keep their stage order.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.index < b.index; });
    result.waypoints.clear();
    for (auto& p : placed)
        result.waypoints.push_back(std::move(p.waypoint));
    return result;
}

} // namespace corvel

// Mixes in the same fields that the defaulted equality compares, times and blobs included. A stage
// whose updatedAt alone changes is therefore a different key, and one held in a hashed container
// must not be altered in place.
std::size_t std::hash<corvel::Stage>::operator()(const corvel::Stage& s) const noexcept
{
    using namespace corvel::RecordHash;
    std::size_t seed = 0;
    add(seed, s.id);
    add(seed, s.activityId);
    add(seed, s.order);
    add(seed, s.name);
    add(seed, s.notes);
    add(seed, s.startIndex);
    add(seed, s.endIndex);
    add(seed, s.stopWaypointId);
    add(seed, s.coverImageData);
    add(seed, s.endOffTrackLatitude);
    add(seed, s.endOffTrackLongitude);
    add(seed, s.endConnectorData);
    add(seed, s.startConnectorData);
    add(seed, s.plannedDate);
    add(seed, s.createdAt);
    add(seed, s.updatedAt);
    return seed;
}
