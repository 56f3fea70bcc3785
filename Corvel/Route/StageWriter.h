#pragma once
// The one writer of a route's stages. Every screen of the route hands it the
// full list it wants stored; writes run one at a time, first in first out, and
// a list that arrives while a write runs replaces the one still waiting, so a
// stale list never lands after a newer one and two writes never interleave
// their delete and insert. Main thread; the store work runs on the pool.

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class SqliteActivityRepository;

class StageWriter final : public QObject, public std::enable_shared_from_this<StageWriter> {
    Q_OBJECT
public:
    /// What one write stores. A locked route's stages are saved with their stop
    /// waypoints (`saveStages`); an editable route's replace the rows only.
    struct Request {
        bool editableRoute = false;
        std::vector<Stage> stages;
        std::shared_ptr<const Track> points;
        /// None: the store reads the stored waypoints itself.
        std::optional<std::vector<RouteWaypoint>> extraWaypoints;
        /// Called on the main thread with the stages as stored (locked routes),
        /// the given list (editable routes), or none when the write failed or
        /// was replaced by a newer one before it ran.
        std::function<void(std::optional<std::vector<Stage>>)> done;
    };

    /// The writer of `routeId` over `repository`, shared while anyone holds it.
    static std::shared_ptr<StageWriter> forRoute(SqliteActivityRepository& repository, const Uuid& routeId);
    ~StageWriter() override;

    void write(Request request);
    bool isIdle() const noexcept { return !running_; }
    /// Ready once nothing runs or waits.
    QFuture<void> whenIdle();
    /// Writes that ran, for the tests of coalescing.
    int writesRun() const noexcept { return writesRun_; }
    /// Lists handed over so far, run or not.
    std::uint64_t writesAsked() const noexcept { return writesAsked_; }

signals:
    void idle();

private:
    StageWriter(SqliteActivityRepository& repository, Uuid routeId);
    void startNext();

    SqliteActivityRepository& repository_;
    Uuid routeId_;
    bool running_ = false;
    std::optional<Request> waiting_;
    std::vector<std::function<void()>> idleWaiters_;
    int writesRun_ = 0;
    std::uint64_t writesAsked_ = 0;
};

} // namespace corvel
