// Watched-folder scans over a real hub: new, known and broken files, the
// pending list, the summaries, the first-scan rule of automatic scans, and
// files brought with old modification times or into subfolders.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/BareFit.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

void setModified(const std::filesystem::path& file, Date date)
{
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(date);
    std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

class WatchedFolderScanTest : public ::testing::Test {
protected:
    /// Imports `file` into the library through the review operations.
    void importIntoLibrary(const std::filesystem::path& file)
    {
        test::await(hub.imports().prepareImport({file}));
        ASSERT_EQ(hub.pendingImports().size(), 1u);
        test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "connue", false));
        ASSERT_EQ(hub.importedCount(), 1);
    }

    test::TempDir home;
    test::TempDir watched;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST(WatchedFolderFilesTest, TrackExtensionsAndModificationDates)
{
    test::TempDir dir;
    const Date since = std::chrono::system_clock::now() - std::chrono::hours(1);
    const struct {
        const char* name;
        int minutesAfterSince; // 0: at the since-date
        bool takenWithDate;
        bool takenWithout;
    } cases[] = {{"a.gpx", 5, true, true},    {"b.GPX", 5, true, true},   {"c.fit", 5, true, true},
                 {"d.Tcx", 5, true, true},    {"e.gpx", -5, false, true}, {"f.gpx", 0, false, true},
                 {"notes.txt", 5, false, false}, {"noext", 5, false, false}};
    for (const auto& c : cases) {
        const auto file = test::writeBroken(dir / c.name);
        setModified(file, since + std::chrono::minutes(c.minutesAfterSince));
        EXPECT_EQ(ImportFlows::isNewImportableFile(file, since), c.takenWithDate) << c.name;
        EXPECT_EQ(ImportFlows::isNewImportableFile(file, std::nullopt), c.takenWithout) << c.name;
    }
    // A file whose date cannot be read is never newer than a date.
    EXPECT_FALSE(ImportFlows::isNewImportableFile(dir / "missing.gpx", since));
    EXPECT_TRUE(ImportFlows::isNewImportableFile(dir / "missing.gpx", std::nullopt));
}

TEST_F(WatchedFolderScanTest, UserScanSortsNewKnownAndBrokenFiles)
{
    importIntoLibrary(test::writeGpx(watched / "connue.gpx", 1));
    hub.imports().dismissAllPending();
    // Another file of the same outing: the same start and distance, other bytes.
    test::writeGpx(watched / "meme-sortie.gpx", 1, "Même sortie");
    test::writeGpx(watched / "nouvelle.gpx", 2);
    test::writeGpx(watched / "AUTRE.GPX", 3);
    test::writeBroken(watched / "cassee.gpx");
    test::writeGpx(watched / ".cachee.gpx", 4);
    test::writeGpx(watched / "sous-dossier" / "profonde.gpx", 5);
    test::writeGpx(watched / "notes.txt", 6);
    hub.setImportError("ancienne");

    test::JobTrace progress(hub.imports().watchedFolderScan());
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));

    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "3 nouveau(x) · 2 déjà importé(s) · 1 échec(s)");
    EXPECT_EQ(progress.lines, (std::vector<QString>{"Analyse 1/6…", "Analyse 2/6…", "Analyse 3/6…", "Analyse 4/6…",
                                                    "Analyse 5/6…", "Analyse 6/6…", QString()}));
    EXPECT_EQ(progress.flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(hub.imports().watchedFolderScan().running());
    // The scan the user asked for names what it left out, and why.
    const QString leftOut = QStringLiteral("3 fichiers n'ont pas été importés :\n"
                                           "• cassee.gpx : Le fichier GPX est mal formé : balise non terminée (ligne 1, colonne 19).\n"
                                           "• connue.gpx : Déjà dans la bibliothèque : une activité en garde ce fichier, à l’identique.\n"
                                           "• meme-sortie.gpx : Doublon probable d’une activité déjà dans la bibliothèque.");
    QStringList lines = hub.importError().split(QLatin1Char('\n'));
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines.join(QLatin1Char('\n')), leftOut);
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    std::set<std::string> names;
    for (const auto& p : hub.pendingImports())
        names.insert(p.sourceURL.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"AUTRE.GPX", "nouvelle.gpx", "profonde.gpx"}));

    // Rescanning while they are still pending adds nothing, and says again what it leaves out.
    hub.setImportError(QString());
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 2 déjà importé(s) · 1 échec(s)");
    EXPECT_EQ(hub.pendingImports().size(), 3u);
    lines = hub.importError().split(QLatin1Char('\n'));
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines.join(QLatin1Char('\n')), leftOut);
}

