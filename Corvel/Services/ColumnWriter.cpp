/*
 * Runs at most one write at a time for each combination of repository, column and item, with one
 * slot for the value waiting behind it. Writers are shared through a map of weak references, so
 * the map keeps none alive. A new value goes into the slot; startNext launches it in a coroutine
 * whose last step calls startNext again, until the slot is empty and those waiting for idle are
 * told.
 */
#include "Corvel/Services/ColumnWriter.h"

#include <QPromise>

#include <map>
#include <tuple>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

using Key = std::tuple<const SqliteActivityRepository*, std::string, Uuid>;

// Main thread only.
std::map<Key, std::weak_ptr<ColumnWriter>>& writers()
{
    static std::map<Key, std::weak_ptr<ColumnWriter>> map;
    return map;
}

// `self` is held by value in the coroutine frame because `finished` captures a bare `this`, which
// must still exist after the await.
QCoro::Task<> run(std::shared_ptr<ColumnWriter> self, SqliteActivityRepository* repository,
                  ColumnWriter::Request request, std::function<void()> finished)
{
    auto future = offMainThread([repository, write = request.write] { write(*repository); });
    auto outcome = co_await future;
    if (request.done)
        request.done(outcome.error, false);
    finished();
    (void)self;
}

} // namespace

std::shared_ptr<ColumnWriter> ColumnWriter::forItem(SqliteActivityRepository& repository, const std::string& column,
                                                    const Uuid& itemId)
{
    auto& map = writers();
    const Key key{&repository, column, itemId};
    // For a new key, map[key] inserts an empty weak reference whose lock() gives null, so the code
    // goes on to create the writer.
    if (auto existing = map[key].lock())
        return existing;
    std::shared_ptr<ColumnWriter> writer(new ColumnWriter(repository, column, itemId));
    map[key] = writer;
    return writer;
}

ColumnWriter::ColumnWriter(SqliteActivityRepository& repository, std::string column, Uuid itemId)
    : repository_(repository), column_(std::move(column)), itemId_(itemId)
{
}

ColumnWriter::~ColumnWriter()
{
    auto& map = writers();
    // The entry goes only if its reference has expired, so a newer live writer under the same key
    // stays registered.
    if (auto it = map.find(Key{&repository_, column_, itemId_}); it != map.end() && it->second.expired())
        map.erase(it);
}

void ColumnWriter::write(Request request)
{
    ++writesAsked_;
    // With A running and B waiting, a write of C tells B it was replaced and takes its slot: three
    // asked, two run.
    if (waiting_ && waiting_->done)
        waiting_->done(nullptr, true);
    waiting_ = std::move(request);
    if (!running_)
        startNext();
}

void ColumnWriter::startNext()
{
    if (!waiting_) {
        running_ = false;
        auto waiters = std::move(idleWaiters_);
        idleWaiters_.clear();
        for (auto& w : waiters)
            w();
        emit idle();
        return;
    }
    running_ = true;
    ++writesRun_;
    // The slot is emptied before the launch, so a value arriving during this write is not taken
    // for a replacement of it.
    Request next = std::move(*waiting_);
    waiting_.reset();
    // The running write holds the writer, so it ends even when every screen went away.
    run(shared_from_this(), &repository_, std::move(next), [this] { startNext(); });
}

QFuture<void> ColumnWriter::whenIdle()
{
    if (!running_)
        return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    idleWaiters_.push_back([promise] { promise->finish(); });
    return promise->future();
}

} // namespace corvel
