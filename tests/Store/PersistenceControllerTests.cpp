/*
 * Opens real SQLite files through PersistenceController and checks the store afterwards, in places
 * with a raw connection that bypasses the controller. The migration tests share one path: open a
 * store at the current version, close it, strip with raw SQL what later versions add, lower
 * user_version, then open it again and look at the result. The strip has to come between two
 * openings, since opening is what migrates. The other tests cover refused files, the rollback of a
 * failed write, concurrent writers and stores kept in memory.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Store/StoreSchema.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "tests/Store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

// Reads the number straight from the file, since opening a controller to ask would migrate the
// store first. The statement is finalized before the close because sqlite3_close refuses a
// connection that still has one. The check is EXPECT and not ASSERT, as a fatal assertion needs a
// function returning void.
int rawUserVersion(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    const int v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return v;
}

// Runs several statements in one call, and creates the file when there is none, as the
// newer-version test needs. A failed ASSERT leaves this helper, not the test that called it.
void rawExec(const std::filesystem::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

} // namespace

TEST(PersistenceController, CreatesTheStoreAtTheCurrentVersionInWalMode)
{
    test::TempDir dir;
    const auto file = dir / "nested" / "Corvel.sqlite";
    {
        PersistenceController controller(file);
        EXPECT_EQ(controller.file(), file);
        auto mode = controller.read([](StoreConnection& c) {
            auto st = c.prepare("PRAGMA journal_mode");
            st.step();
            return *st.text(0);
        });
        EXPECT_EQ(mode, "wal");
        // A committed import must survive a power loss: the log is flushed at
        // every commit (2 = FULL), on writing and reading connections alike.
        const auto level = [](StoreConnection& c) -> std::int64_t {
            auto st = c.prepare("PRAGMA synchronous");
            st.step();
            return st.integer(0).value_or(-1);
        };
        // The journal mode is stored in the file, but synchronous is a setting of each connection,
        // so it is asked through both read and write.
        EXPECT_EQ(controller.read(level), 2);
        EXPECT_EQ(controller.write(level), 2);
        auto tables = controller.read([](StoreConnection& c) {
            std::vector<std::string> names;
            auto st = c.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
            while (st.step())
                names.push_back(*st.text(0));
            return names;
        });
        // The list is complete and in alphabetical order, so a table added to the schema has to be
        // added here too.
        EXPECT_EQ(tables, (std::vector<std::string>{"Activity", "LibraryIdentity", "PendingReread", "Raid", "SmartFilter", "Stage",
                                                    "StoredFile", "StravaAccount", "TrashedActivity", "TrashedStage",
                                                    "UserPreference"}));
    }
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    // Opening again migrates nothing and keeps the rows.
    rawExec(file, "INSERT INTO Raid(id, name) VALUES ('A', 'kept')");
    // The row went in while no controller was open, so finding it again shows that the second
    // opening did not recreate the tables.
    PersistenceController again(file);
    auto count = again.read([](StoreConnection& c) {
        auto st = c.prepare("SELECT count(*) FROM Raid");
        st.step();
        return *st.integer(0);
    });
    EXPECT_EQ(count, 1);
}

TEST(PersistenceController, AVersionOneStoreGainsTheStageEndsAndKeepsItsRows)
{
    // A store written before stages kept their end index: the column is
    // added, the rows stay and read as having no end.
    test::TempDir dir;
    const auto file = dir / "v1.sqlite";
    { PersistenceController controller(file); }
    // Both the drops and the lower number are needed: with the columns left in place, adding them
    // again would fail, and without the lower number no step would run. PendingReread stays, so
    // the step that brings it has to accept a table already there.
    rawExec(file, "DROP TABLE LibraryIdentity; DROP TABLE StoredFile; ALTER TABLE Activity DROP COLUMN sourceFileSHA256;"
                  "ALTER TABLE Stage DROP COLUMN endIndex; ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals; DROP TABLE TrashedActivity; DROP TABLE TrashedStage; PRAGMA user_version = 1;"
                  "INSERT INTO Raid(id, name) VALUES ('A', 'kept')");
    PersistenceController controller(file);
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    const auto columns = controller.read([](StoreConnection& c) {
        std::vector<std::string> names;
        auto st = c.prepare("SELECT name FROM pragma_table_info('Stage')");
        while (st.step())
            names.push_back(*st.text(0));
        return names;
    });
    EXPECT_NE(std::find(columns.begin(), columns.end(), "endIndex"), columns.end());
    const auto raids = controller.read([](StoreConnection& c) {
        auto st = c.prepare("SELECT count(*) FROM Raid");
        st.step();
        return *st.integer(0);
    });
    EXPECT_EQ(raids, 1);
}

// A store of the version before several machines could share the synced
// folder: it names itself, and takes the files its activities name as the
// ones it made, so that its own moves and deletions go on as before.
TEST(PersistenceController, AVersionTwoStoreNamesItselfAndClaimsTheFilesItsActivitiesName)
{
    test::TempDir dir;
    const auto file = dir / "v2.sqlite";
    { PersistenceController controller(file); }
    rawExec(file, "DROP TABLE LibraryIdentity; DROP TABLE StoredFile; ALTER TABLE Activity DROP COLUMN sourceFileSHA256;"
                  "ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals; DROP TABLE TrashedActivity; DROP TABLE TrashedStage; PRAGMA user_version = 2;"
                  "INSERT INTO Activity(id, sourceFileName) VALUES ('A', '2024/05/a.gpx'), ('B', '2024/05/a.gpx'),"
                  "('C', ''), ('D', NULL)");
    PersistenceController controller(file);
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    // A NULL comes back as (null) rather than being skipped, so the number of values is the number
    // of rows. The queries below cast numbers to text because this lambda reads text.
    const auto read = [&](const char* sql) {
        return controller.read([&](StoreConnection& c) {
            std::vector<std::string> values;
            auto st = c.prepare(sql);
            while (st.step())
                values.push_back(st.text(0).value_or("(null)"));
            return values;
        });
    };
    // A and B name the same file and give one row; the empty name of C and the NULL of D give
    // none.
    EXPECT_EQ(read("SELECT path FROM StoredFile"), (std::vector<std::string>{"2024/05/a.gpx"}));
    const auto identity = read("SELECT id FROM LibraryIdentity");
    ASSERT_EQ(identity.size(), 1u);
    EXPECT_EQ(identity[0].size(), 32u);
    // count on a column skips NULL, so 0 means that the migration leaves the digests empty instead
    // of making some up.
    EXPECT_EQ(read("SELECT CAST(count(sourceFileSHA256) AS TEXT) FROM Activity"), (std::vector<std::string>{"0"}));
    // Taken over, not made: another machine may name the same file.
    EXPECT_EQ(read("SELECT CAST(inherited AS TEXT) FROM StoredFile"), (std::vector<std::string>{"1"}));
}

// A store that already kept owners: the files its activities named before
// digests were kept are inherited, those it made since stay its own.
TEST(PersistenceController, AVersionThreeStoreInheritsOnlyTheFilesNamedBeforeDigests)
{
    test::TempDir dir;
    const auto file = dir / "v3.sqlite";
    { PersistenceController controller(file); }
    // One owned file for each case: avant.gpx belongs to an activity without a digest, depuis.gpx
    // to one with a digest, and en-cours.gpx is named by no activity. The first alone is to be
    // marked inherited.
    rawExec(file, "ALTER TABLE StoredFile DROP COLUMN inherited; ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals; DROP TABLE TrashedActivity; DROP TABLE TrashedStage; PRAGMA user_version = 3;"
                  "INSERT INTO Activity(id, sourceFileName, sourceFileSHA256) VALUES ('A', 'avant.gpx', NULL),"
                  "('B', 'depuis.gpx', 'ab12'); INSERT INTO StoredFile(path) VALUES ('avant.gpx'), ('depuis.gpx'),"
                  "('en-cours.gpx')");
    PersistenceController controller(file);
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    const auto rows = controller.read([](StoreConnection& c) {
        std::vector<std::string> values;
        // Joining with || gives NULL as soon as one side is NULL, so an inherited left unset could
        // not pass as 0. The ORDER BY is needed, as SQLite promises no order without it.
        auto st = c.prepare("SELECT path || ':' || inherited FROM StoredFile ORDER BY path");
        while (st.step())
            values.push_back(*st.text(0));
        return values;
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"avant.gpx:1", "depuis.gpx:0", "en-cours.gpx:0"}));
}

// A store of the version before deletions could be undone and figures were
// a stamped cache: it gains the trash and the stamp, trashing and restoring
// moves the new column with the others, and its unstamped figures are
// computed again from its track.
TEST(PersistenceController, AVersionFourStoreGainsTheTrashAndTheFigureStampAndComputesItsFiguresAgain)
{
    test::TempDir dir;
    const auto file = dir / "v4.sqlite";
    const ActivityCreationPayload payload = test::makePayload();
    {
        PersistenceController controller(file);
        // The activity goes in through the repository rather than raw SQL, so that it has a track
        // from which its figures can be computed below.
        SqliteActivityRepository(controller).createActivity(payload);
    }
    rawExec(file, "DROP TABLE TrashedActivity; DROP TABLE TrashedStage; ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals;"
                  "PRAGMA user_version = 4;");
    PersistenceController controller(file);
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    const auto columns = [&](const char* table) {
        return controller.read([&](StoreConnection& c) {
            std::vector<std::string> names;
            // Sorted by cid, the columns come in table order, which lets whole tables be compared
            // below. The name is spliced into the SQL, so the argument has to be a plain table
            // name.
            auto st = c.prepare(std::string("SELECT name FROM pragma_table_info('") + table + "') ORDER BY cid");
            while (st.step())
                names.push_back(*st.text(0));
            return names;
        });
    };
    const auto activityColumns = columns("Activity");
    EXPECT_NE(std::find(activityColumns.begin(), activityColumns.end(), "figureStamp"), activityColumns.end());
    // Equal lists mean the same columns in the same order. A column added to Activity or Stage
    // without its counterpart in the trash fails here.
    EXPECT_EQ(columns("TrashedActivity"), activityColumns);
    EXPECT_EQ(columns("TrashedStage"), columns("Stage"));

    SqliteActivityRepository repository(controller);
    const PauseRule rule;
    const auto stale = repository.fetchStaleFigures(rule);
    ASSERT_EQ(stale.size(), 1u) << "an unstamped row is computed again";
    EXPECT_EQ(stale[0].id, payload.id);
    // The refresh returns how many rows it computed and stamps them for this rule: the query that
    // found one row before finds none after it.
    EXPECT_EQ(refreshStaleFigures(repository, rule, {}, {}), 1);
    EXPECT_TRUE(repository.fetchStaleFigures(rule).empty());
    // The hand-made figures of the payload gave way to those of its three points.
    const auto summary = repository.fetchSummary(payload.id);
    ASSERT_TRUE(summary);
    EXPECT_LT(summary->distance, 1000.0);
    EXPECT_DOUBLE_EQ(summary->duration, 2.0);

    // Both calls return the ids they moved. The round trip comes after the refresh, so there is a
    // stamp to lose on the way.
    EXPECT_EQ(repository.trashActivities({payload.id}), (std::vector<Uuid>{payload.id}));
    EXPECT_EQ(repository.restoreActivities({payload.id}), (std::vector<Uuid>{payload.id}));
    EXPECT_TRUE(repository.fetchStaleFigures(rule).empty()) << "the stamp came back with the row";
}

// A migration of several steps that fails at a later one leaves the file as
// it was, earlier steps included, as the window then says; once the cause
// is gone, the next start migrates it whole.
TEST(PersistenceController, AMigrationThatFailsHalfwayLeavesTheStoreAsItWas)
{
    test::TempDir dir;
    const auto file = dir / "v5.sqlite";
    const ActivityCreationPayload payload = test::makePayload();
    {
        PersistenceController controller(file);
        SqliteActivityRepository(controller).createActivity(payload);
    }
    // A version-5 store whose Activity table already has the column the
    // step to version 7 adds: the step to 6 succeeds, the next one fails.
    rawExec(file, "ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE TrashedActivity DROP COLUMN figureStamp;"
                  "PRAGMA user_version = 5;");
    const auto hasColumn = [&](const char* table, const char* column) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = '" + column + "'";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        const bool found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return found;
    };
    try {
        // The step from 5 to 6 adds figureStamp, then the step from 6 to 7 adds deviceTotals,
        // which is there already, and SQLite rejects a duplicate column.
        PersistenceController controller(file);
        FAIL() << "migrated over a column already there";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreErrorKind::migrationFailed);
    }
    // user_version lives in the database header and is rolled back with the rest of a transaction,
    // so number and columns go back together. One transaction per step would leave 6 here.
    EXPECT_EQ(rawUserVersion(file), 5);
    EXPECT_FALSE(hasColumn("Activity", "figureStamp")) << "the first step was not kept either";

    // Removes the cause from both tables. The next opening begins again at 5, and the activity
    // saved at the top has to come through.
    rawExec(file, "ALTER TABLE Activity DROP COLUMN deviceTotals; ALTER TABLE TrashedActivity DROP COLUMN deviceTotals;");
    PersistenceController controller(file);
    EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
    EXPECT_TRUE(hasColumn("Activity", "figureStamp"));
    EXPECT_TRUE(SqliteActivityRepository(controller).fetchSummary(payload.id).has_value());
}

// A store of the version before its activities' files were read again at an
// upgrade: every activity with a file is marked to be read again, once; one
// without a file is not, and a store made at this version marks nothing.
TEST(PersistenceController, AVersionSevenStoreMarksEveryActivityWithAFileToBeReadAgain)
{
    test::TempDir dir;
    const auto file = dir / "v7.sqlite";
    ActivityCreationPayload withFile = test::makePayload();
    ActivityCreationPayload withoutFile = test::makePayload();
    withoutFile.id = Uuid::random();
    withoutFile.sourceFileName.clear();
    {
        PersistenceController controller(file);
        SqliteActivityRepository repository(controller);
        repository.createActivity(withFile);
        repository.createActivity(withoutFile);
        EXPECT_TRUE(repository.fetchPendingRereads().empty()) << "made at this version: nothing to read again";
    }
    // The table and the number go together: the step from 7 has to create PendingReread again and
    // fill it from the activities' file names.
    rawExec(file, "DROP TABLE PendingReread; PRAGMA user_version = 7;");
    {
        PersistenceController controller(file);
        EXPECT_EQ(rawUserVersion(file), StoreSchema::currentVersion());
        SqliteActivityRepository repository(controller);
        const auto pending = repository.fetchPendingRereads();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].id, withFile.id);
        EXPECT_EQ(pending[0].relativePath, withFile.sourceFileName);
        // Clears the mark, then the controller closes. The third opening finds the store at the
        // current version, so the migration does not run and cannot mark the activity again.
        repository.clearPendingReread(withFile.id);
    }
    PersistenceController controller(file);
    EXPECT_TRUE(SqliteActivityRepository(controller).fetchPendingRereads().empty()) << "crossed off for good";
}

TEST(PersistenceController, RefusesAStoreOfANewerVersion)
{
    test::TempDir dir;
    const auto file = dir / "newer.sqlite";
    // Creates a file that holds nothing but the number 99, which has to stay above the current
    // version for this test to work.
    rawExec(file, "PRAGMA user_version = 99");
    try {
        PersistenceController controller(file);
        FAIL() << "opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreErrorKind::migrationFailed);
        EXPECT_NE(std::string(error.what()).find("99"), std::string::npos);
        // The kind is the same as for a migration that failed, so the type is what tells a newer
        // store apart and carries its number. The catch is by reference; by value, the exception
        // would be sliced and the cast would fail.
        const auto* newer = dynamic_cast<const NewerStoreError*>(&error);
        ASSERT_NE(newer, nullptr);
        EXPECT_EQ(newer->storedVersion(), 99);
    }
}

TEST(PersistenceController, RefusesAFileThatIsNoDatabase)
{
    test::TempDir dir;
    const auto file = dir / "garbage.sqlite";
    // An empty file would be accepted as a new database, so this one is filled with bytes that do
    // not begin with SQLite's header. The temporary stream closes at the end of the statement, so
    // the bytes are written before the store opens.
    std::ofstream(file) << std::string(4096, 'x');
    EXPECT_THROW(PersistenceController controller(file), StoreError);
}

TEST(PersistenceController, OpenOrExitNamesTheFileOnStandardError)
{
    test::TempDir dir;
    const auto file = dir / "garbage.sqlite";
    std::ofstream(file) << std::string(4096, 'x');
    // The call ends the process, so googletest runs it in a child and matches the pattern against
    // what that child wrote to standard error. The .* stands for the folder, which the test does
    // not fix.
    EXPECT_EXIT(PersistenceController::openOrExit(file), ::testing::ExitedWithCode(EXIT_FAILURE),
                "PersistenceController: failed to load store: .*garbage\\.sqlite");
}

TEST(PersistenceController, AFailingWriteRollsBackWholeAndReportsTheStatement)
{
    test::TempDir dir;
    PersistenceController controller(dir / "s.sqlite");
    try {
        controller.write([](StoreConnection& c) {
            // This insert succeeds; the next one binds bytes to the name, a TEXT column that
            // refuses them. The exception has to pass through write, which undoes the first insert
            // on the way, so the count below is 0 and not 1.
            c.prepare("INSERT INTO Raid(id, name) VALUES (?1, ?2)").bind(1, "R1").bind(2, "first").run();
            c.prepare("INSERT INTO Raid(id, name) VALUES (?1, ?2)").bind(1, "R2").bind(2, std::vector<std::uint8_t>{1, 2}).run();
        });
        FAIL() << "written";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreErrorKind::statementFailed);
        EXPECT_EQ(error.sql(), "INSERT INTO Raid(id, name) VALUES (?1, ?2)");
        EXPECT_NE(error.sqliteMessage().find("cannot store BLOB value in TEXT column"), std::string::npos)
            << error.sqliteMessage();
    }
    auto count = controller.read([](StoreConnection& c) {
        auto st = c.prepare("SELECT count(*) FROM Raid");
        st.step();
        return *st.integer(0);
    });
    EXPECT_EQ(count, 0);
}

TEST(PersistenceController, ConcurrentWritersFromManyThreadsAllLand)
{
    test::TempDir dir;
    PersistenceController controller(dir / "s.sqlite");
    std::vector<std::thread> threads;
    // Thread t writes the ids t × 100 to t × 100 + 24, so 700 to 724 for the last. No two threads
    // share an id, and 8 × 25 = 200 rows are expected. A write that threw would leave its thread
    // function and end the process, so a lock conflict cannot go unnoticed.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                controller.write([&](StoreConnection& c) {
                    c.prepare("INSERT INTO Raid(id, name) VALUES (?1, ?2)")
                        .bind(1, std::to_string(t * 100 + i))
                        .bind(2, "r")
                        .run();
                });
        });
    for (auto& thread : threads)
        thread.join();
    auto count = controller.read([](StoreConnection& c) {
        auto st = c.prepare("SELECT count(*) FROM Raid");
        st.step();
        return *st.integer(0);
    });
    EXPECT_EQ(count, 200);
}

TEST(PersistenceController, AnInMemoryStoreStartsEmptyAndKeepsNothing)
{
    auto countRaids = [](PersistenceController& controller) {
        return controller.read([](StoreConnection& c) {
            auto st = c.prepare("SELECT count(*) FROM Raid");
            st.step();
            return *st.integer(0);
        });
    };
    {
        auto memory = PersistenceController::makeInMemory();
        EXPECT_TRUE(memory->file().empty());
        memory->write([](StoreConnection& c) { c.execute("INSERT INTO Raid(id, name) VALUES ('A', 'a')"); });
        // The read has to reach the same memory as the write before it, though in SQLite two plain
        // in-memory connections have separate databases.
        EXPECT_EQ(countRaids(*memory), 1);
    }
    auto fresh = PersistenceController::makeInMemory();
    EXPECT_EQ(countRaids(*fresh), 0);
}