TEST_F(WatchedFolderScanTest, EveryFileAlreadyImported)
{
    importIntoLibrary(test::writeGpx(watched / "connue.gpx", 1));
    hub.imports().dismissAllPending();
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 1 déjà importé(s)");
    EXPECT_EQ(hub.importError(), "Tous les fichiers (1) sont déjà importés.");
    // An automatic scan reports only in its summary.
    hub.setImportError(QString());
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), true, std::nullopt)));
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(WatchedFolderScanTest, EmptyAndUnreadableFolders)
{
    test::writeGpx(watched / "notes.txt", 1);
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "Aucun fichier GPX/FIT trouvé.");

    EXPECT_FALSE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched / "absent", false, std::nullopt)));
    EXPECT_TRUE(hub.importError().startsWith("Échec de la lecture du dossier : ")) << hub.importError().toStdString();
    EXPECT_TRUE(hub.imports().watchedFolderScan().summary().isNull());
    EXPECT_FALSE(hub.imports().watchedFolderScan().running());
}

TEST_F(WatchedFolderScanTest, FirstAutomaticScanOnlyRecordsTheMoment)
{
    const auto old = test::writeGpx(watched / "ancienne.gpx", 1);
    setModified(old, std::chrono::system_clock::now() - std::chrono::hours(24));
    // Nothing stored: the automatic scan does nothing at all.
    test::await(hub.imports().autoScanWatchedFolder());
    EXPECT_FALSE(WatchedFolderStore::watchedFolderLastScanDate(hub.defaults()).has_value());

    test::await(hub.imports().chooseAndScanWatchedFolder(watched.path()));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    hub.imports().dismissAllPending();
    EXPECT_FALSE(WatchedFolderStore::watchedFolderLastScanDate(hub.defaults()).has_value());

    const Date before = std::chrono::system_clock::now();
    test::await(hub.imports().autoScanWatchedFolder());
    const auto first = WatchedFolderStore::watchedFolderLastScanDate(hub.defaults());
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(*first, before);
    EXPECT_TRUE(hub.pendingImports().empty());
    // No scan ran: the user's scan keeps its summary.
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "1 nouveau(x)");

    // The file the user dismissed stays out; the new one is proposed.
    const auto fresh = test::writeGpx(watched / "nouvelle.gpx", 2);
    setModified(fresh, *first + std::chrono::seconds(1));
    const Date secondStart = std::chrono::system_clock::now();
    test::await(hub.imports().autoScanWatchedFolder());
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, fresh);
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "1 nouveau(x)");
    const auto second = WatchedFolderStore::watchedFolderLastScanDate(hub.defaults());
    ASSERT_TRUE(second.has_value());
    EXPECT_GE(*second, secondStart);
}

