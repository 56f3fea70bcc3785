// The await of a signal goes on once, whatever still reaches it afterwards:
// a second emission queued in the same turn, its time-out, the object's end,
// or an awaiter destroyed with its connection's call still posted.
#include "CorvelQt/NextSignal.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

#include "tests/Qt/SetIfChangedProbe.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

// Any object with a signal: the setter's probe.
using Emitter = test::SetIfChangedProbe;

struct Resumed {
    int times = 0;
    std::optional<bool> emitted;
};

QCoro::Task<> awaitOnce(Emitter* emitter, std::chrono::milliseconds timeout, Resumed& resumed)
{
    NextSignal waiting(emitter, &Emitter::countChanged, timeout);
    resumed.emitted = co_await waiting;
    ++resumed.times;
}

TEST(NextSignal, TheWaitGoesOnOnceWhateverReachesItAfterwards)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::chrono::milliseconds timeout;
        int emissions;
        bool destroyed;
        bool emitted;
    };
    for (const Case& c : {Case{"two emissions in one turn", -1ms, 2, false, true},
                          Case{"an emission within the time-out", 60000ms, 1, false, true},
                          Case{"the time-out, then an emission", 1ms, 0, false, false},
                          Case{"the object's end", -1ms, 0, true, false}}) {
        SCOPED_TRACE(c.what);
        auto emitter = std::make_unique<Emitter>();
        Resumed resumed;
        auto task = awaitOnce(emitter.get(), c.timeout, resumed);
        for (int i = 0; i < c.emissions; ++i)
            emit emitter->countChanged();
        if (c.destroyed)
            emitter.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.times > 0; }, 10000));
        // What comes after the wait ended, and what was still posted, reaches nothing.
        if (emitter)
            emit emitter->countChanged();
        ASSERT_TRUE(test::drainPostedEvents());
        EXPECT_EQ(resumed.times, 1);
        EXPECT_EQ(resumed.emitted, c.emitted);
    }
}

TEST(NextSignal, AnAwaiterDestroyedWhileItsCallIsPostedIsNotReached)
{
    Emitter emitter;
    {
        NextSignal waiting(&emitter, &Emitter::countChanged, std::chrono::milliseconds(60000));
        ASSERT_FALSE(waiting.await_ready());
        waiting.await_suspend(std::noop_coroutine());
        emit emitter.countChanged();
    }
    ASSERT_TRUE(test::drainPostedEvents());
    emit emitter.countChanged();
    EXPECT_TRUE(test::drainPostedEvents());
}

} // namespace
} // namespace corvel
