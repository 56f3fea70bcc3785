#pragma once
// Waits on the calling thread, in a nested event loop, for a coroutine to
// end, and gives its value or rethrows its exception here. QCoro's own
// waitFor loses the exception of a task that throws and never returns, so a
// failure hangs its caller instead of reaching it; every blocking wait on a
// task goes through `waitOrThrow` instead.

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace detail {

template <typename T>
struct WaitState {
    QEventLoop loop;
    bool running = true;
    std::optional<Outcome<TaskValue<T>>> outcome;
};

// Both by reference: the wait outlives the coroutine.
template <typename T>
QCoro::Task<> waitCarrying(QCoro::Task<T>& task, WaitState<T>& state)
{
    auto carrying = outcomeOf(std::move(task));
    state.outcome.emplace(co_await carrying);
    // A task that ended before the loop ran leaves it unstarted.
    state.running = false;
    state.loop.quit();
}

} // namespace detail

/// The task's value once it ends; its exception, rethrown, when it threw.
template <typename T>
T waitOrThrow(QCoro::Task<T>& task)
{
    detail::WaitState<T> state;
    auto waiting = detail::waitCarrying(task, state);
    if (state.running)
        state.loop.exec();
    if (state.outcome->error)
        std::rethrow_exception(state.outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.outcome->value);
}

template <typename T>
T waitOrThrow(QCoro::Task<T>&& task)
{
    QCoro::Task<T> owned = std::move(task);
    return waitOrThrow(owned);
}

} // namespace corvel
