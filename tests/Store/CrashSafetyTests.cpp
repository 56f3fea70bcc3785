// A process killed in the middle of a write leaves a store that opens with
// every row committed before intact.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/Store/StoreTestSupport.h"

using namespace corvel;

namespace {

constexpr int committedBefore = 50;

// Derives the compared fields from the number alone, so the parent can rebuild what the child
// wrote. For i = 3 the start is 1e9 + 30, the distance 1003 and the track has 4 points. Starts
// grow with i, so newest first means highest number first.
ActivityCreationPayload numbered(int i)
{
    auto p = test::makePayload(1e9 + i * 10.0, 1000.0 + i);
    p.title = "activité " + std::to_string(i);
    p.trackData = test::trackBlob(static_cast<std::size_t>(i) + 1, true);
    return p;
}

// Tells the parent that the write is under way. _exit avoids flushing stdio buffers copied from
// the parent by fork.
void signal(int fd, char c)
{
    if (::write(fd, &c, 1) != 1)
        ::_exit(3);
}

// The kill lands either inside one open transaction, of which nothing may survive, or among small
// commits, of which the finished ones must.
enum class Mode { oneLargeTransaction, manySmallCommits };

// The child: commits the numbered rows, then writes without end until killed.
[[noreturn]] void child(const std::filesystem::path& file, int fd, Mode mode)
{
    try {
        // Opened after the fork, because a SQLite connection must not be carried into a child
        // process.
        PersistenceController controller(file);
        SqliteActivityRepository repository(controller);
        for (int i = 0; i < committedBefore; ++i)
            repository.createActivity(numbered(i));
        if (mode == Mode::manySmallCommits) {
            // Told once a few of the endless commits are in: the kill lands among them.
            for (int i = committedBefore;; ++i) {
                repository.createActivity(numbered(i));
                // By then rows 50 to 55 are committed too.
                if (i == committedBefore + 5)
                    signal(fd, 'K');
            }
        }
        // The callback does not return, so its transaction is still open at the kill. The signal
        // follows 21 rows of 1 MiB, enough for uncommitted pages to have reached the disk.
        controller.write([&](StoreConnection& c) {
            const std::vector<std::uint8_t> large(1 << 20, 0x5A);
            auto insert = c.prepare("INSERT INTO Activity(id, title, trackData) VALUES (?1, 'partial', ?2)");
            for (int i = 0;; ++i) {
                insert.bind(1, Uuid::random()).bind(2, large);
                insert.run();
                // SQLite refuses new bindings on a stepped statement until it is reset.
                insert.reset();
                if (i == 20)
                    signal(fd, 'K');
            }
        });
    } catch (...) {
    }
    ::_exit(2);
}

} // namespace

class CrashSafetyTest : public ::testing::TestWithParam<Mode> {};

TEST_P(CrashSafetyTest, AStoreKilledInTheMiddleOfAWriteKeepsEveryCommittedRow)
{
    test::TempDir dir;
    const auto file = dir / "Corvel.sqlite";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        child(file, fds[1], GetParam());
    }
    ::close(fds[1]);
    char c = 0;
    // With the parent's write end closed, a child that dies early makes this return 0 instead of
    // blocking.
    ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the child ended before its write";
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is gone, and its file locks with it, before the store is reopened.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    ::close(fds[0]);

    PersistenceController controller(file);
    SqliteActivityRepository repository(controller);
    auto integrity = controller.read([](StoreConnection& conn) {
        auto s = conn.prepare("PRAGMA integrity_check");
        s.step();
        return s.text(0).value_or("");
    });
    EXPECT_EQ(integrity, "ok");

    auto summaries = repository.fetchSummaries(); // newest first
    const int rows = static_cast<int>(summaries.size());
    if (GetParam() == Mode::oneLargeTransaction)
        EXPECT_EQ(rows, committedBefore);
    else
        EXPECT_GE(rows, committedBefore);
    // Asked in SQL because these rows have no start date and the summaries would leave them out.
    EXPECT_EQ(controller.read([](StoreConnection& conn) {
        auto s = conn.prepare("SELECT count(*) FROM Activity WHERE title = 'partial'");
        s.step();
        return *s.integer(0);
    }),
              0);
    for (int k = 0; k < rows; ++k) {
        // With 57 rows, k = 0 is number 56 and k = 56 is number 0, so a gap in the numbering fails
        // too.
        const int i = rows - 1 - k;
        const auto expected = numbered(i);
        const auto& s = summaries[static_cast<std::size_t>(k)];
        ASSERT_EQ(s.title, expected.title);
        EXPECT_EQ(s.startDate, expected.startDate);
        EXPECT_EQ(s.distance, expected.stats.distance);
        EXPECT_EQ(repository.fetchTrackData(s.id), expected.trackData);
    }
    // And the store takes new writes.
    repository.createActivity(numbered(rows));
    EXPECT_EQ(repository.fetchSummaries().size(), static_cast<std::size_t>(rows) + 1);
}

INSTANTIATE_TEST_SUITE_P(Store, CrashSafetyTest, ::testing::Values(Mode::oneLargeTransaction, Mode::manySmallCommits));
