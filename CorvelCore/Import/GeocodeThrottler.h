#pragma once
// Keeps reverse geocoding within the service's rate: at most 45 requests start
// in any 60 seconds. Callers on any thread wait in waitForSlot(); the window is
// checked again after every wait, so concurrent callers woken together never
// overrun it.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace corvel {

class GeocodeThrottler {
public:
    using Clock = std::chrono::steady_clock;

    struct Configuration {
        int maxRequests = 45;
        std::chrono::duration<double> window{60.0};
        /// Extra wait beyond the oldest request's leaving the window.
        std::chrono::duration<double> margin{0.5};
        /// Clock and sleep; the steady clock and a thread sleep when empty.
        std::function<Clock::time_point()> now;
        std::function<void(Clock::duration)> sleep;
    };

    GeocodeThrottler();
    explicit GeocodeThrottler(Configuration configuration);

    static GeocodeThrottler& shared();

    /// Returns when one more request may start, and records it.
    void waitForSlot();

private:
    Clock::time_point now() const;
    void prune(Clock::time_point at);

    Configuration configuration_;
    std::mutex mutex_;
    std::deque<Clock::time_point> timestamps_; // oldest first
};

} // namespace corvel
