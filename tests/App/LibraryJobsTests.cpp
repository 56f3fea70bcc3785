// The rebuild of the library from the Drive folder's files and the deletion of
// everything, over a real hub, store and Drive folder.
#include <QObject>
#include <QStringList>

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

struct LibraryJobs : testing::Test {
    fs::path documents() { return hub.driveContainer()->documentsURL(); }

    /// An activity imported the usual way: its file is copied into the Drive folder.
    Uuid import(int day)
    {
        const auto file = test::writeGpx(files / fmt::format("sortie-{}.gpx", day), day);
        return hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, "Sortie");
    }

    std::set<std::string> storedPaths()
    {
        std::set<std::string> out;
        for (const auto& s : hub.repository().fetchSummaries())
            out.insert(s.sourceFileName);
        return out;
    }

    /// The files of the folder but the records kept beside them (hidden).
    std::size_t filesUnderDocuments()
    {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(documents()))
            n += e.is_regular_file() && e.path().parent_path().filename() != ".user-titles" ? 1 : 0;
        return n;
    }

    /// The Drive folder's "Documents" made a plain file: the container cannot be reached.
    void breakContainer()
    {
        // The hub's start-up work, which makes the folder again when it reaches it, is over first.
        ASSERT_TRUE(test::quiesce());
        fs::remove_all(documents());
        std::ofstream(home.path() / "data/Drive/Documents") << "not a folder";
        ASSERT_TRUE(fs::is_regular_file(home.path() / "data/Drive/Documents"));
    }

    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(LibraryJobs, RebuildOfAnEmptyContainerSaysSoAndLeavesTheRevision)
{
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("Aucun fichier à reconstruire."));
    EXPECT_EQ(hub.libraryRevision(), before);
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());
    EXPECT_EQ(hub.libraryJobs().wholeLibrary().summary(), hub.lastMaintenanceSummary());
}

TEST_F(LibraryJobs, RebuildSkipsFilesThatMatchActivitiesAlreadyThere)
{
    for (int day = 1; day <= 5; ++day)
        import(day);
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("0 activité(s) reconstruite(s) · 5 doublon(s) ignoré(s)"));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 5U);
}

TEST_F(LibraryJobs, OfTwoIdenticalFilesTheSecondIsADuplicateOfTheActivityJustMade)
{
    test::writeGpx(documents() / "a.gpx", 3);
    test::writeGpx(documents() / "b.gpx", 3);
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("1 activité(s) reconstruite(s) · 1 doublon(s) ignoré(s)"));
    const auto paths = storedPaths();
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_TRUE(*paths.begin() == "a.gpx" || *paths.begin() == "b.gpx");
    // Nothing was copied: the activity names the file where it lies.
    EXPECT_EQ(filesUnderDocuments(), 2U);
}

TEST_F(LibraryJobs, RebuildTakesEveryVisibleTrackFileCountsTheUnreadableAndNamesIt)
{
    std::set<std::string> expected;
    for (int day = 1; day <= 8; ++day) {
        const std::string path = fmt::format("2024/05/jour-{}.gpx", day);
        test::writeGpx(documents() / path, day);
        expected.insert(path);
    }
    test::writeGpx(documents() / "MAJUSCULES.GPX", 20);
    expected.insert("MAJUSCULES.GPX");
    test::writeBroken(documents() / "2024/abime.gpx");
    // Not part of the rebuild: hidden items and other extensions.
    std::ofstream(documents() / ".initialized") << "";
    test::writeGpx(documents() / ".cache/cachee.gpx", 25);
    test::writeGpx(documents() / ".cachee.gpx", 26);
    std::ofstream(documents() / "notes.txt") << "notes";

    test::JobTrace trace(hub.libraryJobs().wholeLibrary());
    const qint64 before = hub.libraryRevision();
    testing::internal::CaptureStderr();
    test::await(hub.libraryJobs().reconstructLibrary());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("9 activité(s) reconstruite(s) · 1 échec(s)"));
    EXPECT_EQ(storedPaths(), expected);
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_NE(log.find("Corvel: reconstruction échouée pour abime.gpx: "), std::string::npos) << log;
    QStringList wanted;
    for (int i = 1; i <= 10; ++i)
        wanted << QStringLiteral("Reconstruction %1/10…").arg(i);
    wanted << QString();
    EXPECT_EQ(QStringList(trace.lines.begin(), trace.lines.end()), wanted);
    EXPECT_EQ(trace.flags, (std::vector<bool>{true, false}));
}

