// The synced folder as real desktops treat it: two homes sharing it, an
// import killed midway, a disk that fills. Real hubs, stores, files and a
// real child process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Services/SyncedFolderWatch.h"
#include "Corvel/Services/TrackEdits.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/UtcCalendar.h"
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
                      "ALTER TABLE Activity DROP COLUMN sourceFileSHA256; ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals; DROP TABLE TrashedActivity; DROP TABLE TrashedStage; PRAGMA user_version = 2");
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

/// Serves the event loop until `done` holds (or a minute has passed, which fails the test).
template <typename Condition>
bool waitUntil(Condition done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

/// A real folder mounted over another for a while, as a network share is.
class BindMount {
public:
    BindMount(const fs::path& share, const fs::path& where) : where_(where)
    {
        fs::create_directories(where_);
        mounted_ = ::mount(share.c_str(), where_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() { unmount(); }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }
    void unmount()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    fs::path where_;
    bool mounted_ = false;
};

std::vector<std::string> entriesBelow(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(fs::relative(entry.path(), folder).string());
    return found;
}

// The synced folder's disk full from the first start, before anything was
// written there (an empty library): each start says the disk is full, never
// that the synced folder is away, and nothing more once there is room.
TEST(SharedDrive, AFullDiskAtStartIsSaidAsSuchNotAsAShareAway)
{
    test::TempDir home;
    const fs::path drive = home / "data/Drive";
    test::SmallDisk disk(drive, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs: " << disk.error();
    const fs::path filler = drive / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }
    const QString full = QString::fromStdString(syncedFolderFullText(drive.string()));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start");
        AppServices hub(AppServices::Folders::under(home.path()));
        ASSERT_TRUE(waitUntil([&] { return hub.importError() == full; })) << hub.importError().toStdString();
        auto* watch = hub.findChild<SyncedFolderWatch*>();
        ASSERT_NE(watch, nullptr);
        EXPECT_EQ(watch->awayText(), full);
        hub.defaults().flush();
        if (start == 1) {
            fs::remove(filler);
            watch->recheck();
            ASSERT_TRUE(waitUntil([&] { return hub.importError().isNull(); })) << hub.importError().toStdString();
            EXPECT_TRUE(fs::is_directory(drive / "Documents"));
        }
    }
}

// The synced folder lives on a share mounted over its folder. With the share
// not mounted at the next start, the user reads that the folder is away;
// nothing is made or written in the bare mount point (the shared settings
// file neither, though a setting changes meanwhile), and an import fails
// saying so, with nothing stored. Once the share is mounted again the notice
// goes by itself, the activities find their files, imports go there, and the
// shared settings take each key's later change: another machine's made while
// this one was off, this one's made while the share was away.
TEST(SharedDrive, AShareNotMountedIsAwayAndTakenAgainWhenItComesBack)
{
    test::TempDir root;
    const fs::path share = root / "partage";
    fs::create_directories(share);
    const auto folders = AppServices::Folders::under(root / "home");
    const fs::path mountPoint = folders.driveRoot;
    Uuid first;
    {
        BindMount mounted(share, mountPoint);
        if (!mounted.mounted())
            GTEST_SKIP() << "no bind mount here";
        AppServices hub(folders);
        first = importInto(hub, test::writeGpx(root / "sources/a.gpx", 1, "Avant", 6));
        hub.defaults().set("defaultMapLayer", SettingValue(std::string("ign_scan25")));
        hub.cloudPreferences().setStravaLastSyncRun(1.7e9);
        ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().string("defaultMapLayer") == "ign_scan25"; }));
        hub.keyValueStore().flush();
        QThreadPool::globalInstance()->waitForDone();
    }
    {
        // Another machine, while this one is off.
        Settings otherMachine(share / "KeyValueStore.json");
        ASSERT_EQ(otherMachine.string("defaultMapLayer"), "ign_scan25");
        otherMachine.set("defaultMapLayer", SettingValue(std::string("opentopomap")));
        otherMachine.set("stravaLastSyncRun", SettingValue(1.8e9));
    }
    ASSERT_TRUE(fs::exists(share / "Documents/2024/05"));
    ASSERT_TRUE(fs::is_empty(mountPoint)) << "the bare mount point";

    AppServices hub(folders);
    const auto* watch = hub.findChild<SyncedFolderWatch*>();
    ASSERT_NE(watch, nullptr);
    const QString away = QString::fromStdString(syncedFolderAwayText((mountPoint / "Documents").string()));
    EXPECT_TRUE(away.startsWith(QStringLiteral("Le dossier synchronisé « ")));
    ASSERT_TRUE(waitUntil([&] { return hub.importError() == away; })) << hub.importError().toStdString();
    EXPECT_EQ(watch->awayText(), away);

    const fs::path later = test::writeGpx(root / "sources/b.gpx", 2, "Pendant", 6);
    test::await(hub.imports().prepareImport({later}));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Pendant", false));
    EXPECT_EQ(hub.importError(), QStringLiteral("Échec de la confirmation : ") + away);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1u) << "nothing stored";
    hub.defaults().set("pauseRadiusMeters", SettingValue(60.0));
    ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().number("pauseRadiusMeters") == 60.0; }));
    hub.keyValueStore().flush();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(entriesBelow(mountPoint), std::vector<std::string>{}) << "nothing written in the bare mount point";
    EXPECT_EQ(hub.repository().ownedFiles().size(), 1u);

    hub.setImportError(away); // the notice, as the window shows it
    BindMount back(share, mountPoint);
    ASSERT_TRUE(back.mounted());
    ASSERT_TRUE(waitUntil([&] { return hub.importError().isNull(); })) << hub.importError().toStdString();
    EXPECT_TRUE(watch->awayText().isNull());
    EXPECT_TRUE(fs::exists(hub.storage().fileURL(hub.repository().fetchSummary(first)->sourceFileName)));
    const Uuid second = importInto(hub, later);
    EXPECT_TRUE(fs::exists(share / "Documents" / hub.repository().fetchSummary(second)->sourceFileName));

    EXPECT_EQ(hub.defaults().string("defaultMapLayer"), "opentopomap") << "the other machine's later change";
    EXPECT_EQ(hub.cloudPreferences().stravaLastSyncRun(), 1.8e9) << "where a synchronisation stands never goes back";
    hub.keyValueStore().flush();
    const Settings shared(share / "KeyValueStore.json");
    EXPECT_EQ(shared.string("defaultMapLayer"), "opentopomap");
    EXPECT_EQ(shared.number("pauseRadiusMeters"), 60.0) << "the change made while the share was away";
    EXPECT_EQ(shared.number("stravaLastSyncRun"), 1.8e9);
    back.unmount();
    EXPECT_EQ(entriesBelow(mountPoint), std::vector<std::string>{});
}