TEST_F(WatchedFolderScanTest, AutomaticScansProposeSyncedFilesWhateverTheirDates)
{
    test::await(hub.imports().chooseAndScanWatchedFolder(watched.path()));
    test::await(hub.imports().autoScanWatchedFolder());
    const auto first = WatchedFolderStore::watchedFolderLastScanDate(hub.defaults());
    ASSERT_TRUE(first.has_value());

    // What a sync tool or an archive brings keeps its own, older, modification time.
    const Date lastYear = *first - std::chrono::hours(24 * 365);
    importIntoLibrary(test::writeGpx(home / "ailleurs" / "connue.gpx", 1));
    hub.imports().dismissAllPending();
    const struct {
        std::filesystem::path file;
        int day;
    } copied[] = {{watched / "ancienne.gpx", 2},
                  {watched / "2024" / "07" / "profonde.gpx", 3},
                  {watched / "connue-copie.gpx", 1},
                  {watched / ".stversions" / "cachee.gpx", 4}};
    for (const auto& c : copied)
        setModified(test::writeGpx(c.file, c.day), lastYear);

    test::await(hub.imports().autoScanWatchedFolder());
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "2 nouveau(x) · 1 déjà importé(s)");
    std::set<std::filesystem::path> pending;
    for (const auto& p : hub.pendingImports())
        pending.insert(p.sourceURL);
    EXPECT_EQ(pending, (std::set<std::filesystem::path>{copied[0].file, copied[1].file}));

    // Once dismissed, a file waits for a change; still pending, it is not added twice.
    const PendingImports before = hub.pendingImports();
    for (const auto& p : before)
        if (p.sourceURL == copied[1].file)
            hub.imports().dismissPending(p);
    test::await(hub.imports().autoScanWatchedFolder());
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 1 déjà importé(s)");
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, copied[0].file);

    // Changed on the other machine: its own time, still older than the last scan.
    test::writeGpx(copied[1].file, 5);
    setModified(copied[1].file, lastYear + std::chrono::hours(24));
    test::await(hub.imports().autoScanWatchedFolder());
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "1 nouveau(x) · 1 déjà importé(s)");
    EXPECT_EQ(hub.pendingImports().size(), 2u);
    // A scan the user asks for sees the same files.
    hub.imports().dismissAllPending();
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "2 nouveau(x) · 1 déjà importé(s)");
}

// Entries of the watched folder that no reader takes (a pipe, a device, a
// file of 3 GB, a link to a file gone) are said in the box by every kind of
// scan: the user's, and the first automatic one of a session to meet them;
// later automatic scans that find them unchanged say nothing again.
TEST_F(WatchedFolderScanTest, RefusedEntriesAreSaidByTheUsersScanAndByTheFirstAutomaticOne)
{
    ASSERT_EQ(::mkfifo((watched / "tube.gpx").c_str(), 0600), 0);
    const bool device = ::mknod((watched / "peripherique.gpx").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    {
        std::ofstream((watched / "enorme.fit").string(), std::ios::binary).put('x');
        std::filesystem::resize_file(watched / "enorme.fit", std::uintmax_t{3} << 30);
    }
    std::filesystem::create_symlink(watched / "disparue.gpx", watched / "lien.gpx");
    test::writeGpx(watched / "bonne.gpx", 1);
    const std::size_t refused = device ? 4 : 3;
    const auto said = [&](const QString& box) {
        QStringList lines = box.split(QLatin1Char('\n'));
        EXPECT_EQ(static_cast<std::size_t>(lines.size()), refused + 1) << box.toStdString();
        for (const char* name : {"tube.gpx", "enorme.fit", "lien.gpx"})
            EXPECT_TRUE(box.contains(QStringLiteral("• ") + QString::fromUtf8(name) + QStringLiteral(" : ")))
                << name << ": " << box.toStdString();
        if (device)
            EXPECT_TRUE(box.contains(QStringLiteral("• peripherique.gpx : "))) << box.toStdString();
    };

    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    said(hub.importError());
    hub.imports().dismissAllPending();

    // Another session, whose automatic scans meet them first.
    const Date since = std::chrono::system_clock::now() - std::chrono::hours(1);
    AppServices fresh{AppServices::Folders::under(home.path() / "neuve")};
    ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(fresh.defaults(), watched.path()));
    WatchedFolderStore::setWatchedFolderLastScanDate(fresh.defaults(), since);
    test::await(fresh.imports().autoScanWatchedFolder());
    EXPECT_EQ(fresh.imports().watchedFolderScan().summary(),
              QStringLiteral("1 nouveau(x) · %1 échec(s)").arg(refused));
    said(fresh.importError());
    fresh.setImportError(QString());
    for (int scan = 0; scan < 3; ++scan) {
        test::await(fresh.imports().autoScanWatchedFolder());
        EXPECT_TRUE(fresh.importError().isNull()) << "said once: " << fresh.importError().toStdString();
    }
    // Changed, an entry is said again: the link now names a file that is no track.
    std::ofstream((watched / "disparue.gpx").string()) << "pas une trace";
    test::await(fresh.imports().autoScanWatchedFolder());
    EXPECT_TRUE(fresh.importError().contains(QStringLiteral("• lien.gpx : "))) << fresh.importError().toStdString();
}