// A file whose name is not UTF-8 (Latin-1 bytes from an old disk): the
// rebuilt activity's title is valid text, each bad byte read as U+FFFD.
TEST_F(LibraryJobs, RebuildTitlesAFileNamedInLatin1WithValidText)
{
    test::writeGpx(documents() / "2024/05/Mont \xE9t\xE9.gpx", 3);
    test::await(hub.libraryJobs().reconstructLibrary());
    const auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].title, "Mont \uFFFDt\uFFFD");
    EXPECT_EQ(summaries[0].sourceFileName, "2024/05/Mont \xE9t\xE9.gpx") << "the file keeps its own name";
}

TEST_F(LibraryJobs, RebuildOfAnUnreachableContainerIsAnImportError)
{
    breakContainer();
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la reconstruction : "))) << hub.importError().toStdString();
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());
}

TEST_F(LibraryJobs, NeitherJobStartsWhileTheOtherRuns)
{
    import(1);
    test::writeGpx(documents() / "nouveau.gpx", 9);
    hub.setLastMaintenanceSummary(QStringLiteral("avant"));
    hub.libraryJobs().wholeLibrary().start();
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().reconstructLibrary());
    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("avant"));
    EXPECT_EQ(hub.libraryRevision(), before);
    EXPECT_TRUE(hub.libraryJobs().wholeLibrary().running());
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1U);
    EXPECT_EQ(filesUnderDocuments(), 2U);
}

TEST_F(LibraryJobs, DeletionEmptiesTheLibraryAndTheFolderAndForgetsTheStravaRun)
{
    import(1);
    import(2);
    import(3);
    Raid raid;
    raid.id = Uuid::random();
    raid.name = "Tour";
    hub.repository().createRaid(raid);
    hub.cloudPreferences().setStravaLastSyncRun(1'700'000'000);
    hub.imports().stravaSync().finish(QStringLiteral("3 importée(s)"));
    const qint64 before = hub.libraryRevision();

    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QStringLiteral("3 activité(s) supprimée(s). Bibliothèque et fichiers vidés."));
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_TRUE(fs::is_empty(documents()));
    EXPECT_EQ(hub.repository().fetchRaids().size(), 1U); // raids are not deleted
    EXPECT_EQ(hub.cloudPreferences().stravaLastSyncRun(), 0);
    EXPECT_TRUE(hub.imports().stravaSync().summary().isNull());
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());
    EXPECT_TRUE(hub.importError().isNull());
}

// Files this library no longer owns stay in the folder (an activity deleted
// for good earlier lets its file go; a file the user put there is theirs):
// the box says how many files went and which are left, never that the
// folder was emptied.
TEST_F(LibraryJobs, DeletionSaysWhichTrackFilesItLeftInTheFolder)
{
    import(1);
    const Uuid deletedEarlier = import(2);
    import(3);
    const std::string letGo = hub.repository().fetchSummary(deletedEarlier)->sourceFileName;
    const auto trashed = waitOrThrow(hub.itemEdits().moveToTrash({deletedEarlier}));
    ASSERT_EQ(trashed.ids, std::vector<Uuid>{deletedEarlier});
    hub.itemEdits().finalizeDeletion({deletedEarlier});
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 10000));
    test::writeGpx(documents() / "perso" / "a-moi.gpx", 7);

    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QString::fromStdString(
                  "2 activité(s) supprimée(s), 2 fichier(s) supprimé(s). Bibliothèque vidée. 2 fichier(s) de traces "
                  "reste(nt) dans le dossier synchronisé (« " + letGo + " », « perso/a-moi.gpx ») : aucune activité "
                  "de la bibliothèque ne les utilisait (fichiers d’activités supprimées plus tôt, d’un autre appareil "
                  "ou déposés à la main) et Corvel ne les supprime pas. « Reconstruire depuis les fichiers » les "
                  "ramène dans la bibliothèque."));
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_TRUE(fs::exists(hub.storage().fileURL(letGo)));
    EXPECT_EQ(filesUnderDocuments(), 2U);
}

