// The hub over a temporary home: its start-up and its observable state.
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/LibraryJobs.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

TEST(AppServicesTest, StartsOverItsFoldersWithInitialState)
{
    test::TempDir home;
    const auto folders = AppServices::Folders::under(home.path());
    AppServices hub(folders);

    EXPECT_TRUE(std::filesystem::exists(folders.storeFile));
    EXPECT_EQ(hub.persistence().file(), folders.storeFile);
    EXPECT_EQ(hub.storage().fileURL("a/b.gpx"), folders.driveRoot / "Documents" / "a" / "b.gpx");
    EXPECT_EQ(hub.storage().pattern().templateText(), OrganizationPattern::defaultPattern().templateText());
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    // The settings mirror ran its start-up reconciliation into both stores.
    EXPECT_TRUE(hub.defaults().string("organizationPattern").has_value());
    // The synced file follows once the start-up writes settle.
    for (int i = 0; i < 500 && !std::filesystem::exists(folders.keyValueFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(folders.keyValueFile));

    EXPECT_EQ(hub.importedCount(), 0);
    EXPECT_EQ(hub.libraryRevision(), 0);
    EXPECT_TRUE(hub.importError().isNull());
    EXPECT_FALSE(hub.imports().watchedFolderScan().running());
    EXPECT_TRUE(hub.imports().watchedFolderScan().summary().isNull());
    EXPECT_FALSE(hub.plannedReorg().has_value());
    EXPECT_FALSE(hub.strava().tokens().has_value());
    EXPECT_FALSE(hub.strava().isConnecting());
    EXPECT_FALSE(hub.strava().error().has_value());
}

TEST(AppServicesTest, RemovesAtStartWhatAKilledStravaImportLeft)
{
    test::TempDir home;
    const auto folders = AppServices::Folders::under(home.path());
    const auto work = folders.storeFile.parent_path() / "Imports";
    const auto leftover = work / "strava-import-1234";
    std::filesystem::create_directories(leftover / "activities");
    std::ofstream(leftover / "activities" / "1.fit") << "unpacked";
    {
        AppServices hub(folders);
        for (int i = 0; i < 500 && std::filesystem::exists(leftover); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(std::filesystem::exists(leftover));
    }
    EXPECT_TRUE(std::filesystem::is_directory(work));
}

// A run killed while a deletion could still be undone leaves the activity in
// the trash and its file in place; no undo of it survives the run, so the
// next start makes it final: the rows go, and the file stays (for a track
// made here it is the only copy), past the start's sweep of unnamed copies
// and a later start; "Reconstruire depuis les fichiers" brings it back.
TEST(AppServicesTest, ADeletionAKilledRunLeftUndoableIsFinalAtTheNextStartAndKeepsTheFile)
{
    test::TempDir home;
    test::TempDir files;
    const auto folders = AppServices::Folders::under(home.path());
    std::filesystem::path deletedFile, keptFile;
    std::string deletedPath;
    Uuid deleted, kept;
    {
        AppServices hub(folders);
        deleted = test::importFile(hub, test::writeGpx(files / "lac.gpx", 1, "Lac"), ActivityType::hiking, "Lac");
        kept = test::importFile(hub, test::writeGpx(files / "col.gpx", 2, "Col"), ActivityType::hiking, "Col");
        deletedPath = test::summaryOf(hub, deleted)->sourceFileName;
        deletedFile = hub.storage().fileURL(deletedPath);
        keptFile = hub.storage().fileURL(test::summaryOf(hub, kept)->sourceFileName);
        const ItemEdits::Trashed trashed = waitOrThrow(hub.itemEdits().moveToTrash({deleted}));
        ASSERT_EQ(trashed.ids, std::vector<Uuid>{deleted});
        // Killed here: no step of the deletion makes it final.
    }
    ASSERT_TRUE(std::filesystem::exists(deletedFile));
    const auto bytesOf = [](const std::filesystem::path& file) { return readWholeFile<std::string>(file, 1 << 20); };
    const auto before = bytesOf(deletedFile);
    {
        AppServices hub(folders);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 10000));
        QThreadPool::globalInstance()->waitForDone(); // the start's sweep of unnamed copies
        EXPECT_TRUE(hub.repository().restoreActivities({deleted}).empty());
        EXPECT_FALSE(hub.repository().ownsFile(deletedPath)) << "let go: nothing here deletes it any more";
        EXPECT_TRUE(test::summaryOf(hub, kept));
    }
    AppServices hub(folders);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(std::filesystem::exists(deletedFile));
    EXPECT_EQ(bytesOf(deletedFile), before);
    EXPECT_TRUE(std::filesystem::exists(keptFile));
    test::await(hub.libraryJobs().reconstructLibrary());
    const auto all = hub.repository().fetchSummaries();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const ActivitySummary& s) { return s.sourceFileName == deletedPath; }))
        << "the rebuild brings the deleted activity back from its file";
}