// An empty library holds no file in the synced folder, only its shared
// settings. With the share not mounted at a start the folder is away all the
// same: nothing is written in the bare mount point. Another machine changes
// its map layer and organisation template in the share meanwhile, and this
// one its pause radius: once the share is back, each key keeps its later
// change, on both sides.
TEST(SharedDrive, AnEmptyLibrarysShareAwayKeepsTheLaterChangesOfBothSides)
{
    test::TempDir root;
    const fs::path share = root / "partage";
    fs::create_directories(share);
    const auto folders = AppServices::Folders::under(root / "home");
    const fs::path mountPoint = folders.driveRoot;
    {
        BindMount mounted(share, mountPoint);
        if (!mounted.mounted())
            GTEST_SKIP() << "no bind mount here";
        AppServices hub(folders);
        hub.defaults().set("defaultMapLayer", SettingValue(std::string("ign_scan25")));
        ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().string("defaultMapLayer") == "ign_scan25"; }));
        hub.keyValueStore().flush();
        hub.defaults().flush();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    }
    ASSERT_TRUE(fs::exists(share / "KeyValueStore.json"));
    ASSERT_TRUE(fs::is_empty(mountPoint)) << "the bare mount point";

    AppServices hub(folders);
    const QString away = QString::fromStdString(syncedFolderAwayText((mountPoint / "Documents").string()));
    ASSERT_TRUE(waitUntil([&] { return hub.importError() == away; })) << hub.importError().toStdString();
    const std::string newerPattern = "{year}/{activity}/{year}-{month}-{day}_{title}.{ext}";
    {
        // Another machine, while this one's share is away.
        Settings otherMachine(share / "KeyValueStore.json");
        ASSERT_EQ(otherMachine.string("defaultMapLayer"), "ign_scan25");
        otherMachine.set("defaultMapLayer", SettingValue(std::string("opentopomap")));
        otherMachine.set("organizationPattern", SettingValue(newerPattern));
    }
    hub.defaults().set("pauseRadiusMeters", SettingValue(60.0));
    ASSERT_TRUE(waitUntil([&] { return hub.keyValueStore().number("pauseRadiusMeters") == 60.0; }));
    hub.keyValueStore().flush();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(entriesBelow(mountPoint), std::vector<std::string>{}) << "nothing written in the bare mount point";

    hub.setImportError(away);
    BindMount back(share, mountPoint);
    ASSERT_TRUE(back.mounted());
    ASSERT_TRUE(waitUntil([&] { return hub.importError().isNull(); })) << hub.importError().toStdString();
    EXPECT_EQ(hub.defaults().string("defaultMapLayer"), "opentopomap") << "the other machine's later change";
    EXPECT_EQ(hub.cloudPreferences().organizationPattern().toStdString(), newerPattern)
        << "the other machine's later template";
    hub.keyValueStore().flush();
    const Settings shared(share / "KeyValueStore.json");
    EXPECT_EQ(shared.string("defaultMapLayer"), "opentopomap");
    EXPECT_EQ(shared.string("organizationPattern"), newerPattern);
    EXPECT_EQ(shared.number("pauseRadiusMeters"), 60.0) << "the change made while the share was away";
    back.unmount();
    EXPECT_EQ(entriesBelow(mountPoint), std::vector<std::string>{});
}