// A rebuild takes the files it makes activities of as the library's own,
// whether the store kept their records or was lost: « Tout supprimer » then
// removes them with their activities, and the next rebuild finds nothing.
// Run over two starts, as a user meets it: import 3, delete one, quit, start
// again, rebuild, delete everything.
TEST(LibraryJobsOverRuns, ARebuildThenToutSupprimerLeavesNoFileOfTheLibrary)
{
    for (const bool storeLost : {false, true}) {
        SCOPED_TRACE(storeLost ? "after a lost store" : "after a deletion made final");
        test::TempDir home;
        test::TempDir files;
        const auto folders = AppServices::Folders::under(home.path());
        std::string letGo;
        {
            AppServices first{folders};
            std::vector<Uuid> ids;
            for (int day = 1; day <= 3; ++day)
                ids.push_back(first.importer().commitImport(
                    first.importer().proposeImport(test::writeGpx(files / fmt::format("s-{}.gpx", day), day)),
                    ActivityType::hiking, "Sortie"));
            letGo = first.repository().fetchSummary(ids[1])->sourceFileName;
            ASSERT_EQ(waitOrThrow(first.itemEdits().moveToTrash({ids[1]})).ids, std::vector<Uuid>{ids[1]});
            first.itemEdits().finalizeDeletion({ids[1]});
            ASSERT_TRUE(QTest::qWaitFor([&] { return first.repository().fetchTrashedActivities().empty(); }, 10000));
            ASSERT_TRUE(test::quiesce());
        }
        if (storeLost)
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(folders.storeFile.string() + suffix);
        AppServices again{folders};
        ASSERT_TRUE(test::quiesce());
        const fs::path documents = again.driveContainer()->documentsURL();
        ASSERT_TRUE(fs::exists(documents / letGo)) << "a deletion keeps the file";

        test::await(again.libraryJobs().reconstructLibrary());
        EXPECT_EQ(again.lastMaintenanceSummary(),
                  storeLost ? QStringLiteral("3 activité(s) reconstruite(s)")
                            : QStringLiteral("1 activité(s) reconstruite(s) · 2 doublon(s) ignoré(s)"));
        EXPECT_EQ(again.libraryJobs().rebuildOutcome(), again.lastMaintenanceSummary());
        EXPECT_EQ(again.repository().fetchSummaries().size(), 3U);

        test::await(again.libraryJobs().deleteAll());
        EXPECT_EQ(again.lastMaintenanceSummary(),
                  QStringLiteral("3 activité(s) supprimée(s). Bibliothèque et fichiers vidés."));
        EXPECT_EQ(again.libraryJobs().deletionOutcome(), again.lastMaintenanceSummary());
        for (const auto& entry : fs::recursive_directory_iterator(documents))
            EXPECT_FALSE(entry.is_regular_file() && entry.path().extension() == ".gpx") << entry.path();
        test::await(again.libraryJobs().reconstructLibrary());
        EXPECT_EQ(again.lastMaintenanceSummary(), QStringLiteral("Aucun fichier à reconstruire."));
        EXPECT_TRUE(again.repository().fetchSummaries().empty());
    }
}

// A library rebuilt by an earlier version, which recorded none of the files
// it took, and an inherited file: the first go with their activities, the
// second stays and is said for what it is.
TEST_F(LibraryJobs, DeletionTakesTheFilesOfRebuiltActivitiesAndSaysWhyAnInheritedOneStays)
{
    test::writeGpx(documents() / "reconstruite.gpx", 1);
    test::writeGpx(documents() / "heritee.gpx", 2);
    test::await(hub.libraryJobs().reconstructLibrary());
    ASSERT_EQ(hub.repository().fetchSummaries().size(), 2U);
    EXPECT_TRUE(hub.repository().ownsFile("reconstruite.gpx"));
    hub.repository().releaseFile("reconstruite.gpx");
    hub.persistence().write([](StoreConnection& c) {
        c.execute("UPDATE StoredFile SET inherited = 1 WHERE path = 'heritee.gpx'");
    });

    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QStringLiteral("2 activité(s) supprimée(s), 1 fichier(s) supprimé(s). Bibliothèque vidée. 1 fichier(s) "
                             "d’activités supprimées reste(nt) dans le dossier synchronisé (« heritee.gpx ») : ils y "
                             "ont été rangés avant que Corvel ne note quels fichiers sont les siens, et un autre "
                             "appareil qui partage ce dossier peut encore s’en servir ; Corvel ne les supprime donc "
                             "pas."));
    EXPECT_FALSE(fs::exists(documents() / "reconstruite.gpx"));
    EXPECT_TRUE(fs::exists(documents() / "heritee.gpx"));
    EXPECT_FALSE(hub.repository().inheritsFile("heritee.gpx"));
}

