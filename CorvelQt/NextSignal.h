#pragma once
// Awaits the next emission of an object's signal, for a while at most. QCoro's
// signal awaiter is called through a queued connection that, once cut, still
// delivers a call posted before: a signal emitted twice in one turn of the
// loop, or once just before the time-out, reaches an awaiter that is gone
// (and the awaiter never wakes when the object goes). Here every call reaches
// a state the awaiter shares with its connections, and does nothing once the
// wait has ended. The coroutine goes on once: at the signal (true), at the
// time-out or when the object goes (false). Main thread of the object.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace corvel {

namespace detail {

struct SignalWait {
    std::coroutine_handle<> waiting;
    bool emitted = false;
    QMetaObject::Connection signal;
    QMetaObject::Connection gone;

    void end()
    {
        waiting = {};
        QObject::disconnect(signal);
        QObject::disconnect(gone);
    }

    /// Resumes the coroutine unless the wait has ended already.
    static void wake(const std::shared_ptr<SignalWait>& wait, bool emitted)
    {
        if (!wait->waiting)
            return;
        const std::coroutine_handle<> waiting = wait->waiting;
        wait->emitted = emitted;
        wait->end();
        waiting.resume();
    }

    /// The same from the next turn of the loop: never inside an emission or a destructor.
    static void wakeLater(const std::shared_ptr<SignalWait>& wait, bool emitted)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wait, emitted] { wake(wait, emitted); }, Qt::QueuedConnection);
    }
};

} // namespace detail

/// `co_await NextSignal(object, &T::signal, timeout)`: true when the signal
/// came; a negative time-out waits as long as the object lives.
template <typename T, typename Signal>
class NextSignal {
public:
    NextSignal(T* object, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : object_(object), signal_(signal), timeout_(timeout)
    {
    }
    NextSignal(const NextSignal&) = delete;
    NextSignal& operator=(const NextSignal&) = delete;
    ~NextSignal() { wait_->end(); }

    bool await_ready() const noexcept { return object_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        wait_->waiting = waiting;
        const std::shared_ptr<detail::SignalWait> wait = wait_;
        // Queued: the coroutine goes on after the emitter's call, not inside it.
        wait->signal = QObject::connect(
            object_.data(), signal_, object_.data(), [wait](auto&&...) { detail::SignalWait::wake(wait, true); },
            Qt::QueuedConnection);
        wait->gone = QObject::connect(object_.data(), &QObject::destroyed,
                                      [wait] { detail::SignalWait::wakeLater(wait, false); });
        if (timeout_.count() >= 0) {
            // Owned here: it stops with the wait; woken later, so that it is not destroyed in its own signal.
            timer_ = std::make_unique<QTimer>();
            timer_->setSingleShot(true);
            QObject::connect(timer_.get(), &QTimer::timeout, [wait] { detail::SignalWait::wakeLater(wait, false); });
            timer_->start(timeout_);
        }
    }

    bool await_resume() const noexcept { return wait_->emitted; }

private:
    QPointer<T> object_;
    Signal signal_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<detail::SignalWait> wait_ = std::make_shared<detail::SignalWait>();
    std::unique_ptr<QTimer> timer_;
};

} // namespace corvel
