#pragma once
// The one writer of one stored column of one item (an activity's segments or
// points of interest, a route's stages or waypoints, later a raid's draft).
// Every screen of the item hands it the whole value it wants stored; writes
// run one at a time on the pool, first in first out, and a value that arrives
// while a write runs replaces the one still waiting, so an older value never
// lands after a newer one and two writes never interleave. Main thread; the
// store work runs on the pool.

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

class SqliteActivityRepository;

class ColumnWriter final : public QObject, public std::enable_shared_from_this<ColumnWriter> {
    Q_OBJECT
public:
    struct Request {
        /// Runs on the pool; throws when the store refuses.
        std::function<void(SqliteActivityRepository&)> write;
        /// On the main thread: the write's failure (none on success), or
        /// `replaced` when a newer value took its place before it ran.
        std::function<void(std::exception_ptr failure, bool replaced)> done;
    };

    /// The writer of that column of that item, shared while anyone holds it.
    static std::shared_ptr<ColumnWriter> forItem(SqliteActivityRepository& repository, const std::string& column,
                                                 const Uuid& itemId);
    ~ColumnWriter() override;

    void write(Request request);
    bool isIdle() const noexcept { return !running_; }
    /// Ready once nothing runs or waits.
    QFuture<void> whenIdle();
    /// Writes that ran, for the tests of coalescing.
    int writesRun() const noexcept { return writesRun_; }
    /// Values handed over so far, run or not.
    std::uint64_t writesAsked() const noexcept { return writesAsked_; }

signals:
    /// Nothing runs or waits any more.
    void idle();

private:
    ColumnWriter(SqliteActivityRepository& repository, std::string column, Uuid itemId);
    void startNext();

    SqliteActivityRepository& repository_;
    std::string column_;
    Uuid itemId_;
    bool running_ = false;
    std::optional<Request> waiting_;
    std::vector<std::function<void()>> idleWaiters_;
    int writesRun_ = 0;
    std::uint64_t writesAsked_ = 0;
};

} // namespace corvel
