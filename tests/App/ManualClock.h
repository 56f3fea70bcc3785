#pragma once
// A clock that moves only when the test says so, for the waits of the route
// editor (the pause between legs, after reverse lookups, before an autosave).
// Sleepers resume, earliest first, as `advance` passes their time; what was
// asked is kept in `requested`. A clock that goes away wakes every sleeper.

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <vector>

#include "CorvelQt/Pause.h"

namespace corvel::test {

class ManualClock {
public:
    using ms = std::chrono::milliseconds;

    ManualClock() = default;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    ~ManualClock()
    {
        while (!sleepers_.empty()) {
            const auto handle = sleepers_.front().handle;
            sleepers_.erase(sleepers_.begin());
            handle.resume();
        }
    }

    Pause pause()
    {
        return [this](ms duration) { return sleep(duration); };
    }

    /// Moves time on by `duration`, waking each sleeper at its time and letting
    /// the event loop run after each wake.
    void advance(ms duration)
    {
        const ms target = now_ + duration;
        for (;;) {
            const auto next = std::min_element(sleepers_.begin(), sleepers_.end(),
                                               [](const Sleeper& a, const Sleeper& b) { return a.due < b.due; });
            if (next == sleepers_.end() || next->due > target)
                break;
            now_ = next->due;
            const auto handle = next->handle;
            sleepers_.erase(next);
            handle.resume();
            QCoreApplication::processEvents();
        }
        now_ = target;
    }

    ms now() const noexcept { return now_; }
    std::size_t sleeping() const noexcept { return sleepers_.size(); }
    /// Every duration asked for, in order.
    std::vector<ms> requested;

private:
    struct Sleeper {
        ms due;
        std::coroutine_handle<> handle;
    };
    struct Wait {
        ManualClock& clock;
        ms due;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { clock.sleepers_.push_back({due, handle}); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> sleep(ms duration)
    {
        requested.push_back(duration);
        co_await Wait{*this, now_ + duration};
    }

    ms now_{0};
    std::vector<Sleeper> sleepers_;
};

} // namespace corvel::test
