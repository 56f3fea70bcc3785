#include "CorvelQt/WaitFor.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "CorvelQt/OffMainThread.h"

namespace corvel {
namespace {

// Each task ends either before the wait starts its loop (no suspension) or
// after a trip through the pool, so both ways out of the loop are taken.
QCoro::Task<int> valueAfterPool()
{
    auto working = offMainThread([] { return 7; });
    auto outcome = co_await working;
    co_return outcome.valueOrThrow() * 6;
}

QCoro::Task<int> throwsAfterPool()
{
    auto working = offMainThread([]() -> int { throw std::runtime_error("le calendrier ne répond pas"); });
    auto outcome = co_await working;
    co_return outcome.valueOrThrow();
}

QCoro::Task<int> throwsAtOnce()
{
    throw std::invalid_argument("refusé d'emblée");
    co_return 0;
}

// An awaiter between the wait and the throwing task: the error goes through both.
QCoro::Task<void> awaitsAThrowingTask()
{
    const int never = co_await throwsAfterPool();
    (void)never;
}

std::string failureOf(auto&& wait)
{
    try {
        wait();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "aucune erreur";
}

TEST(WaitOrThrow, GivesTheValueOfATaskThatSuspends)
{
    EXPECT_EQ(waitOrThrow(valueAfterPool()), 42);
}

TEST(WaitOrThrow, RethrowsWhatTheTaskThrewInsteadOfWaitingForEver)
{
    EXPECT_EQ(failureOf([] { waitOrThrow(throwsAfterPool()); }), "le calendrier ne répond pas");
    EXPECT_EQ(failureOf([] { waitOrThrow(throwsAtOnce()); }), "refusé d'emblée");
    EXPECT_EQ(failureOf([] { waitOrThrow(awaitsAThrowingTask()); }), "le calendrier ne répond pas");
}

TEST(WaitOrThrow, AWaitAfterAFailureStillWorks)
{
    EXPECT_THROW(waitOrThrow(throwsAfterPool()), std::runtime_error);
    EXPECT_EQ(waitOrThrow(valueAfterPool()), 42);
}

} // namespace
} // namespace corvel
