#include "CorvelRender/Photos/PhotoImages.h"

#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The pictures' pool and the order the pictures waiting for it start in.

namespace corvel::PhotoImages {

namespace fs = std::filesystem;

QThreadPool* picturePool()
{
    static QThreadPool pool;
    return &pool;
}

namespace {

struct Waiting {
    int priority;
    std::uint64_t order;
    std::function<void()> job;
};

// The heap's order: the highest priority on top, then the first given.
bool before(const Waiting& a, const Waiting& b)
{
    return a.priority != b.priority ? a.priority < b.priority : a.order > b.order;
}

struct Turns {
    std::mutex mutex;
    std::unordered_map<QThreadPool*, std::vector<Waiting>> waiting; ///< a heap per pool
    std::uint64_t given = 0;
};

Turns& turns()
{
    // Never destroyed: a pool's threads may still take jobs while the program ends.
    static Turns* const all = new Turns;
    return *all;
}

} // namespace

void startInTurn(QThreadPool& pool, int priority, std::function<void()> job)
{
    Turns& t = turns();
    {
        std::lock_guard lock(t.mutex);
        std::vector<Waiting>& heap = t.waiting[&pool];
        heap.push_back({priority, t.given++, std::move(job)});
        std::push_heap(heap.begin(), heap.end(), before);
    }
    // Each call handed to the pool runs whichever job comes first when a thread takes it.
    pool.start([&t, at = &pool] {
        std::function<void()> next;
        {
            std::lock_guard lock(t.mutex);
            const auto it = t.waiting.find(at);
            std::pop_heap(it->second.begin(), it->second.end(), before);
            next = std::move(it->second.back().job);
            it->second.pop_back();
            if (it->second.empty())
                t.waiting.erase(it);
        }
        next();
    });
}

QFuture<std::optional<QImage>> thumbnailInTurn(PhotoAsset asset, QSize target, fs::path cacheFolder, int priority)
{
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    QFuture<std::optional<QImage>> future = promise->future();
    promise->start();
    startInTurn(*picturePool(), priority, [promise, asset = std::move(asset), target, cacheFolder = std::move(cacheFolder)] {
        std::optional<QImage> image;
        try {
            image = thumbnail(asset, target, cacheFolder);
        } catch (...) {
            image.reset();
        }
        promise->addResult(std::move(image));
        promise->finish();
    });
    return future;
}

QFuture<CellThumbnail> cellThumbnailInTurn(PhotoAsset asset, QSize target, fs::path cacheFolder, int priority,
                                           std::shared_ptr<const std::atomic<bool>> wanted)
{
    auto promise = std::make_shared<QPromise<CellThumbnail>>();
    QFuture<CellThumbnail> future = promise->future();
    promise->start();
    const auto give = [promise](CellThumbnail made) {
        promise->addResult(std::move(made));
        promise->finish();
    };
    // A thumbnail in the cache takes a millisecond: it comes before any
    // picture to be decoded. Made anew only if still wanted once its turn comes.
    startInTurn(*picturePool(), cachedPriority,
                [give, priority, wanted = std::move(wanted), asset = std::move(asset), target,
                 cacheFolder = std::move(cacheFolder)]() mutable {
                    try {
                        if (auto image = cachedThumbnail(asset, target, cacheFolder))
                            return give({std::move(image), false});
                    } catch (...) {
                    }
                    startInTurn(*picturePool(), priority,
                                [give, wanted = std::move(wanted), asset = std::move(asset), target,
                                 cacheFolder = std::move(cacheFolder)] {
                                    if (wanted && !wanted->load())
                                        return give({std::nullopt, true});
                                    std::optional<QImage> image;
                                    try {
                                        image = thumbnail(asset, target, cacheFolder);
                                    } catch (...) {
                                        image.reset();
                                    }
                                    give({std::move(image), false});
                                });
                });
    return future;
}

} // namespace corvel::PhotoImages
