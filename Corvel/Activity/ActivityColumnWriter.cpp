/*
 * Serialises the writes of one column of one activity, so that the newest list is the last one
 * stored. forActivity gives callers with the same repository, column and id the same writer. write
 * fills a single waiting slot, startNext moves it to the pool through run, and run calls startNext
 * again when the write ends. All the bookkeeping stays on the main thread, which is why it has no
 * locks.
 */
#include "Corvel/Activity/ActivityColumnWriter.h"

#include <QPromise>

#include <map>
#include <tuple>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

using Key = std::tuple<const SqliteActivityRepository*, std::string, Uuid>;

// Main thread only.
std::map<Key, std::weak_ptr<ActivityColumnWriter>>& writers()
{
    // Weak pointers, so the map finds writers without keeping them alive.
    static std::map<Key, std::weak_ptr<ActivityColumnWriter>> map;
    return map;
}

QCoro::Task<> run(std::shared_ptr<ActivityColumnWriter> self, SqliteActivityRepository* repository,
                  ActivityColumnWriter::Request request, std::function<void()> finished)
{
    auto future = offMainThread([repository, write = request.write] { write(*repository); });
    auto outcome = co_await future;
    // The caller hears the result before finished() starts the next write, so results arrive in
    // the order of the writes.
    if (request.done)
        request.done(outcome.error, false);
    finished();
    (void)self;
}

} // namespace

std::shared_ptr<ActivityColumnWriter> ActivityColumnWriter::forActivity(SqliteActivityRepository& repository,
                                                                       const std::string& column,
                                                                       const Uuid& activityId)
{
    auto& map = writers();
    const Key key{&repository, column, activityId};
    if (auto existing = map[key].lock())
        return existing;
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<ActivityColumnWriter> writer(new ActivityColumnWriter(repository, column, activityId));
    map[key] = writer;
    return writer;
}

ActivityColumnWriter::ActivityColumnWriter(SqliteActivityRepository& repository, std::string column,
                                           Uuid activityId)
    : repository_(repository), column_(std::move(column)), activityId_(activityId)
{
}

ActivityColumnWriter::~ActivityColumnWriter()
{
    auto& map = writers();
    // Only an expired entry goes, so a live writer under the same key stays registered.
    if (auto it = map.find(Key{&repository_, column_, activityId_}); it != map.end() && it->second.expired())
        map.erase(it);
}

// With A running and B waiting, a new C takes the slot: B is told it was replaced and never runs,
// and C follows A. That makes two writes for three requests.
void ActivityColumnWriter::write(Request request)
{
    if (waiting_ && waiting_->done)
        waiting_->done(nullptr, true);
    waiting_ = std::make_unique<Request>(std::move(request));
    if (!running_)
        startNext();
}

void ActivityColumnWriter::startNext()
{
    if (!waiting_) {
        running_ = false;
        // The waiters are moved out and running_ is already false, so one that asks again or
        // writes again finds a consistent state.
        auto waiters = std::move(idleWaiters_);
        idleWaiters_.clear();
        for (auto& w : waiters)
            w();
        return;
    }
    running_ = true;
    ++writesRun_;
    Request next = std::move(*waiting_);
    // Emptied before the write begins, so a list arriving meanwhile finds the slot free.
    waiting_.reset();
    // The running write holds the writer, so it ends even when every screen went away.
    run(shared_from_this(), &repository_, std::move(next), [this] { startNext(); });
}

QFuture<void> ActivityColumnWriter::whenIdle()
{
    if (!running_)
        return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The shared promise lives in the waiter and is finished once the queue runs dry.
    idleWaiters_.push_back([promise] { promise->finish(); });
    return promise->future();
}

} // namespace corvel