TEST_F(LibraryJobs, DeletingAnEmptyLibrary)
{
    hub.cloudPreferences().setStravaLastSyncRun(42);
    test::await(hub.libraryJobs().deleteAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QStringLiteral("0 activité(s) supprimée(s). Bibliothèque et fichiers vidés."));
    EXPECT_EQ(hub.cloudPreferences().stravaLastSyncRun(), 0);
}

TEST_F(LibraryJobs, AFailedFileStepStillReloadsTheListsWhoseActivitiesAreGone)
{
    import(1);
    import(2);
    hub.cloudPreferences().setStravaLastSyncRun(42);
    breakContainer();
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().deleteAll());
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la suppression : "))) << hub.importError().toStdString();
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());
    EXPECT_EQ(hub.cloudPreferences().stravaLastSyncRun(), 42);
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());
}

TEST_F(LibraryJobs, AFailedActivityStepKeepsTheFilesAndTheRevision)
{
    import(1);
    hub.persistence().write([](StoreConnection& c) {
        c.execute("CREATE TRIGGER refuse_delete BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    });
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().deleteAll());
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la suppression : ")));
    EXPECT_EQ(hub.libraryRevision(), before);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1U);
    EXPECT_EQ(filesUnderDocuments(), 1U);
    EXPECT_FALSE(hub.libraryJobs().wholeLibrary().running());
}

// A walk of 20 min with 7 minutes in its middle pacing to and fro within
// 35 m (at 3.5 m/s, faster than a stop, and beyond a receiver's scatter, whose
// drift is no motion at all): under the default rule (5 min) a
// pause, under a 10-minute one moving. The
// stored figures follow the settings, computed again in the background, and
// the library's list shows them; a track edit leaves figures of no known
// rule, which the refresh computes again.
TEST_F(LibraryJobs, FiguresFollowThePauseSettingsInTheBackgroundAndAfterATrackEdit)
{
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"Tests\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
    double latitude = 45;
    for (int i = 0; i <= 162; ++i) {
        const bool stopped = i > 60 && i <= 102; // 42 points of 10 s about one place
        if (!stopped && i > 0)
            latitude += 0.00018; // 20 m in 10 s
        const double pacing = stopped && i % 2 == 1 ? 0.000315 : 0; // 35 m away and back
        gpx += fmt::format("<trkpt lat=\"{:.6f}\" lon=\"6\"><ele>1000</ele><time>2024-05-01T08:{:02}:{:02}Z</time></trkpt>",
                           latitude + pacing, (i * 10) / 60, (i * 10) % 60);
    }
    gpx += "</trkseg></trk></gpx>";
    const fs::path file = files / "arret.gpx";
    std::ofstream(file) << gpx;
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, "Arrêt");
    LibraryModel model{hub};
    ActivityListItemModel list{model};
    const auto listed = [&]() -> std::optional<double> {
        const auto row = list.rowOf(id);
        if (!row)
            return std::nullopt;
        return list.summaryAt(*row)->movingDuration;
    };
    test::await(model.snapshot().reload());
    hub.libraryJobs().keepFiguresFresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed().has_value(); }, 10000));
    EXPECT_NEAR(*listed(), 1200.0, 10.0) << "the 7-minute stop (and the step out of it) is a pause of the default rule";

    hub.defaults().set(PreferenceKeys::pauseThresholdMinutes, 10.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == 1620.0; }, 10000)) << listed().value_or(-1);
    const ActivitySummary refreshed = *hub.repository().fetchSummary(id);
    EXPECT_DOUBLE_EQ(refreshed.movingDuration, 1620.0);
    EXPECT_NEAR(refreshed.avgSpeed, refreshed.distance / 1620.0, 1e-9);
    EXPECT_TRUE(hub.repository().fetchStaleFigures(PauseRule::read(hub.defaults())).empty());

    // A track edit stores figures of its own: the refresh computes them again under the settings.
    const auto parted = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    Track half(parted.points.begin(), parted.points.begin() + 103);
    ActivityStats rough = ActivityStatsCalculator::compute(half, {}, {});
    hub.repository().updateTrack(id, TrackPointCodec::encode(half), rough);
    EXPECT_EQ(hub.repository().fetchStaleFigures(PauseRule::read(hub.defaults())).size(), 1u) << "the edit cleared the stamp";
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.repository().fetchStaleFigures(PauseRule::read(hub.defaults())).empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == 1020.0; }, 10000)) << listed().value_or(-1);
}

} // namespace
} // namespace corvel
