/*
 * Keeps one writer per repository and route in a map of weak pointers and runs its writes one
 * after another. write() puts the request in waiting_; when nothing runs, startNext() moves it
 * into the coroutine run(), which does the store work off the main thread and then calls
 * startNext() again. The loop ends when waiting_ is empty: running_ goes false, then the
 * whenIdle() waiters and idle() fire.
 */
#include "Corvel/Route/StageWriter.h"

#include <QPromise>

#include <map>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// Main thread only.
std::map<std::pair<const SqliteActivityRepository*, Uuid>, std::weak_ptr<StageWriter>>& writers()
{
    static std::map<std::pair<const SqliteActivityRepository*, Uuid>, std::weak_ptr<StageWriter>> map;
    return map;
}

QCoro::Task<> run(std::shared_ptr<StageWriter> self, SqliteActivityRepository* repository, Uuid routeId,
                  StageWriter::Request request, std::function<void()> finished)
{
    // The lambda copies what it needs, so the pool thread touches neither the Request nor the
    // writer. The repository is a bare pointer and must outlive the write.
    auto future = offMainThread([repository, routeId, editable = request.editableRoute, stages = request.stages,
                                 points = request.points, extra = request.extraWaypoints]() -> std::vector<Stage> {
        if (editable) {
            repository->replaceStages(routeId, stages);
            return stages;
        }
        return repository->saveStages(routeId, stages, points ? *points : Track{}, extra);
    });
    auto outcome = co_await future;
    // A failed write is dropped: the next one sends the whole list again.
    if (request.done)
        request.done(outcome.error ? std::nullopt : std::move(outcome.value));
    // done has run by now with running_ still true, so a write() made inside it was left waiting
    // and starts here.
    finished();
    (void)self;
}

} // namespace

std::shared_ptr<StageWriter> StageWriter::forRoute(SqliteActivityRepository& repository, const Uuid& routeId)
{
    auto& map = writers();
    const auto key = std::make_pair(static_cast<const SqliteActivityRepository*>(&repository), routeId);
    if (auto existing = map[key].lock())
        return existing;
    std::shared_ptr<StageWriter> writer(new StageWriter(repository, routeId));
    map[key] = writer;
    return writer;
}

StageWriter::StageWriter(SqliteActivityRepository& repository, Uuid routeId)
    : repository_(repository), routeId_(routeId)
{
}

StageWriter::~StageWriter()
{
    auto& map = writers();
    const auto key = std::make_pair(static_cast<const SqliteActivityRepository*>(&repository_), routeId_);
    // The last shared pointer is gone when the destructor runs, so this writer's own entry reads
    // as expired.
    if (auto it = map.find(key); it != map.end() && it->second.expired())
        map.erase(it);
}

void StageWriter::write(Request request)
{
    ++writesAsked_;
    // With A running and B waiting, C takes B's place: B's done gets none, and writesRun_ ends at
    // 2 for a writesAsked_ of 3.
    if (running_) {
        if (waiting_ && waiting_->done)
            waiting_->done(std::nullopt);
        waiting_ = std::move(request);
        return;
    }
    waiting_ = std::move(request);
    startNext();
}

void StageWriter::startNext()
{
    if (!waiting_) {
        running_ = false;
        // Moved out first, so a waiter that calls whenIdle() cannot change the vector being looped
        // over.
        auto waiters = std::move(idleWaiters_);
        idleWaiters_.clear();
        for (auto& w : waiters)
            w();
        emit idle();
        return;
    }
    running_ = true;
    ++writesRun_;
    Request next = std::move(*waiting_);
    waiting_.reset();
    // The running write holds the writer, so it ends even when every screen went away.
    auto self = shared_from_this();
    run(self, &repository_, routeId_, std::move(next), [this] { startNext(); });
}

QFuture<void> StageWriter::whenIdle()
{
    if (!running_)
        return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    idleWaiters_.push_back([promise] { promise->finish(); });
    return promise->future();
}

} // namespace corvel
