#pragma once
// Runs the application's queued work to its end, for tests that check that
// something did not happen: work on the thread pools is waited for, and the
// main thread's posted events are processed until a marker posted after them
// arrives, again and again until a round starts no new work. A
// fire-and-forget operation that goes through a pool and resumes on the main
// thread has then run all of its steps; timers and network replies are not
// covered (wait for what they bring instead).

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThreadPool>
#include <QTest>

#include <initializer_list>

namespace corvel::test {

/// Delivers every event posted on the main thread before this call (and the
/// deferred deletions among them).
inline bool drainPostedEvents()
{
    bool arrived = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&arrived] { arrived = true; }, Qt::QueuedConnection);
    const bool delivered = QTest::qWaitFor([&] { return arrived; }, 60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return delivered;
}

/// Waits for the global pool and `pools` to run dry and for what their work
/// posted to the main thread, until a round leaves every pool idle.
inline bool quiesce(std::initializer_list<QThreadPool*> pools = {})
{
    auto idle = [&] {
        bool none = QThreadPool::globalInstance()->activeThreadCount() == 0;
        for (QThreadPool* pool : pools) {
            none = none && pool->activeThreadCount() == 0;
        }
        return none;
    };
    for (int round = 0; round < 1000; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        for (QThreadPool* pool : pools) {
            pool->waitForDone();
        }
        if (!drainPostedEvents()) {
            return false;
        }
        if (idle()) {
            return true;
        }
    }
    return false;
}

/// The same without blocking, while `held` tasks of the global pool stay
/// held on purpose (a test's gate): waits until no other task runs.
inline bool quiesceAllBut(int held)
{
    const auto others = [held] { return QThreadPool::globalInstance()->activeThreadCount() <= held; };
    for (int round = 0; round < 1000; ++round) {
        if (!QTest::qWaitFor(others, 60000) || !drainPostedEvents()) {
            return false;
        }
        if (others()) {
            return true;
        }
    }
    return false;
}

} // namespace corvel::test
