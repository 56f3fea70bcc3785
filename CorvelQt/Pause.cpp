/*
 * Suspends on Qt timers until a steady-clock deadline, while two atomic counters record the waits
 * alive and the waits begun.
 */
#include "CorvelQt/Pause.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <atomic>

namespace corvel {

namespace {

std::atomic<int> pausesWaiting{0};
std::atomic<int> pausesStarted{0};

struct WaitingPause {
    WaitingPause() noexcept
    {
        ++pausesWaiting;
        ++pausesStarted;
    }
    ~WaitingPause() { --pausesWaiting; }
    WaitingPause(const WaitingPause&) = delete;
    WaitingPause& operator=(const WaitingPause&) = delete;
};

} // namespace

int timerPausesWaiting() noexcept
{
    return pausesWaiting.load();
}

int timerPausesStarted() noexcept
{
    return pausesStarted.load();
}

QCoro::Task<> timerPause(std::chrono::milliseconds duration)
{
    // Lives in the coroutine frame, so the wait counts until it ends or the frame is destroyed. A
    // zero duration counts as started too, without suspending.
    const WaitingPause waiting;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + duration;
    // A coarse timer may fire a little early: wait again for what is left.
    for (auto left = until - Clock::now(); left > Clock::duration::zero(); left = until - Clock::now()) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        // Rounded up: 0.4 ms left cut to 0 would spin through the loop.
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        co_await timer;
    }
}

} // namespace corvel
