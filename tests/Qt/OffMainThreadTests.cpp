/*
 * Checks that a call handed to offMainThread runs on a pool thread while its awaiter goes on where
 * it started, and that a result or an exception crosses between the two inside an Outcome. Small
 * coroutines await the call and report what they saw; the tests drive them to their end with
 * waitOrThrow. The last test does the same for outcomeOf, which wraps a whole task.
 */
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/WaitFor.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <exception>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace corvel {
namespace {

struct Seen {
    QThread* worker = nullptr;
    bool workerInGlobalPool = false;
    QThread* resumedOn = nullptr;
    int value = 0;
};

QCoro::Task<Seen> runOnce()
{
    Seen seen;
    // The lambda writes into seen by reference. This holds because seen lives in the coroutine's
    // frame, which stays until the co_await below has ended.
    auto working = offMainThread([&seen] {
        seen.worker = QThread::currentThread();
        seen.workerInGlobalPool = QThreadPool::globalInstance()->contains(seen.worker);
        return 42;
    });
    auto outcome = co_await working;
    seen.resumedOn = QThread::currentThread();
    seen.value = outcome.valueOrThrow();
    co_return seen;
}

TEST(OffMainThread, RunsOnThePoolAndResumesOnTheAwaitersThread)
{
    const Seen seen = corvel::waitOrThrow(runOnce());
    QThread* const mainThread = QCoreApplication::instance()->thread();
    EXPECT_NE(seen.worker, nullptr);
    EXPECT_NE(seen.worker, mainThread);
    EXPECT_TRUE(seen.workerInGlobalPool);
    EXPECT_EQ(seen.resumedOn, mainThread);
    EXPECT_EQ(seen.value, 42);
}

struct Failure {
    bool inOutcome = false;
    std::string rethrown;
    bool hadValue = true;
};

// The coroutine reads the outcome, then catches its rethrow itself.
QCoro::Task<Failure> failOnce()
{
    Failure failure;
    auto failing = offMainThread([]() -> std::string { throw std::runtime_error("disque plein"); });
    auto outcome = co_await failing;
    failure.inOutcome = outcome.error != nullptr;
    // A stored error makes the outcome false, although the co_await itself did not throw.
    failure.hadValue = static_cast<bool>(outcome);
    try {
        // The rethrow happens here, on the awaiting side, which is why the catch can stand in the
        // coroutine.
        outcome.valueOrThrow();
    } catch (const std::runtime_error& error) {
        failure.rethrown = error.what();
    }
    co_return failure;
}

TEST(OffMainThread, ExceptionThrownOnThePoolReachesTheAwaiter)
{
    const Failure failure = corvel::waitOrThrow(failOnce());
    EXPECT_TRUE(failure.inOutcome);
    EXPECT_FALSE(failure.hadValue);
    EXPECT_EQ(failure.rethrown, "disque plein");
}

QCoro::Task<bool> runVoid()
{
    bool ran = false;
    auto working = offMainThread([&ran] { ran = true; });
    auto outcome = co_await working;
    outcome.valueOrThrow();
    co_return ran && outcome.error == nullptr && static_cast<bool>(outcome);
}

TEST(OffMainThread, CallWithoutValueGivesAnOutcomeWithoutError)
{
    EXPECT_TRUE(corvel::waitOrThrow(runVoid()));
}

// Suspends on the pool first, so the outcome is carried across a resumption.
QCoro::Task<std::string> nameAfterAWorker(std::string name, bool fails)
{
    auto working = offMainThread([] {});
    co_await working;
    if (fails)
        throw std::runtime_error(name);
    co_return name;
}

QCoro::Task<> writeAfterAWorker(bool fails)
{
    auto working = offMainThread([] {});
    co_await working;
    if (fails)
        throw std::runtime_error("export.gpx");
}

std::string thrownText(const std::exception_ptr& error)
{
    // An exception_ptr is read by throwing it again; an exception of another type than
    // runtime_error passes on to the test.
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(OutcomeOf, CarriesATasksValueOrWhatItThrew)
{
    // Both runs expect the same text: without a failure it is the task's value, with one it is the
    // exception's message.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        const Outcome<std::string> named = corvel::waitOrThrow(outcomeOf(nameAfterAWorker("trace.gpx", fails)));
        EXPECT_EQ(static_cast<bool>(named), !fails);
        EXPECT_EQ(fails ? thrownText(named.error) : *named.value, "trace.gpx");

        // A task without a value gives an outcome of std::monostate, so its success can be tested
        // in the same way.
        const Outcome<std::monostate> written = corvel::waitOrThrow(outcomeOf(writeAfterAWorker(fails)));
        EXPECT_EQ(static_cast<bool>(written), !fails);
        EXPECT_EQ(written.error != nullptr, fails);
        if (fails) {
            EXPECT_EQ(thrownText(written.error), "export.gpx");
        }
    }
}

} // namespace
} // namespace corvel
