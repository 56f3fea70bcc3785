/*
 * Checks how a container resolves its Documents folder, from a fixed root or from a query callback
 * that may have no answer yet. Each test builds its container over a fresh temporary directory or
 * a counting lambda, then compares paths, error kinds and what stands on disk. Resolving a path
 * may create Documents, while waiting only polls, so the tests look at the file system after each
 * call. The last test adds a presence record, which decides whether a missing or empty folder may
 * be made or counts as away.
 */
#include <atomic>
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "CorvelCore/Store/DriveContainer.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Drive does not exist beforehand, so both levels must be made by the call to documentsURL. With a
// fixed root, even zero attempts succeed, whereas a container whose query finds nothing throws for
// the same argument.
TEST(DriveContainer, overrideRootGivesItsDocumentsFolderAndCreatesIt)
{
    test::TempDir dir;
    DriveContainer container(dir.path() / "Drive");
    EXPECT_EQ(container.documentsURL(), dir.path() / "Drive" / "Documents");
    EXPECT_TRUE(fs::is_directory(dir.path() / "Drive" / "Documents"));
    EXPECT_NO_THROW(container.waitUntilAvailable(0));
}

TEST(DriveContainer, existingDocumentsFolderIsLeftAsItIs)
{
    test::TempDir dir;
    fs::create_directories(dir.path() / "Documents" / "2024");
    std::ofstream(dir.path() / "Documents" / "2024" / "a.gpx") << "<gpx/>";
    DriveContainer container(dir.path());
    // Called for its side effect only: the folder is already there, and resolving it must not
    // clear or replace what it holds.
    container.documentsURL();
    EXPECT_TRUE(fs::exists(dir.path() / "Documents" / "2024" / "a.gpx"));
}

TEST(DriveContainer, defaultLocationFollowsXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied because the setenv calls below may invalidate the pointer from getenv.
    // The pointer itself is kept only to tell an unset variable from one set to an empty string.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(DriveContainer::defaultLocation(), fs::path("/srv/data/Corvel/Drive"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    // A relative XDG_DATA_HOME is ignored, so the location falls back to .local/share under HOME.
    // That is checked only when HOME is itself absolute.
    const auto fallback = DriveContainer::defaultLocation();
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        EXPECT_EQ(fallback, fs::path(home) / ".local/share/Corvel/Drive");
    }
    // The environment belongs to the whole process, so it is put back for later tests. The checks
    // above use EXPECT, which carries on after a failure, so this point is reached then too.
    if (saved)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(DriveContainer, unavailableContainerFailsAndWaitTimesOutAfterItsAttempts)
{
    std::atomic<int> queries = 0;
    DriveContainer container(std::nullopt, [&]() -> std::optional<fs::path> {
        ++queries;
        return std::nullopt;
    });
    try {
        container.documentsURL();
        FAIL();
    } catch (const DriveError& e) {
        EXPECT_EQ(e.kind(), DriveErrorKind::notAvailable);
    }
    try {
        container.fileURL("2024/a.gpx");
        FAIL();
    } catch (const DriveError& e) {
        EXPECT_EQ(e.kind(), DriveErrorKind::notAvailable);
    }
    // The two calls above may have run the query themselves, so the count restarts here and
    // measures the wait alone.
    queries = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        container.waitUntilAvailable(3);
        FAIL();
    } catch (const DriveError& e) {
        EXPECT_EQ(e.kind(), DriveErrorKind::timeout);
    }
    EXPECT_EQ(queries, 3);
    // Three attempts must last at least 2.9 seconds, so the wait pauses between queries instead of
    // spinning. Only a lower bound is checked, since a loaded machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));

    // Zero and negative counts fail at once, without a single query.
    for (int attempts : {0, -2}) {
        queries = 0;
        EXPECT_THROW(container.waitUntilAvailable(attempts), DriveError);
        EXPECT_EQ(queries, 0);
    }
}

TEST(DriveContainer, waitReturnsOnceTheContainerAppearsAndStopsOnCancellation)
{
    test::TempDir dir;
    std::atomic<int> queries = 0;
    DriveContainer container(std::nullopt, [&]() -> std::optional<fs::path> {
        // The first query raises the count to 1 and finds nothing; the second raises it to 2 and
        // gives the folder. Three of the five attempts therefore stay unused.
        return ++queries >= 2 ? std::optional(dir.path()) : std::nullopt;
    });
    container.waitUntilAvailable(5);
    EXPECT_EQ(queries, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "Documents")); // the wait creates nothing

    DriveContainer never(std::nullopt, [] { return std::optional<fs::path>(); });
    std::stop_source stop;
    // The stop is requested before the wait begins, so the result does not depend on timing. It
    // must surface as CancellationError, not as the timeout that five failed attempts would give.
    stop.request_stop();
    EXPECT_THROW(never.waitUntilAvailable(5, stop.get_token()), CancellationError);
}

