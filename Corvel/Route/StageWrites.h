#pragma once
// The stages of a route go through the route's one column writer of its
// stages (`ColumnWriter`, shared by every screen of the route): one write at
// a time, first in first out, a list that arrives while one runs replacing
// the one still waiting, so a stale list never lands after a newer one and
// two writes never interleave their delete and insert.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/Services/ColumnWriter.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class SqliteActivityRepository;

/// What one write of the stages stores. A locked route's stages are saved with
/// their stop waypoints (`saveStages`); an editable route's replace the rows only.
struct StageWrite {
    bool editableRoute = false;
    std::vector<Stage> stages;
    std::shared_ptr<const Track> points;
    /// None: the store reads the stored waypoints itself.
    std::optional<std::vector<RouteWaypoint>> extraWaypoints;
    /// Called on the main thread with the stages as stored (locked routes),
    /// the given list (editable routes), or none when the write failed or was
    /// replaced by a newer one before it ran.
    std::function<void(std::optional<std::vector<Stage>>)> done;
};

/// The writer of `routeId`'s stages over `repository`, shared while anyone holds it.
std::shared_ptr<ColumnWriter> routeStageWriter(SqliteActivityRepository& repository, const Uuid& routeId);

/// `write` as a request of that writer.
ColumnWriter::Request stageRequest(const Uuid& routeId, StageWrite write);

} // namespace corvel
