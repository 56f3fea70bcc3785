#pragma once
// The one writer of one stored list of an activity (its segments, its points
// of interest). Every screen of the activity hands it the whole list it wants
// stored; writes run one at a time on the pool, first in first out, and a
// list that arrives while a write runs replaces the one still waiting, so an
// older list never lands after a newer one. Main thread.

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

class SqliteActivityRepository;

class ActivityColumnWriter final : public std::enable_shared_from_this<ActivityColumnWriter> {
public:
    struct Request {
        /// Runs on the pool; throws when the store refuses.
        std::function<void(SqliteActivityRepository&)> write;
        /// On the main thread: the write's failure (none on success), or `replaced`
        /// when a newer list took its place before it ran.
        std::function<void(std::exception_ptr failure, bool replaced)> done;
    };

    /// The writer of that column of that activity, shared while anyone holds it.
    static std::shared_ptr<ActivityColumnWriter> forActivity(SqliteActivityRepository& repository,
                                                             const std::string& column, const Uuid& activityId);
    ~ActivityColumnWriter();

    void write(Request request);
    bool isIdle() const noexcept { return !running_; }
    /// Ready once nothing runs or waits.
    QFuture<void> whenIdle();
    int writesRun() const noexcept { return writesRun_; }

private:
    ActivityColumnWriter(SqliteActivityRepository& repository, std::string column, Uuid activityId);
    void startNext();

    SqliteActivityRepository& repository_;
    std::string column_;
    Uuid activityId_;
    bool running_ = false;
    std::unique_ptr<Request> waiting_;
    std::vector<std::function<void()>> idleWaiters_;
    int writesRun_ = 0;
};

} // namespace corvel