// The same with a real kill: a child process imports a track, moves it to
// the trash and is killed there; the next start's finalization and its sweep
// of unnamed copies run together, and the file is still there, unchanged,
// however they interleave.
namespace {

constexpr const char* killedHomeVariable = "CORVEL_KILLED_DELETION_HOME";
constexpr const char* killedPipeVariable = "CORVEL_KILLED_DELETION_PIPE";

/// Starts this test program again, running only the disabled test `name` over
/// `home`, writing to `pipe`; its temporary folders go in `scratch`. Its
/// process id, 0 when it could not start.
pid_t spawnKilledChild(const std::string& name, const std::filesystem::path& home, int pipe,
                       const std::filesystem::path& scratch)
{
    const std::string filter = "--gtest_filter=" + name;
    const std::vector<std::string> added{std::string(killedHomeVariable) + "=" + home.string(),
                                         std::string(killedPipeVariable) + "=" + std::to_string(pipe),
                                         "TMPDIR=" + scratch.string()};
    std::vector<char*> arguments{const_cast<char*>("/proc/self/exe"),
                                 const_cast<char*>("--gtest_also_run_disabled_tests"), const_cast<char*>(filter.c_str()),
                                 nullptr};
    std::vector<char*> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (!std::string_view(*v).starts_with("TMPDIR="))
            variables.push_back(*v);
    for (const std::string& variable : added)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    pid_t child = 0;
    return ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments.data(), variables.data()) == 0 ? child
                                                                                                            : 0;
}

} // namespace

TEST(AppServicesKilledChild, DISABLED_DeletesAndWaitsToBeKilled)
{
    const char* home = std::getenv(killedHomeVariable);
    const char* pipe = std::getenv(killedPipeVariable);
    ASSERT_TRUE(home && pipe);
    const auto folders = AppServices::Folders::under(home);
    AppServices hub(folders);
    const auto source = std::filesystem::path(home) / "lac.gpx";
    const Uuid id = test::importFile(hub, test::writeGpx(source, 1, "Lac"), ActivityType::hiking, "Lac");
    const std::string path = test::summaryOf(hub, id)->sourceFileName;
    const ItemEdits::Trashed trashed = waitOrThrow(hub.itemEdits().moveToTrash({id}));
    ASSERT_EQ(trashed.ids, std::vector<Uuid>{id});
    const std::string line = path + "\n";
    ASSERT_EQ(::write(std::atoi(pipe), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // In the trash, undoable: the parent kills the process here.
    for (;;)
        ::pause();
}

TEST(AppServicesTest, AKillBetweenADeletionAndItsEndThenAStartKeepsTheFile)
{
    constexpr int runs = 6;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        test::TempDir home;
        test::TempDir scratch;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child =
            spawnKilledChild("AppServicesKilledChild.DISABLED_DeletesAndWaitsToBeKilled", home.path(), fds[1], scratch.path());
        ::close(fds[1]);
        ASSERT_NE(child, 0);
        std::string path;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            path += c;
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_FALSE(path.empty()) << "the child ended before its deletion";
        const auto folders = AppServices::Folders::under(home.path());
        const auto file = folders.driveRoot / "Documents" / path;
        ASSERT_TRUE(std::filesystem::exists(file));
        const auto before = readWholeFile<std::string>(file, 1 << 20);

        AppServices hub(folders);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 20000));
        QThreadPool::globalInstance()->waitForDone(); // the start's sweep of unnamed copies
        ASSERT_TRUE(std::filesystem::exists(file)) << "the start removed the deleted activity's file";
        EXPECT_EQ(readWholeFile<std::string>(file, 1 << 20), before);
        EXPECT_FALSE(hub.repository().ownsFile(path)) << "let go: nothing here deletes it any more";
    }
}