// Two homes share one folder, which goes away for both (each mounts it) and
// comes back, the one home's first. Meanwhile each changed settings: this
// home its pause and the slope's opacity, the other, later, the opacity too,
// its map layer and (a version that lets its user choose it) the naming
// pattern. Back on both, each setting holds its later change on both homes
// and in the shared file, whichever home made it.
TEST(SharedDrive, TwoHomesWhoseShareWentAwayKeepTheLaterChangeOfEachSetting)
{
    test::TempDir root;
    const fs::path share = root / "partage";
    fs::create_directories(share);
    const auto mine = AppServices::Folders::under(root / "ici");
    const auto theirs = AppServices::Folders::under(root / "ailleurs");
    {
        BindMount here(share, mine.driveRoot);
        BindMount there(share, theirs.driveRoot);
        if (!here.mounted() || !there.mounted())
            GTEST_SKIP() << "no bind mount here";
        AppServices first(mine);
        AppServices second(theirs);
        first.defaults().set("pauseThresholdMinutes", SettingValue(7.0));
        ASSERT_TRUE(waitUntil([&] { return second.defaults().number("pauseThresholdMinutes") == 7.0; }));
        for (AppServices* hub : {&first, &second}) {
            hub->keyValueStore().flush();
            hub->defaults().flush();
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    ASSERT_TRUE(fs::exists(share / "KeyValueStore.json"));

    AppServices first(mine);
    AppServices second(theirs);
    for (AppServices* hub : {&first, &second}) {
        const QString away = QString::fromStdString(
            syncedFolderAwayText((hub == &first ? mine : theirs).driveRoot.string() + "/Documents"));
        ASSERT_TRUE(waitUntil([&] { return hub->importError() == away; })) << hub->importError().toStdString();
    }
    const std::string pattern = "{year}/{activity}/{year}-{month}-{day}_{title}.{ext}";
    first.defaults().set("pauseThresholdMinutes", SettingValue(11.0));
    first.defaults().set("slopeOverlayOpacity", SettingValue(0.3));
    ASSERT_TRUE(waitUntil([&] { return first.keyValueStore().number("slopeOverlayOpacity") == 0.3; }));
    // Later, on the other home.
    const std::int64_t firstChange = *first.defaults().changedAt("slopeOverlayOpacity");
    ASSERT_TRUE(waitUntil([&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count() > firstChange;
    }));
    second.defaults().set("slopeOverlayOpacity", SettingValue(0.7));
    second.defaults().set("defaultMapLayer", SettingValue(std::string("opentopomap")));
    second.keyValueStore().set("organizationPattern", SettingValue(pattern));
    ASSERT_TRUE(waitUntil([&] { return second.keyValueStore().number("slopeOverlayOpacity") == 0.7; }));
    for (AppServices* hub : {&first, &second})
        hub->keyValueStore().flush();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(entriesBelow(mine.driveRoot), std::vector<std::string>{}) << "nothing in the bare mount point";
    EXPECT_EQ(entriesBelow(theirs.driveRoot), std::vector<std::string>{});

    BindMount here(share, mine.driveRoot);
    ASSERT_TRUE(here.mounted());
    ASSERT_TRUE(waitUntil([&] { return first.importError().isNull(); })) << first.importError().toStdString();
    first.keyValueStore().flush();
    BindMount there(share, theirs.driveRoot);
    ASSERT_TRUE(there.mounted());
    ASSERT_TRUE(waitUntil([&] { return second.importError().isNull(); })) << second.importError().toStdString();
    second.keyValueStore().flush();

    for (AppServices* hub : {&first, &second}) {
        SCOPED_TRACE(hub == &first ? "this home" : "the other home");
        EXPECT_TRUE(waitUntil([&] {
            return hub->defaults().number("pauseThresholdMinutes") == 11.0
                && hub->defaults().number("slopeOverlayOpacity") == 0.7
                && hub->defaults().string("defaultMapLayer") == "opentopomap"
                && hub->cloudPreferences().organizationPattern().toStdString() == pattern;
        }));
        EXPECT_EQ(hub->defaults().number("pauseThresholdMinutes"), 11.0);
        EXPECT_EQ(hub->defaults().number("slopeOverlayOpacity"), 0.7);
        EXPECT_EQ(hub->defaults().string("defaultMapLayer"), "opentopomap");
        EXPECT_EQ(hub->cloudPreferences().organizationPattern().toStdString(), pattern);
    }
    for (AppServices* hub : {&first, &second})
        hub->keyValueStore().flush();
    const Settings shared(share / "KeyValueStore.json");
    EXPECT_EQ(shared.number("pauseThresholdMinutes"), 11.0);
    EXPECT_EQ(shared.number("slopeOverlayOpacity"), 0.7);
    EXPECT_EQ(shared.string("defaultMapLayer"), "opentopomap");
    EXPECT_EQ(shared.string("organizationPattern"), pattern);
}

// A folder of the synced folder that is a symbolic link to one of the user's
// own folders: an import that would copy through it says so and copies
// nothing; "Tout supprimer" leaves that folder's hidden ".git" and ".keep",
// and the file an older version wrote there, and says which link it met.
TEST(SharedDrive, ALinkToTheUsersOwnFolderIsNeitherWrittenNorEmptiedThrough)
{
    test::TempDir home;
    AppServices hub(AppServices::Folders::under(home.path()));
    const fs::path documents = hub.driveContainer()->documentsURL();
    const fs::path mine = home / "mes-projets";
    fs::create_directories(mine / ".git/objects");
    std::ofstream(mine / ".git/HEAD") << "ref: refs/heads/main\n";
    std::ofstream(mine / ".keep") << "";
    fs::create_directory_symlink(mine, documents / "2024");
    // What an older version copied through the link.
    fs::create_directories(mine / "05");
    std::ofstream(mine / "05/ancienne.gpx") << "<gpx/>";
    hub.repository().claimFile("2024/05/ancienne.gpx");

    const fs::path file = test::writeGpx(home / "sources/sortie.gpx", 3, "Sortie", 6);
    test::await(hub.imports().prepareImport({file}));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Sortie", false));
    EXPECT_EQ(hub.importError(), QStringLiteral("Échec de la confirmation : « 2024 » est un lien symbolique qui mène "
                                                "hors du dossier synchronisé : Corvel n’écrit rien à travers lui. Rien "
                                                "n’a été copié ni perdu ; remplacez ce lien par un vrai dossier puis "
                                                "recommencez."));
    const std::set<std::string> before{".git", ".git/HEAD", ".git/objects", ".keep", "05", "05/ancienne.gpx"};
    const auto listed = [&] {
        const auto entries = entriesBelow(mine);
        return std::set<std::string>(entries.begin(), entries.end());
    };
    EXPECT_EQ(listed(), before) << "nothing written through the link";

    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QStringLiteral("0 activité(s) supprimée(s). Bibliothèque et fichiers vidés. Corvel ne supprime rien à "
                             "travers un lien symbolique : ce qui se trouve derrière « 2024 » est resté intact."));
    EXPECT_EQ(listed(), before) << "nothing deleted through the link";
    EXPECT_TRUE(fs::is_symlink(documents / "2024"));
}

// A folder of the library made read-only during the session: the import says
// which folder refused the copy and that the library is safe; nothing stored.
TEST(SharedDrive, AFolderMadeReadOnlyIsNamedAndTheLibrarySaidSafe)
{
    test::TempDir home;
    AppServices hub(AppServices::Folders::under(home.path()));
    importInto(hub, test::writeGpx(home / "sources/avant.gpx", 4, "Avant", 6));
    const fs::path folder = hub.driveContainer()->documentsURL() / "2024/06";
    test::SmallDisk readOnly(folder, "size=64k", MS_RDONLY);
    if (!readOnly.mounted())
        GTEST_SKIP() << "no tmpfs: " << readOnly.error();
    // June: the day after the end of May.
    const fs::path file = home / "sources/juin.gpx";
    {
        std::ofstream out(file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Tests\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
               "<trkpt lat=\"45.0\" lon=\"6.0\"><time>2024-06-01T07:00:00Z</time></trkpt>"
               "<trkpt lat=\"45.01\" lon=\"6.0\"><time>2024-06-01T07:10:00Z</time></trkpt>"
               "</trkseg></trk></gpx>\n";
    }
    test::await(hub.imports().prepareImport({file}));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Juin", false));
    EXPECT_EQ(hub.importError(),
              QStringLiteral("Échec de la confirmation : Le dossier « %1 » est en lecture seule : le fichier n’a pas pu "
                             "y être copié. Rien n’a été perdu : la bibliothèque et vos fichiers sont intacts ; rendez "
                             "ce dossier modifiable puis recommencez.")
                  .arg(QString::fromStdString(folder.string())));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1u);
    EXPECT_EQ(hub.repository().ownedFiles().size(), 1u) << "the claim of the refused copy is let go";
}

// An import killed between its copy and its record (as a Strava export's
// import killed midway leaves one): the next start removes the copy that no
// activity names, as it removes the import's hidden temporary files; the
// activities' own files stay.
TEST(SharedDrive, ANextStartRemovesTheCopyAKilledImportLeftWithoutItsRow)
{
    test::TempDir home;
    const auto folders = AppServices::Folders::under(home.path());
    std::string named, litter;
    {
        AppServices hub(folders);
        const Uuid id = importInto(hub, test::writeGpx(home / "sources/gardee.gpx", 7, "Gardée", 6));
        named = hub.repository().fetchSummary(id)->sourceFileName;
        const ImportProposal proposal = hub.importer().proposeImport(test::writeGpx(home / "export/12345.gpx", 8, "Export", 6));
        const ActivityDescriptor descriptor{Uuid::random(), UtcCalendar::date(2024, 5, 8, 7), ActivityType::hiking, "Export",
                                            SourceFileFormat::gpx};
        litter = hub.storage().storeNewFile(proposal.sourceURL, descriptor, [](const std::string&) { return true; });
        QThreadPool::globalInstance()->waitForDone();
    }
    const fs::path documents = folders.driveRoot / "Documents";
    ASSERT_TRUE(fs::exists(documents / litter));

    AppServices hub(folders);
    QThreadPool::globalInstance()->waitForDone(); // the start's tidying
    EXPECT_FALSE(fs::exists(documents / litter));
    EXPECT_FALSE(hub.repository().ownsFile(litter));
    EXPECT_TRUE(fs::exists(documents / named));
    EXPECT_EQ(hub.repository().ownedFiles(), std::vector<std::string>{named});
}

} // namespace shareddrive
} // namespace corvel