// The window's activation starts an automatic scan as the user asks for one,
// before or after it: a link to a file gone is refused in one box, which the
// automatic scans that follow do not open again.
TEST_F(WatchedFolderScanTest, AUsersScanMetByAnAutomaticOneSaysARefusalInOneBox)
{
    std::filesystem::create_symlink(watched / "disparue.gpx", watched / "lien.gpx");
    for (const bool automaticFirst : {false, true}) {
        SCOPED_TRACE(automaticFirst ? "the automatic scan first" : "the user's scan first");
        // A session of its own, which has met the link in no scan yet.
        test::TempDir ownHome;
        AppServices session{AppServices::Folders::under(ownHome.path())};
        ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(session.defaults(), watched.path()));
        WatchedFolderStore::setWatchedFolderLastScanDate(session.defaults(),
                                                         std::chrono::system_clock::now() - std::chrono::hours(1));
        int boxes = 0;
        QObject context;
        QObject::connect(&session, &AppServices::importErrorChanged, &context, [&] {
            if (session.importError().isNull())
                return;
            ++boxes;
            EXPECT_TRUE(session.importError().contains(QStringLiteral("lien.gpx")))
                << session.importError().toStdString();
            // Read and closed by the user.
            QMetaObject::invokeMethod(&context, [&] { session.setImportError(QString()); }, Qt::QueuedConnection);
        });
        std::optional<QCoro::Task<>> automatic;
        std::optional<QCoro::Task<bool>> asked;
        if (automaticFirst) {
            // Asked for as soon as the automatic scan runs.
            QObject::connect(&session.imports().watchedFolderScan(), &JobProgress::changed, &context, [&] {
                if (!asked && session.imports().watchedFolderScan().running())
                    asked.emplace(session.imports().scanWatchedFolder(watched.path(), false, std::nullopt));
            });
            automatic.emplace(session.imports().autoScanWatchedFolder());
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked.has_value(); }, 10000));
        } else {
            asked.emplace(session.imports().scanWatchedFolder(watched.path(), false, std::nullopt));
            automatic.emplace(session.imports().autoScanWatchedFolder());
        }
        EXPECT_TRUE(corvel::waitOrThrow(std::move(*asked)));
        test::await(std::move(*automatic));
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.importError().isNull(); }, 10000));
        EXPECT_EQ(boxes, 1);
        test::await(session.imports().autoScanWatchedFolder());
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes, 1);
    }
}

TEST_F(WatchedFolderScanTest, FilesTheLibraryStoresAreItsOwn)
{
    importIntoLibrary(test::writeGpx(watched / "connue.gpx", 1));
    hub.imports().dismissAllPending();
    // The synced folder chosen as the watched folder: its stored files are
    // the library's own, even one another machine has not finished writing.
    const std::filesystem::path documents = hub.storage().fileURL("x").parent_path();
    std::filesystem::path stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(documents))
        if (entry.is_regular_file() && entry.path().extension() == ".gpx")
            stored = entry.path();
    ASSERT_FALSE(stored.empty());
    test::writeBroken(stored);
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(documents, false, std::nullopt)));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 1 déjà importé(s)");
    EXPECT_EQ(hub.importError(), "Tous les fichiers (1) sont déjà importés.");
}

