#pragma once
// How the route editor's tasks wait (the pause between routed legs, between
// reverse lookups, before an autosave): a coroutine that resumes on the main
// thread after the given time. Tests hand a clock of their own.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace corvel {

using Pause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

/// Waits on the event loop with a precise timer, checked against the clock.
QCoro::Task<> timerPause(std::chrono::milliseconds duration);

/// How many timer pauses are still waiting. A task that was given up (an
/// autosave cancelled by a later edit) still ends its pause; a test waits for
/// none before its process exits, or their frames would never be freed.
int timerPausesWaiting() noexcept;
/// How many timer pauses have started in this process.
int timerPausesStarted() noexcept;

} // namespace corvel
