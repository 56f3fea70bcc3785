// The one writer of a column of one item over a real store: its writes land in
// the order asked, a newer value replaces one still waiting, a failure is told.
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/Services/ColumnWriter.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

using Outcome = std::pair<std::string, bool>; ///< the value, replaced

// Queues writes to one column and watches what becomes of them. request() pairs a write, which
// stores the text and logs it in `ran`, with a completion that logs into `outcomes` whether the
// value was replaced. A held write blocks on `released`, so a test can queue more values behind it
// before anything finishes. The tests then wait with QTest::qWaitFor, which keeps Qt events
// running, and compare both logs with the stored notes.
class ColumnWriterTest : public test::LibraryTest {
protected:
    /// A write of `text` into the notes, which waits for `release` first when `held`.
    ColumnWriter::Request request(const Uuid& id, std::string text, bool held = false)
    {
        return {[this, id, text, held](SqliteActivityRepository& repository) {
                    if (held)
                        released.wait();
                    repository.updateNotes(id, text);
                    // Taken after the wait and the store update, so a held write doesn't block
                    // while owning the lock.
                    std::lock_guard guard(lock);
                    ran.push_back(text);
                },
                [this, text](std::exception_ptr failure, bool replaced) {
                    EXPECT_FALSE(failure) << text;
                    outcomes.emplace_back(text, replaced);
                }};
    }

    std::promise<void> release;
    // Initialised from `release`, which must therefore stay declared above it. Once the promise is
    // set, later waits return at once.
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<std::string> ran;
    std::vector<Outcome> outcomes;
};

TEST_F(ColumnWriterTest, WritesLandInTheOrderAskedAndANewerValueReplacesTheWaitingOne)
{
    const Uuid id = add({.title = "Sortie"});
    auto writer = ColumnWriter::forItem(hub.repository(), "notes", id);
    EXPECT_EQ(writer, ColumnWriter::forItem(hub.repository(), "notes", id)) << "one writer per column and item";
    EXPECT_NE(writer, ColumnWriter::forItem(hub.repository(), "segmentsData", id));
    EXPECT_NE(writer, ColumnWriter::forItem(hub.repository(), "notes", add({.title = "Autre"})));

    // write() has to return while this one is still blocked, so the write can't run on the calling
    // thread: the test would never reach set_value().
    writer->write(request(id, "premier", true));
    writer->write(request(id, "deuxième"));
    writer->write(request(id, "troisième"));
    EXPECT_FALSE(writer->isIdle());
    // The second gave way to the third while the first still ran.
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{"deuxième", true}}));
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->isIdle(); }, 10000));

    EXPECT_EQ(ran, (std::vector<std::string>{"premier", "troisième"}));
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{"deuxième", true}, {"premier", false}, {"troisième", false}}));
    // Three asked, two run: "deuxième" was dropped before it touched the store.
    EXPECT_EQ(writer->writesRun(), 2);
    EXPECT_EQ(writer->writesAsked(), 3u);
    EXPECT_EQ(hub.repository().fetchSummary(id)->notes, "troisième");
}

TEST_F(ColumnWriterTest, AFailedWriteIsToldAndTheNextOneStillRuns)
{
    const Uuid id = add({.title = "Sortie"});
    auto writer = ColumnWriter::forItem(hub.repository(), "notes", id);
    bool failed = false;
    // Built by hand because the completion made by request() expects no failure. The exception
    // thrown by the write reaches the completion as an exception_ptr.
    writer->write({[](SqliteActivityRepository&) { throw std::runtime_error("refusé"); },
                   [&failed](std::exception_ptr failure, bool) { failed = failure != nullptr; }});
    writer->write(request(id, "après"));
    bool idleSignalled = false;
    // Connected before events are processed by the wait below, so the signal for this batch is
    // caught.
    QObject::connect(writer.get(), &ColumnWriter::idle, [&] { idleSignalled = true; });
    auto idle = writer->whenIdle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.isFinished(); }, 10000));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(idleSignalled);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{"après", false}}));
    EXPECT_EQ(hub.repository().fetchSummary(id)->notes, "après");
}

} // namespace
} // namespace corvel
