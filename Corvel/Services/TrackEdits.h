#pragma once
// The track and route edits of the hub: the copy-making edits, the repair from
// the stored file, the route made from an activity, new, duplicated and
// reversed routes, rerouting, and the altitudes of stored tracks. Failures go
// to the hub's import error; every success moves its library revision on.
//
// Split by concern: TrackEdits.cpp (copy-making edits, repair, route from an
// activity), +Routes, +Rerouting, +Elevation.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CorvelCore/Routing/Coordinate.h"
#include "Corvel/Services/ElevationEnrichmentResult.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class AppServices;

class TrackEdits final : public QObject {
    Q_OBJECT

public:
    explicit TrackEdits(AppServices& hub);

    // ---- Track edits

    /// Rebuilds the activity's track, dates and statistics from its stored file.
    QCoro::Task<bool> repairSource(Uuid id);
    /// The copy made (a step can take it away again), none on a failure.
    QCoro::Task<std::optional<Uuid>> reverseActivity(ActivitySummary source);
    QCoro::Task<bool> duplicateActivity(ActivitySummary source);
    QCoro::Task<bool> splitActivity(ActivitySummary source, std::int64_t index);
    /// `tolerance` in metres; the copy made, none on a failure.
    QCoro::Task<std::optional<Uuid>> simplifyActivity(ActivitySummary source, double tolerance);
    /// One activity of a merge, in its joining direction.
    struct MergePiece {
        ActivitySummary source;
        std::shared_ptr<const Track> points;
        std::vector<std::size_t> partStarts; ///< where the recording resumed in `points`
        bool reversed = false;
    };
    /// The pieces joined in the order given (`RecordingCopies::joined`: each a
    /// part, the halves of a split given back in order the whole recording
    /// again); linked to the earliest source.
    QCoro::Task<bool> mergeActivities(std::vector<MergePiece> pieces);
    /// `maxSpeed` in metres per second.
    QCoro::Task<bool> cleanActivity(ActivitySummary source, double maxSpeed);
    /// Makes the activity a staged route in place; its identifier, or none.
    QCoro::Task<std::optional<Uuid>> createRouteFromActivity(Uuid id);

    // ---- Routes (+Routes)

    QCoro::Task<std::optional<Uuid>> newRoute();
    QCoro::Task<bool> duplicateRoute(ActivitySummary route);
    QCoro::Task<bool> reverseRoute(Uuid id);

    // ---- Rerouting (+Rerouting)

    /// Saves the edited waypoints and the line (routed here when it has fewer
    /// than 2 coordinates) as the route's new track.
    QCoro::Task<bool> rerouteRoute(Uuid id, std::vector<RouteWaypoint> waypoints, std::vector<Coordinate> line);
    QCoro::Task<std::vector<RouteWaypoint>> loadRouteWaypoints(Uuid id);
    /// A routed path with altitudes between two points; at least two points.
    QCoro::Task<Track> routeBetween(Coordinate start, Coordinate end);

    // ---- Elevation (+Elevation)

    QCoro::Task<ElevationEnrichmentResult> enrichElevation(Uuid id);
    /// Starts, without waiting, the background fill of a just-routed track's
    /// altitudes; cancels the one still running.
    void scheduleElevationRefresh(Uuid id, Track points, std::optional<std::vector<std::uint8_t>> waypointsData);
    /// The last refresh started (finished or not), for those who must wait for it.
    std::optional<QCoro::Task<>>& elevationTask() noexcept { return elevationTask_; }

signals:
    /// A copy-making edit (reversed, duplicated, simplified, cleaned) made
    /// this activity: the main window shows it, so that the list's two rows
    /// of like titles are not left to guess.
    void copyMade(Uuid id);

private:
    AppServices& hub_;
    std::optional<QCoro::Task<>> elevationTask_;
    /// Bumped by every refresh started: a refresh whose number is no longer
    /// the current one has been cancelled.
    std::uint64_t elevationGeneration_ = 0;
};

} // namespace corvel