TEST(DriveContainer, fileUrlTrimsSlashesAndRefusesPathsOutsideTheFolder)
{
    test::TempDir dir;
    DriveContainer container(dir.path());
    const auto documents = dir.path() / "Documents";
    EXPECT_EQ(container.fileURL("/2024/a.gpx/"), documents / "2024" / "a.gpx");
    EXPECT_EQ(container.fileURL("2024/a.gpx"), documents / "2024" / "a.gpx");
    // A leading dot is part of an ordinary name; only whole "." and ".." components are refused.
    EXPECT_EQ(container.fileURL(".hidden.gpx"), documents / ".hidden.gpx");

    using namespace std::string_view_literals;
    // The sv suffix keeps the length, so the name with an embedded null arrives as seven
    // characters and not as "a". "/" and "//" are refused because nothing is left once slashes are
    // trimmed, and "a/./b.gpx" is refused although it would stay inside the folder.
    const std::string_view refused[] = {""sv, "/"sv, "//"sv, "../x.gpx"sv, "2024/../../x.gpx"sv, "a/./b.gpx"sv,
                                        ".."sv, "a//b.gpx"sv, "a\0b.gpx"sv};
    for (std::string_view bad : refused) {
        try {
            container.fileURL(bad);
            ADD_FAILURE() << bad;
        } catch (const DriveError& e) {
            EXPECT_EQ(e.kind(), DriveErrorKind::invalidPath) << bad;
        }
    }
}

// A folder that held the library's files and is now missing (a share not
// mounted: its bare mount point) or empty (the mount point itself) is away:
// nothing is made in it, every path into it fails, and it is taken again as
// soon as it is back. A folder that never held any is made as before.
TEST(DriveContainer, aFolderThatHeldFilesAndIsGoneIsAwayAndNeverMadeAgain)
{
    struct Case {
        const char* what;
        bool heldFiles;
        bool documentsThere;
        bool away;
    };
    // Only a record of held files makes a folder away; whether Documents is missing or merely
    // empty changes nothing in the outcome.
    const Case cases[] = {
        {"missing, held files", true, false, true},
        {"empty, held files", true, true, true},
        {"missing, never held any", false, false, false},
        {"empty, never held any", false, true, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path mountPoint = dir.path() / "partage";
        fs::create_directories(mountPoint);
        if (c.documentsThere)
            fs::create_directories(mountPoint / "Documents");
        DriveContainer container(mountPoint);
        int asked = 0;
        // The container asks this callback whether the library ever held files. Counting the calls
        // shows later that a folder with files in it is accepted without asking.
        container.setPresenceRecord([&] {
            ++asked;
            return c.heldFiles;
        });
        if (!c.away) {
            EXPECT_EQ(container.awayFolder(), std::nullopt) << c.what;
            EXPECT_EQ(container.fileURL("2024/a.gpx"), mountPoint / "Documents" / "2024" / "a.gpx") << c.what;
            continue;
        }
        EXPECT_EQ(container.awayFolder(), mountPoint / "Documents") << c.what;
        try {
            container.fileURL("2024/a.gpx");
            ADD_FAILURE() << c.what << ": a path into the away folder was given";
        } catch (const DriveError& e) {
            EXPECT_EQ(e.kind(), DriveErrorKind::away) << c.what;
            EXPECT_EQ(e.detail(), (mountPoint / "Documents").string()) << c.what;
        }
        EXPECT_EQ(fs::exists(mountPoint / "Documents"), c.documentsThere) << c.what << ": nothing is made";
        // is_empty throws on a path that does not exist, so it is asked only where the case made
        // the folder.
        if (c.documentsThere)
            EXPECT_TRUE(fs::is_empty(mountPoint / "Documents")) << c.what;

        // The share is back: its files are there again, and the store is no more asked.
        fs::create_directories(mountPoint / "Documents" / "2024");
        std::ofstream(mountPoint / "Documents" / "2024" / "a.gpx") << "<gpx/>";
        // Reset so that only questions asked after the files are back are counted.
        asked = 0;
        EXPECT_EQ(container.awayFolder(), std::nullopt) << c.what;
        EXPECT_EQ(container.fileURL("2024/a.gpx"), mountPoint / "Documents" / "2024" / "a.gpx") << c.what;
        EXPECT_EQ(asked, 0) << c.what;
    }
}

} // namespace
} // namespace corvel
