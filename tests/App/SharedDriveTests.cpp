// The synced folder as real desktops treat it: two homes sharing it, an
// import killed midway, a disk that fills. Real hubs, stores, files and a
// real child process.
#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Services/TrackEdits.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace shareddrive {

namespace fs = std::filesystem;

/// One home's folders, with the synced folder shared by every home.
AppServices::Folders homeOver(const fs::path& home, const fs::path& drive)
{
    AppServices::Folders folders = AppServices::Folders::under(home);
    folders.driveRoot = drive;
    folders.keyValueFile = drive / "KeyValueStore.json";
    return folders;
}

/// A long timed track (one point a second from 07:00 UTC on the day of May 2024), for copies that take a while.
fs::path writeLongGpx(const fs::path& file, int day, int points)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"Tests\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                       "<trk><name>Grande sortie</name><trkseg>";
    for (int i = 0; i < points; ++i)
        body += fmt::format("<trkpt lat=\"{:.6f}\" lon=\"6.000000\"><ele>{}</ele>"
                            "<time>2024-05-{:02d}T{:02d}:{:02d}:{:02d}Z</time></trkpt>\n",
                            45.0 + 0.00002 * i, 1000 + i % 50, day, 7 + i / 3600, i / 60 % 60, i % 60);
    body += "</trkseg></trk></gpx>\n";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

std::string digestOf(const fs::path& file)
{
    const auto digest = Digest::sha256OfFile(file);
    return digest ? Digest::toHex(*digest) : "(illisible)";
}

Uuid importInto(AppServices& hub, const fs::path& file)
{
    return hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, "Sortie");
}

/// Each activity of the hub with the digest of the file it names ("(absent)" when there is none).
std::map<std::string, std::string> filesOf(AppServices& hub)
{
    std::map<std::string, std::string> out;
    for (const ActivitySummary& s : hub.repository().fetchSummaries()) {
        const fs::path file = hub.storage().fileURL(s.sourceFileName);
        out[s.id.toString()] = fs::exists(file) ? digestOf(file) : "(absent)";
    }
    return out;
}

// Two homes on one synced folder import the same files; the first then
// retitles and reorganises its library and deletes it whole. Every activity
// of the second still finds its file, whose bytes are those it imported; an
// activity that named the first home's file (as older versions made it) finds
// the file where the reorganisation moved it, by its digest.
TEST(SharedDrive, WhatOneHomeDoesNeverTakesAFileFromTheOther)
{
    test::TempDir root;
    const fs::path drive = root / "Drive";
    AppServices first(homeOver(root / "premier", drive));
    AppServices second(homeOver(root / "second", drive));
    std::map<std::string, std::string> sources;
    std::vector<Uuid> firstIds, secondIds;
    for (int day = 1; day <= 4; ++day) {
        const fs::path file = test::writeGpx(root / "sources" / fmt::format("sortie-{}.gpx", day), day, "Sortie", 5 + day);
        firstIds.push_back(importInto(first, file));
        secondIds.push_back(importInto(second, file));
        sources[secondIds.back().toString()] = digestOf(file);
    }
    const std::map<std::string, std::string> secondBefore = filesOf(second);
    EXPECT_EQ(secondBefore, sources);
    std::set<std::string> paths;
    for (AppServices* hub : {&first, &second})
        for (const ActivitySummary& s : hub->repository().fetchSummaries())
            paths.insert(s.sourceFileName);
    EXPECT_EQ(paths.size(), 8u) << "each home has its own copies";

    // The second home's last activity names the first home's file, its own copy gone.
    const Uuid shared = secondIds[3];
    const std::string ownCopy = second.repository().fetchSummary(shared)->sourceFileName;
    fs::remove(second.storage().fileURL(ownCopy));
    second.repository().updateSourceFileName(shared, first.repository().fetchSummary(firstIds[3])->sourceFileName);

    for (const Uuid& id : firstIds)
        first.repository().updateTitle(id, "Lac Blanc");
    std::optional<int> planned;
    test::await([&]() -> QCoro::Task<> { planned = co_await first.libraryJobs().planReorganization(); }());
    EXPECT_EQ(planned, 4);
    test::await(first.libraryJobs().applyReorganization());
    EXPECT_EQ(first.lastMaintenanceSummary(), QStringLiteral("4 fichier(s) réorganisé(s)."));

    std::map<std::string, std::string> secondNow = filesOf(second);
    EXPECT_EQ(secondNow[shared.toString()], "(absent)");
    bool repaired = false;
    test::await([&]() -> QCoro::Task<> { repaired = co_await second.trackEdits().repairSource(shared); }());
    EXPECT_TRUE(repaired) << second.importError().toStdString();
    EXPECT_EQ(filesOf(second), sources);
    EXPECT_EQ(second.repository().fetchSummary(shared)->sourceFileName,
              first.repository().fetchSummary(firstIds[3])->sourceFileName);

    // The second home's own copies live on after the first home empties its library.
    second.repository().updateSourceFileName(shared, ownCopy);
    fs::copy_file(first.storage().fileURL(first.repository().fetchSummary(firstIds[3])->sourceFileName),
                  second.storage().fileURL(ownCopy));
    test::await(first.libraryJobs().deleteAll());
    EXPECT_TRUE(first.repository().fetchSummaries().empty());
    EXPECT_EQ(filesOf(second), sources);
    EXPECT_EQ(first.storage().listFiles().size(), 4u) << "only the first home's files went";
}

