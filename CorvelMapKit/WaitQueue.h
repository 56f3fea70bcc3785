#pragma once
// Coroutines on one thread waiting their turn (a free connection slot, the
// next finished tile). A waiter is resumed through the event loop of a context
// object, never inside the call that wakes it, so the waker's frame is left
// before the waiter runs on. QCoro's signal awaiting is not used for this: a
// signal emitted twice before its awaiter runs reaches a destroyed awaiter.

#include <coroutine>
#include <deque>
#include <memory>

#include <QMetaObject>
#include <QObject>

namespace corvel::detail {

struct Waiter {
    std::coroutine_handle<> handle;
    bool woken = false;
};

class WaitQueue {
public:
    struct Awaiter {
        WaitQueue& queue;
        std::shared_ptr<Waiter> waiter;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            waiter->handle = h;
            queue.waiters_.push_back(waiter);
        }
        void await_resume() const noexcept {}
    };

    /// Suspends the calling coroutine until woken; `waiter` lets a caller wake this one in particular.
    Awaiter wait(std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>()) { return Awaiter{*this, std::move(waiter)}; }

    /// Wakes the longest-waiting coroutine, if any, on the context's thread.
    void wakeOne(QObject* context)
    {
        while (!waiters_.empty()) {
            auto w = std::move(waiters_.front());
            waiters_.pop_front();
            if (!w->woken) {
                wake(context, std::move(w));
                return;
            }
        }
    }

    void wakeAll(QObject* context)
    {
        auto all = std::move(waiters_);
        waiters_.clear();
        for (auto& w : all)
            wake(context, std::move(w));
    }

    /// Wakes one waiter, once, whether or not it is still queued.
    static void wake(QObject* context, std::shared_ptr<Waiter> w)
    {
        if (w->woken || !w->handle)
            return;
        w->woken = true;
        QMetaObject::invokeMethod(context, [w] { w->handle.resume(); }, Qt::QueuedConnection);
    }

private:
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

} // namespace corvel::detail
