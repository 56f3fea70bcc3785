#pragma once
// A stage (one day of a multi-day trip) of a planned route: a contiguous range
// of the route's track points, ending at a stage-stop waypoint except for the
// last stage. A stage may end off the track, with routed connectors to and
// from its arrival. The operations keep stages and stop waypoints in step.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

struct Stage {
    /// What Stage::syncStopWaypoints gives back.
    struct SyncResult {
        std::vector<RouteWaypoint> waypoints;
        std::vector<Stage> stages;
    };

    Uuid id;
    Uuid activityId;          ///< the route the stage belongs to
    std::int64_t order = 0;   ///< sort key within the route
    std::string name;         ///< may be empty
    std::optional<std::string> notes;
    std::int64_t startIndex = 0; ///< first track point
    std::int64_t endIndex = 0;   ///< last track point, inclusive; shared with the next stage
    std::optional<Uuid> stopWaypointId; ///< the stage-stop waypoint it ends at; none for the last
    std::optional<std::vector<std::uint8_t>> coverImageData;
    std::optional<double> endOffTrackLatitude;
    std::optional<double> endOffTrackLongitude;
    std::optional<std::vector<std::uint8_t>> endConnectorData;   ///< track-point blob: track end → arrival
    std::optional<std::vector<std::uint8_t>> startConnectorData; ///< track-point blob: previous arrival → start
    std::optional<Date> plannedDate;
    Date createdAt{};
    Date updatedAt{};

    Stage() = default;
    /// Of the two indices the smaller becomes `startIndex`, whatever their order.
    Stage(Uuid id, Uuid activityId, std::int64_t order, std::string name, std::optional<std::string> notes,
          std::int64_t startIndex, std::int64_t endIndex, std::optional<Uuid> stopWaypointId,
          std::optional<std::vector<std::uint8_t>> coverImageData, std::optional<double> endOffTrackLatitude,
          std::optional<double> endOffTrackLongitude, std::optional<std::vector<std::uint8_t>> endConnectorData,
          std::optional<std::vector<std::uint8_t>> startConnectorData, std::optional<Date> plannedDate,
          Date createdAt, Date updatedAt);

    friend bool operator==(const Stage&, const Stage&) = default;

    /// The stage's points; the stored range is clamped to the track, so no
    /// stored value can index outside it. Empty for an empty track.
    Track trackSlice(const Track& track) const;
    /// Statistics of the slice; `partStarts` are the track's, the step into
    /// one within the slice covering no ground.
    /// The figures of the slice, under the figure rule of the activity or route it belongs to.
    ActivityStats stats(const Track& track, std::span<const std::size_t> partStarts,
                        const ActivityStatsCalculator::FigureRule& rule) const;
    /// Connector points; no data or a blob that does not decode give none.
    Track endConnectorPoints() const;
    Track startConnectorPoints() const;

    /// The stages of a route after its track changed: one per stop waypoint
    /// strictly inside the track plus the last one, each taking over the
    /// current stage that ended at that stop (the last takes over the first
    /// stage without a stop). Taken-over stages keep their id, content and
    /// `createdAt`; new ones are created at `now`; every `updatedAt` is `now`.
    /// A current stage is taken over at most once. Fewer than 2 points: the
    /// current stages unchanged.
    static std::vector<Stage> rebuildForTrack(const Uuid& routeId, std::span<const RouteWaypoint> waypoints,
                                              const Track& newTrack, std::span<const Stage> currentStages,
                                              Date now = corvel::now());

    /// The index ranges re-derived from the stop waypoints (a stop that no
    /// longer exists leaves the stored end, limited to the track); no stage is
    /// added, removed or reordered.
    static std::vector<Stage> reconcile(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                        const Track& track);

    /// Replaces every stage-stop waypoint by one at each stage's end (except
    /// the last's), named after the stage, and links the stages to them. The
    /// list comes back ordered along the track.
    static SyncResult syncStopWaypoints(std::span<const Stage> stages, std::span<const RouteWaypoint> waypoints,
                                        const Track& track);
};

} // namespace corvel

template <>
struct std::hash<corvel::Stage> {
    std::size_t operator()(const corvel::Stage& s) const noexcept;
};
