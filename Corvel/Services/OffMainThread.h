#pragma once
// Runs one blocking call (store, files, network) on the thread pool; a
// coroutine awaits the future and resumes on its own thread once the call is
// done, so the UI thread never waits on it. The call's exception is carried
// back, not thrown across the pool. Await a named future
// (`auto f = offMainThread(...); auto r = co_await f;`): g++ 12 destroys
// temporaries of a co_await expression twice.

#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvel {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    explicit operator bool() const noexcept { return value.has_value(); }
};

template <typename F>
using OffMainResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                         std::invoke_result_t<F&>>;

template <typename F>
QFuture<Outcome<OffMainResult<F>>> offMainThread(F work)
{
    using R = OffMainResult<F>;
    return QtConcurrent::run([work = std::move(work)]() mutable -> Outcome<R> {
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
    });
}

} // namespace corvel