// A FIT file a device wrote with neither a point nor a date: the scan says
// why it is left out, offers it to no one, stores nothing, and the automatic
// scans that follow do not offer it or say it again.
TEST_F(WatchedFolderScanTest, AFileWithoutAnyPointOrTimeIsSaidOnceAndNeverOffered)
{
    std::ofstream(watched / "sans-date.fit", std::ios::binary) << test::fitWithoutPointOrTime();
    test::await(hub.imports().chooseAndScanWatchedFolder(watched.path()));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 1 échec(s)");
    EXPECT_EQ(hub.importError(), QStringLiteral("Échec de l'import de sans-date.fit : "
                                                "Le fichier ne contient ni point ni date : il n’y a rien à importer."));
    EXPECT_TRUE(hub.pendingImports().empty());

    hub.setImportError(QString());
    test::await(hub.imports().autoScanWatchedFolder()); // the first only records the moment
    for (int scan = 0; scan < 3; ++scan) {
        test::await(hub.imports().autoScanWatchedFolder());
        EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 nouveau(x) · 1 échec(s)") << scan;
        EXPECT_TRUE(hub.pendingImports().empty()) << scan;
        EXPECT_TRUE(hub.importError().isNull()) << scan;
    }
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
}

TEST_F(WatchedFolderScanTest, AutomaticScanWaitsForARunningScan)
{
    test::await(hub.imports().chooseAndScanWatchedFolder(watched.path()));
    hub.imports().watchedFolderScan().start();
    test::await(hub.imports().autoScanWatchedFolder());
    EXPECT_FALSE(WatchedFolderStore::watchedFolderLastScanDate(hub.defaults()).has_value());
}

// « Tout importer » of a scanned folder while scans run beside it, then after
// it: each file stored once. A scan that read a file before the batch stored
// it offered it again once the batch had taken it off the pending list.
TEST_F(WatchedFolderScanTest, ScansDuringAndAfterABatchImportStoreEachFileOnce)
{
    constexpr int count = 40;
    for (int day = 1; day <= count; ++day)
        test::writeGpx(watched / ("sortie-" + std::to_string(day) + ".gpx"), day);
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    ASSERT_EQ(hub.pendingImports().size(), std::size_t{count});

    auto batch = hub.imports().confirmAllPendingImports(ActivityType::hiking);
    int scansDuring = 0;
    while (hub.imports().isImporting()) {
        EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
        ++scansDuring;
    }
    test::await(std::move(batch));
    EXPECT_GT(scansDuring, 0);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), std::size_t{count});
    EXPECT_TRUE(hub.pendingImports().empty()) << hub.pendingImports().size() << " offered again";

    // After it, nothing is new; « Tout importer » again stores nothing twice.
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_TRUE(hub.pendingImports().empty());
    test::await(hub.imports().confirmAllPendingImports(ActivityType::hiking));
    std::set<std::string> stored;
    for (const ActivitySummary& s : hub.repository().fetchSummaries())
        stored.insert(s.sourceFileName);
    EXPECT_EQ(stored.size(), std::size_t{count});
    EXPECT_EQ(hub.repository().fetchSummaries().size(), std::size_t{count});
}

} // namespace
} // namespace corvel

// The window's automatic scan says a link to a file gone; the user's scan
// asked just after (its box still open) says the same in that one box; a
// user's scan that has nothing to say closes it.
TEST_F(WatchedFolderScanTest, AUsersScanAfterAnAutomaticOneKeepsItsRefusalInOneBox)
{
    std::filesystem::create_symlink(watched / "disparue.gpx", watched / "lien.gpx");
    ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(hub.defaults(), watched.path()));
    WatchedFolderStore::setWatchedFolderLastScanDate(hub.defaults(),
                                                     std::chrono::system_clock::now() - std::chrono::hours(1));
    int boxes = 0;
    QObject context;
    QObject::connect(&hub, &AppServices::importErrorChanged, &context, [&] {
        if (!hub.importError().isNull())
            ++boxes;
    });
    test::await(hub.imports().autoScanWatchedFolder());
    ASSERT_EQ(boxes, 1);
    const QString said = hub.importError();
    EXPECT_TRUE(said.contains(QStringLiteral("lien.gpx"))) << said.toStdString();
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(hub.importError(), said);

    std::filesystem::remove(watched / "lien.gpx");
    EXPECT_TRUE(corvel::waitOrThrow(hub.imports().scanWatchedFolder(watched.path(), false, std::nullopt)));
    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    EXPECT_EQ(boxes, 1);
}
