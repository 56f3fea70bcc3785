#pragma once
// Runs the application's queued work to its end, for tests that check that
// something did not happen: the main thread serves its events until the
// thread pools have no task running, then until a marker posted after
// everything else arrives, again until a round ends with the pools still
// idle. A fire-and-forget operation that goes through a pool and resumes on
// the main thread has then run all of its steps; timers and network replies
// are not covered (wait for what they bring instead). The limits only end a
// test that hangs.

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

/// Waits, serving the events, until no task runs on the global pool but the
/// `held` ones a test keeps waiting on purpose (a request its server holds),
/// nor on `pools`, and what their work posted is delivered.
inline bool quiesceAllBut(int held, std::initializer_list<QThreadPool*> pools = {})
{
    const auto idle = [&] {
        bool none = QThreadPool::globalInstance()->activeThreadCount() <= held;
        for (QThreadPool* pool : pools)
            none = none && pool->activeThreadCount() == 0;
        return none;
    };
    for (int round = 0; round < 1000; ++round) {
        if (!QTest::qWaitFor(idle, 60000) || !drainPostedEvents())
            return false;
        if (idle())
            return true;
    }
    return false;
}

/// The same with every task waited for: the pools run dry.
inline bool quiesce(std::initializer_list<QThreadPool*> pools = {}) { return quiesceAllBut(0, pools); }

} // namespace corvel::test
