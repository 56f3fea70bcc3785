#pragma once
// Runs one blocking or heavy call (store, files, network, decoding, drawing)
// on Qt's global thread pool; a coroutine awaits the future and resumes on its
// own thread once the call is done, so the UI thread never waits on it. The
// call's exception is carried back in the outcome, never thrown across the
// pool: read `error`, or `valueOrThrow()` to rethrow it in the awaiter. Await
// a named future (`auto f = offMainThread(...); auto r = co_await f;`): g++ 12
// destroys temporaries of a co_await expression twice.

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvel {

/// What a call run off the main thread gave: its value, or the exception it
/// threw. A call without a value gives `std::monostate`.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    explicit operator bool() const noexcept { return value.has_value(); }

    /// The value; the call's own exception when it threw.
    T& valueOrThrow() &
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
    T valueOrThrow() &&
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

/// What a call or a task giving `T` gives as a value: `std::monostate` for none.
template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename F>
using OffMainResult = TaskValue<std::invoke_result_t<F&>>;

/// A task's outcome: its value, or the exception it threw, so that a caller
/// that only reports failures needs no try block of its own. Await it named,
/// like the futures above.
template <typename T>
QCoro::Task<Outcome<TaskValue<T>>> outcomeOf(QCoro::Task<T> task)
{
    Outcome<TaskValue<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

/// Runs `work` on `pool`; a pool of one thread runs its calls one after
/// another in the order they were given, which keeps writes of one record in
/// order. Calls still waiting start by `priority`, the highest first.
template <typename F>
QFuture<Outcome<OffMainResult<F>>> offMainThread(QThreadPool* pool, int priority, F work)
{
    using R = OffMainResult<F>;
    return QtConcurrent::task([work = std::move(work)]() mutable -> Outcome<R> {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                work();
                return {R{}, nullptr};
            } else {
                return {std::optional<R>(work()), nullptr};
            }
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    })
        .onThreadPool(*pool)
        .withPriority(priority)
        .spawn();
}

template <typename F>
QFuture<Outcome<OffMainResult<F>>> offMainThread(QThreadPool* pool, F work)
{
    return offMainThread(pool, 0, std::move(work));
}

template <typename F>
QFuture<Outcome<OffMainResult<F>>> offMainThread(F work)
{
    return offMainThread(QThreadPool::globalInstance(), std::move(work));
}

} // namespace corvel
