/*
 * Limits request starts with a sliding window of timestamps. Each caller drops expired entries,
 * sleeps with the mutex released while the window is full, then records its own start. The mutex
 * guards the deque throughout, apart from those sleeps.
 */
#include "CorvelCore/Import/GeocodeThrottler.h"

#include <thread>

namespace corvel {

GeocodeThrottler::GeocodeThrottler() : GeocodeThrottler(Configuration{}) {}

GeocodeThrottler::GeocodeThrottler(Configuration configuration) : configuration_(std::move(configuration)) {}

GeocodeThrottler& GeocodeThrottler::shared()
{
    static GeocodeThrottler throttler;
    return throttler;
}

GeocodeThrottler::Clock::time_point GeocodeThrottler::now() const
{
    return configuration_.now ? configuration_.now() : Clock::now();
}

void GeocodeThrottler::prune(Clock::time_point at)
{
    // Needs the mutex held and the oldest entry in front; an entry exactly one window old is
    // dropped.
    while (!timestamps_.empty() && at - timestamps_.front() >= configuration_.window)
        timestamps_.pop_front();
}

void GeocodeThrottler::waitForSlot()
{
    std::unique_lock lock(mutex_);
    prune(now());
    while (timestamps_.size() >= static_cast<std::size_t>(configuration_.maxRequests)) {
        const auto age = now() - timestamps_.front();
        // With the defaults and an oldest request 20 s old: 60 - 20 + 0.5 = 40.5 s.
        const auto wait = configuration_.window - age + configuration_.margin;
        if (wait.count() > 0) {
            const auto pause = std::chrono::duration_cast<Clock::duration>(wait);
            // Others may check in while this caller sleeps.
            lock.unlock();
            if (configuration_.sleep)
                configuration_.sleep(pause);
            else
                std::this_thread::sleep_for(pause);
            lock.lock();
        }
        prune(now());
    }
    // Recorded under the same lock that found the slot free, so no other caller can take it in
    // between.
    timestamps_.push_back(now());
}

} // namespace corvel
