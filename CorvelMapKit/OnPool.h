#pragma once
// Runs one call on Qt's global thread pool and gives its future, which a
// coroutine awaits so that decoding and drawing never run on its own thread
// (the UI thread). The call must not throw. Await a named future: g++ 12
// destroys temporaries of a co_await expression twice.

#include <memory>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

namespace corvel {

template <typename F>
QFuture<std::invoke_result_t<F&>> onPool(F work)
{
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

} // namespace corvel
