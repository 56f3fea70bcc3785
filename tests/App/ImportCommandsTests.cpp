// The import commands of the menus: each asks the shell's open panel, then
// hands the hub the chosen paths; a cancelled panel does nothing.
#include <QAction>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Services/WatchedFolderStore.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/SoftwareUpdater.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {
namespace {

// Answers as scripted and remembers what it was asked.
class ScriptedOpenPanel final : public OpenPanel {
public:
    // The defaults, an empty list here and empty optionals below, stand for a cancelled panel. A
    // test fills one in to have the next panel answer with a choice.
    std::vector<std::filesystem::path> files;
    std::optional<std::filesystem::path> folder;
    std::optional<std::filesystem::path> stravaExport;
    QStringList asked; ///< the title of each panel shown

    std::vector<std::filesystem::path> chooseFiles(const QString& title, const QStringList& nameFilters) override
    {
        asked << title;
        // Kept so that a test can also check which file types the panel offered.
        filters = nameFilters;
        return files;
    }
    std::optional<std::filesystem::path> chooseFolder(const QString& title, const QString&) override
    {
        asked << title;
        return folder;
    }
    std::optional<std::filesystem::path> chooseStravaExport() override
    {
        asked << QStringLiteral("strava");
        return stravaExport;
    }
    QStringList filters;
};

// Members are built in the order they are declared: the registry and the updater take the gate,
// and the commands take the registry, the updater and the bar. Moving one above what it takes
// would hand over an object not yet built.
struct ImportCommandsTest : ::testing::Test {
    ShellHome home;
    UpdateGate gate{home.services.defaults(), gateEnvironment(212)};
    WindowRegistry registry{home.services, gate};
    SoftwareUpdater updater{gate};
    QMenuBar bar;
    AppMenuCommands commands{registry, updater, bar, nullptr};
    // Shared with the commands, so a test can change the scripted answers and read the titles
    // asked between two triggers.
    std::shared_ptr<ScriptedOpenPanel> panel = std::make_shared<ScriptedOpenPanel>();
    TempDir files;

    ImportCommandsTest() { commands.setOpenPanel(panel); }
    // Goes through the action looked up by its name, as a menu click would, rather than calling
    // the import directly.
    void trigger(const char* name) { commands.action(QString::fromLatin1(name))->trigger(); }
    AppServices& hub() { return home.services; }
};

TEST_F(ImportCommandsTest, PickedFilesGoToTheReviewAndACancelledPanelDoesNothing)
{
    // No file is scripted yet, so this first panel counts as cancelled, although its title and
    // filters are still recorded.
    trigger("importFiles");
    EXPECT_EQ(panel->asked, QStringList{QStringLiteral("Choisir des fichiers GPX, FIT ou TCX")});
    EXPECT_EQ(panel->filters, QStringList{QStringLiteral("Traces (*.gpx *.fit *.tcx *.gpx.gz *.fit.gz *.tcx.gz)")});
    ASSERT_TRUE(test::quiesce()); // a preparation would run on the pool
    EXPECT_TRUE(hub().pendingImports().empty());
    EXPECT_FALSE(hub().imports().preparing().running());

    panel->files = {writeGpx(files / "a.gpx", 1), writeGpx(files / "b.gpx", 2)};
    trigger("importFiles");
    // Triggering only starts the preparation, so the test runs the event loop until both proposals
    // have arrived, for ten seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub().pendingImports().size() == 2; }, 10000));
    EXPECT_EQ(hub().pendingImports()[0].sourceURL, files / "a.gpx");
}

TEST_F(ImportCommandsTest, TheHealthAndStravaExportsTakeTheChosenPath)
{
    // Neither path is scripted, so both panels are cancelled: each must be shown once and leave no
    // error behind.
    trigger("importHealth");
    trigger("importStrava");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->asked.size() >= 2; }, 10000));
    ASSERT_TRUE(test::quiesce());
    // The wait above accepts two or more. Once everything has settled, the exact count shows that
    // no command asked a second time.
    EXPECT_EQ(panel->asked.size(), 2);
    EXPECT_TRUE(hub().importError().isNull());

    // This folder is never created, so the scan has something to fail on. Only the start of the
    // message is compared, as the reason follows the colon.
    panel->folder = files / "absent";
    trigger("importHealth");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub().importError().isNull(); }, 10000));
    EXPECT_TRUE(hub().importError().startsWith(QStringLiteral("Échec du scan Apple Santé : ")));

    // An export with the expected folder but no trace in it. The import must say so rather than
    // end in silence.
    std::filesystem::create_directories(files / "export" / "activities");
    panel->stravaExport = files / "export";
    trigger("importStrava");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub().importError() == QStringLiteral("Aucune trace GPX/FIT/TCX trouvée dans activities/."); },
        10000));
    // The import still removes its working folder after saying so: the hub
    // must outlive it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub().imports().watchedFolderScan().running(); }, 10000));
}

TEST_F(ImportCommandsTest, TheWatchedFolderIsAskedForOnceThenKept)
{
    const auto watched = files / "surveille";
    writeGpx(watched / "nouvelle.gpx", 3);

    // Cancelled: nothing stored, nothing scanned.
    trigger("importWatchedFolder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->asked.size() == 1; }, 10000));
    EXPECT_EQ(panel->asked.front(), QStringLiteral("Choisir un dossier à surveiller"));
    ASSERT_TRUE(test::quiesce());
    EXPECT_FALSE(WatchedFolderStore::resolveWatchedFolder(hub().defaults()).has_value());

    // The cancelled attempt stored nothing, so the command has to ask again: the second panel
    // brings the count to 2, and this time the folder is kept.
    panel->folder = watched;
    trigger("importWatchedFolder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub().pendingImports().size() == 1; }, 10000));
    EXPECT_EQ(panel->asked.size(), 2);
    EXPECT_TRUE(WatchedFolderStore::resolveWatchedFolder(hub().defaults()).has_value());

    // Stored: scanned again without a panel.
    hub().imports().dismissAllPending();
    // The list was emptied just before; otherwise the wait below would succeed at once on the
    // earlier proposal. The panel would still answer with the same folder, so it is the count
    // staying at 2 that shows it was not asked.
    trigger("importWatchedFolder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub().pendingImports().size() == 1; }, 10000));
    EXPECT_EQ(panel->asked.size(), 2);
}

} // namespace
} // namespace corvel::test
