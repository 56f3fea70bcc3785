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

namespace corvel {

namespace detail {

template <typename T>
using WaitedValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct WaitState {
    QEventLoop loop;
    bool running = true;
    std::optional<WaitedValue<T>> value;
    std::exception_ptr error;
};

// Both by reference: the wait outlives the coroutine.
template <typename T>
QCoro::Task<> waitCarrying(QCoro::Task<T>& task, WaitState<T>& state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state.value.emplace();
        } else {
            state.value.emplace(co_await task);
        }
    } catch (...) {
        state.error = std::current_exception();
    }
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
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.value);
}

template <typename T>
T waitOrThrow(QCoro::Task<T>&& task)
{
    QCoro::Task<T> owned = std::move(task);
    return waitOrThrow(owned);
}

} // namespace corvel