// Two homes that shared the synced folder before files had owners, the
// second's activity naming the first's file. Once both start this version,
// the digests of their files are taken in the background, and the first
// home's reorganisation and emptied library leave the second's file where it
// named it, with its bytes.
TEST(SharedDrive, HomesThatSharedTheFolderBeforeOwnersKeepTheFileBothName)
{
    test::TempDir root;
    const fs::path drive = root / "Drive";
    const fs::path file = test::writeGpx(root / "sources" / "sortie.gpx", 2, "Sortie", 6);
    Uuid ofFirst, ofSecond;
    std::string sharedPath;
    {
        AppServices first(homeOver(root / "premier", drive));
        AppServices second(homeOver(root / "second", drive));
        ofFirst = importInto(first, file);
        ofSecond = importInto(second, file);
        sharedPath = first.repository().fetchSummary(ofFirst)->sourceFileName;
        fs::remove(second.storage().fileURL(second.repository().fetchSummary(ofSecond)->sourceFileName));
        second.repository().updateSourceFileName(ofSecond, sharedPath);
        QThreadPool::globalInstance()->waitForDone();
    }
    for (const char* home : {"premier", "second"}) {
        PersistenceController store(homeOver(root / home, drive).storeFile);
        store.write([](StoreConnection& c) {
            c.execute("DROP TABLE LibraryIdentity; DROP TABLE StoredFile; "
                      "ALTER TABLE Activity DROP COLUMN sourceFileSHA256; ALTER TABLE Activity DROP COLUMN figureStamp; PRAGMA user_version = 2");
        });
    }

    AppServices first(homeOver(root / "premier", drive));
    AppServices second(homeOver(root / "second", drive));
    QThreadPool::globalInstance()->waitForDone(); // the starts' digests
    EXPECT_EQ(first.repository().fetchSourceFileDigest(ofFirst), digestOf(file));
    EXPECT_EQ(second.repository().fetchSourceFileDigest(ofSecond), digestOf(file));

    first.repository().updateTitle(ofFirst, "Lac Blanc");
    std::optional<int> planned;
    test::await([&]() -> QCoro::Task<> { planned = co_await first.libraryJobs().planReorganization(); }());
    EXPECT_EQ(planned, 1);
    test::await(first.libraryJobs().applyReorganization());
    EXPECT_NE(first.repository().fetchSummary(ofFirst)->sourceFileName, sharedPath);
    test::await(first.libraryJobs().deleteAll());
    EXPECT_EQ(second.repository().fetchSummary(ofSecond)->sourceFileName, sharedPath);
    EXPECT_EQ(filesOf(second), (std::map<std::string, std::string>{{ofSecond.toString(), digestOf(file)}}));
}