TEST(AppServicesTest, SharedHubIsMadeOnceUnderTheHomeFolder)
{
    // Kept for the rest of the process, like the application's own hub.
    static test::TempDir home;
    ::setenv("CORVEL_HOME", home.path().c_str(), 1);
    AppServices* first = &AppServices::shared();
    AppServices* second = &AppServices::shared();
    ::unsetenv("CORVEL_HOME");
    EXPECT_EQ(first, second);
    // The hub takes the store's shared controller.
    EXPECT_EQ(&first->persistence(), &PersistenceController::shared());
    // Store, settings and synced folder all live under the one home.
    EXPECT_EQ(first->persistence().file(), home.path() / "data" / "Corvel.sqlite");
    EXPECT_EQ(first->defaults().file(), home.path() / "config" / "Settings.json");
}

TEST(AppServicesTest, EqualWritesDoNotNotify)
{
    test::TempDir home;
    AppServices hub(AppServices::Folders::under(home.path()));
    QSignalSpy error(&hub, &AppServices::importErrorChanged);
    QSignalSpy summary(&hub, &AppServices::lastMaintenanceSummaryChanged);
    QSignalSpy revision(&hub, &AppServices::libraryRevisionChanged);

    hub.setImportError(QString());
    EXPECT_EQ(error.count(), 0);
    hub.setImportError(QStringLiteral("Échec"));
    hub.setImportError(QStringLiteral("Échec"));
    EXPECT_EQ(error.count(), 1);
    // An empty text is a value, not the absence of one.
    hub.setImportError(QStringLiteral(""));
    EXPECT_EQ(error.count(), 2);
    hub.setImportError(QString());
    EXPECT_EQ(error.count(), 3);
    EXPECT_TRUE(hub.importError().isNull());

    hub.setLastMaintenanceSummary(QString());
    EXPECT_EQ(summary.count(), 0);
    hub.setLastMaintenanceSummary(QStringLiteral("3 re-traitée(s)"));
    hub.setLastMaintenanceSummary(QStringLiteral("3 re-traitée(s)"));
    EXPECT_EQ(summary.count(), 1);

    hub.setLibraryRevision(1);
    hub.setLibraryRevision(1);
    EXPECT_EQ(revision.count(), 1);
}

TEST(AppServicesTest, PlannedReorganizationNotifiesOnEveryWrite)
{
    test::TempDir home;
    AppServices hub(AppServices::Folders::under(home.path()));
    QSignalSpy planned(&hub, &AppServices::plannedReorgChanged);
    hub.setPlannedReorg(std::nullopt);
    hub.setPlannedReorg(std::nullopt);
    EXPECT_EQ(planned.count(), 2);
}

TEST(AppServicesTest, PropertiesAreObservableThroughTheMetaObject)
{
    test::TempDir home;
    AppServices hub(AppServices::Folders::under(home.path()));
    QSignalSpy summary(&hub, &AppServices::lastMaintenanceSummaryChanged);
    EXPECT_TRUE(hub.setProperty("lastMaintenanceSummary", QStringLiteral("Analyse 1/2…")));
    EXPECT_EQ(hub.property("lastMaintenanceSummary").toString(), QStringLiteral("Analyse 1/2…"));
    EXPECT_EQ(summary.count(), 1);
    const QMetaObject* meta = hub.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_TRUE(meta->property(i).hasNotifySignal()) << meta->property(i).name();
}

} // namespace
} // namespace corvel