// The child of the kill test: an import into the home it is given, whose copy
// is cut by the file size limit (SIGXFSZ ends the process midway).
TEST(SharedDriveKill, DISABLED_ChildImportsUntilItsCopyIsCut)
{
    const QByteArray home = qgetenv("CORVEL_KILL_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "only run by the kill test";
    const fs::path root = home.toStdString();
    AppServices hub(AppServices::Folders::under(root));
    const ImportProposal proposal = hub.importer().proposeImport(root / "grande-sortie.gpx");
    ::prctl(PR_SET_DUMPABLE, 0); // no core file for the signal
    const rlimit limit{1024 * 1024, 1024 * 1024}; // above the store's files, below the track's
    ::setrlimit(RLIMIT_FSIZE, &limit);
    hub.importer().commitImport(proposal, ActivityType::hiking, "Grande sortie");
}

std::vector<std::string> hiddenTemporaries(const fs::path& documents)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(documents))
        if (entry.path().filename().string().starts_with(".corvel-"))
            found.push_back(fs::relative(entry.path(), documents).string());
    return found;
}

// A process killed while it copies a file into the synced folder leaves its
// hidden temporary file; the next start removes it, and the file then imports
// under its own name.
TEST(SharedDriveKill, AStartAfterAKilledImportLeavesNoHiddenTemporaryFile)
{
    test::TempDir home;
    const fs::path big = writeLongGpx(home / "grande-sortie.gpx", 3, 30000);
    ASSERT_GT(fs::file_size(big), 2u * 1024 * 1024);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVEL_KILL_HOME", QString::fromStdString(home.path().string()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=SharedDriveKill.DISABLED_ChildImportsUntilItsCopyIsCut"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(-1));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    const fs::path documents = home / "data/Drive/Documents";
    ASSERT_EQ(hiddenTemporaries(documents).size(), 1u) << "the kill left its half copy";

    {
        AppServices hub(AppServices::Folders::under(home.path()));
        QThreadPool::globalInstance()->waitForDone(); // the start's tidying
        EXPECT_EQ(hiddenTemporaries(documents), std::vector<std::string>{});
        EXPECT_TRUE(hub.repository().ownedFiles().empty()) << "the record of the copy that never arrived is forgotten";
        const Uuid id = importInto(hub, big);
        EXPECT_EQ(hub.repository().fetchSummary(id)->sourceFileName, "2024/05/2024-05-03_rando_sortie.gpx");
        EXPECT_EQ(digestOf(hub.storage().fileURL("2024/05/2024-05-03_rando_sortie.gpx")), digestOf(big));
    }
}

// A synced folder on a disk that fills during the copy: the user reads that
// the disk is full, where, and that nothing was lost; the library is as it was.
TEST(SharedDrive, AFullDiskDuringAnImportIsSaidAsSuch)
{
    test::TempDir home;
    const fs::path drive = home / "data/Drive";
    test::SmallDisk disk(drive, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs: " << disk.error();
    AppServices hub(AppServices::Folders::under(home.path()));
    const fs::path big = writeLongGpx(home / "sources/grande.gpx", 2, 2000);
    ASSERT_GT(fs::file_size(big), 128u * 1024);
    test::await(hub.imports().prepareImport({big}));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Grande", false));

    const QString expected = QStringLiteral("Échec de la confirmation : Le disque est plein : le fichier n’a pas pu être "
                                            "copié dans %1. Rien n’a été perdu : la bibliothèque et vos fichiers sont "
                                            "intacts ; libérez de la place puis recommencez.")
                                 .arg(QString::fromStdString((drive / "Documents/2024/05").string()));
    EXPECT_EQ(hub.importError(), expected);
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_TRUE(hub.repository().ownedFiles().empty());
    EXPECT_EQ(hiddenTemporaries(drive / "Documents"), std::vector<std::string>{});
}

} // namespace shareddrive
} // namespace corvel
