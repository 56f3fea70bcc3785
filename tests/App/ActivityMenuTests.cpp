// The activity's commands of the real menu bar in a real main window over a
// real store: "Exporter l'activité en PDF…" saves the first selected
// activity's report where the panel says, on the default map layer of the
// settings (its map drawn from tiles on loopback), says nothing when the panel
// is cancelled and keeps the report's failure; "Exporter en page web…" and
// "Créer une vidéo…" open the activity screen's sheets; "Annuler" and
// "Rétablir" name and run the steps of the activity's field edits, as Ctrl+Z
// and Ctrl+Maj+Z do on the screen.
#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/App/ActivityDetailView.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/App/ActivityScreen.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

class ActivityMenuTest : public test::ActivityTest {
protected:
    ActivityMenuTest()
    {
        // The report's map picture takes the configured servers, the screens' maps their tile source.
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        ActivityScreenOptions options;
        options.tiles = tileSource();
        registerActivityScreen(shell.windows(), options);
    }
    TrackMapView::TileSource tileSource() { return {&session, TileServers::allAt(tiles.baseUrl())}; }

    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.openMain(count);
        test::AppShell::contentOf(*window)->setMapTileSource(tileSource());
        shell.windows().setKeyWindow(window);
        commands = window->findChild<AppMenuCommands*>();
        EXPECT_NE(commands, nullptr);
        return window;
    }
    QAction* command(const char* name) const { return commands->action(QString::fromLatin1(name)); }
    /// Chooses the command as the menu does once it has been opened.
    void choose(const char* name)
    {
        commands->refresh();
        QAction* action = command(name);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }
    std::shared_ptr<test::ScriptedSavePanel> answer(MainWindow* window, std::optional<fs::path> file)
    {
        auto panel = std::make_shared<test::ScriptedSavePanel>(std::move(file));
        window->model().setSavePanel(panel);
        return panel;
    }
    static bool exportEnds(const WindowModel& window)
    {
        return QTest::qWaitFor([&] { return !window.isExportingPDF(); }, 120000);
    }
    static std::string head(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::string bytes(4, '\0');
        in.read(bytes.data(), 4);
        return bytes;
    }

    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
    AppMenuCommands* commands = nullptr;
};

TEST_F(ActivityMenuTest, ThePdfCommandSavesTheSelectedActivitysReportOnTheDefaultLayer)
{
    const Uuid id = addActivity({.title = "Crête / Nord", .notes = std::string("Vent du nord.")});
    // The screen shows its own layer; the menu's report takes the default one.
    hub.defaults().set(PreferenceKeys::mapLayerActivity(id), std::string("osm"));
    hub.defaults().set(PreferenceKeys::defaultMapLayer, std::string("cyclosm"));
    MainWindow* main = openMain(1);
    WindowModel& window = main->model();
    commands->refresh();
    EXPECT_FALSE(command("exportPDF")->isEnabled()) << "nothing selected";
    EXPECT_EQ(command("exportPDF")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+P")));

    window.navigation().setListSelection({id});
    const fs::path target = home.path() / "Crête - Nord.pdf";
    auto panel = answer(main, target);
    tiles.resetCounts();
    QSignalSpy busy(&window, &WindowModel::isExportingPDFChanged);
    choose("exportPDF");
    EXPECT_TRUE(window.isExportingPDF()) << "from the request until the file is written";
    ASSERT_TRUE(exportEnds(window));
    EXPECT_EQ(busy.count(), 2);
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(head(target), "%PDF");
    EXPECT_EQ(panel->asked, 1);
    EXPECT_EQ(panel->title, QStringLiteral("Exporter en PDF"));
    EXPECT_EQ(panel->proposedName, QStringLiteral("Crête - Nord.pdf"));
    EXPECT_TRUE(window.exportError().isNull());
    const auto requests = tiles.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path.starts_with("/cyclosm/"); }))
        << "the report's map is drawn on the default layer";

    // Cancelled: nothing written, nothing said.
    fs::remove(target);
    panel = answer(main, std::nullopt);
    choose("exportPDF");
    ASSERT_TRUE(exportEnds(window));
    EXPECT_EQ(panel->asked, 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(window.exportError().isNull());
}

TEST_F(ActivityMenuTest, ThePdfCommandKeepsTheReportsFailureAndAsksNoFolder)
{
    const Uuid id = addActivity({.title = "Sans trace", .points = 0});
    MainWindow* main = openMain(1);
    WindowModel& window = main->model();
    window.navigation().setListSelection({id});
    auto panel = answer(main, home.path() / "x.pdf");
    choose("exportPDF");
    ASSERT_TRUE(exportEnds(window));
    EXPECT_EQ(window.exportError(), QStringLiteral("Cette activité ne contient pas de trace."));
    EXPECT_EQ(panel->asked, 0);
    EXPECT_FALSE(fs::exists(home.path() / "x.pdf"));
}

TEST_F(ActivityMenuTest, TheWebPageAndFilmCommandsOpenTheScreensSheets)
{
    const Uuid id = addActivity({.title = "Lac"});
    MainWindow* main = openMain(1);
    commands->refresh();
    for (const char* name : {"webExport", "video"})
        EXPECT_FALSE(command(name)->isEnabled()) << name << ": nothing selected";
    main->model().navigation().setListSelection({id});
    auto* screen = qobject_cast<ActivityDetailView*>(test::AppShell::contentOf(*main)->itemScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading() && screen->model().hasTrack(); }, 10000));

    choose("webExport");
    ActivityWebExportSheet* web = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            web = main->findChild<ActivityWebExportSheet*>();
            return web && web->isVisible();
        },
        5000));
    web->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().actionsModel().showWebExportOptions(); }, 5000));

    choose("video");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFilmSheet(*screen) != nullptr; }, 5000));
    openFilmSheet(*screen)->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->model().actionsModel().showVideoOptions(); }, 5000));
}

TEST_F(ActivityMenuTest, TheActivitysFieldEditsAreUndoneAndRedoneByTheEditMenuAndTheKeys)
{
    const Uuid id = addActivity({.title = "Lac", .type = ActivityType::hiking});
    const Uuid other = addActivity({.title = "Col", .start = 1.6e9});
    MainWindow* main = openMain(2);
    commands->refresh();
    EXPECT_FALSE(command("undo")->isEnabled());
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler"));
    EXPECT_EQ(command("redo")->text(), QStringLiteral("Rétablir"));
    main->model().navigation().setListSelection({id});
    auto* screen = qobject_cast<ActivityDetailView*>(test::AppShell::contentOf(*main)->itemScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(settle(screen->model()));
    ActivityHeaderModel& header = screen->model().headerModel();
    const auto lands = [&](auto check) { return QTest::qWaitFor([&] { return check(summaryOf(id)); }, 10000); };

    header.setTitleDraft(QStringLiteral("Lac d'Annecy"));
    test::await(header.commitTitle());
    test::await(header.changeType(ActivityType::running));
    header.setNotesDraft(QStringLiteral("Vent du nord"));
    test::await(header.saveNotes());
    ASSERT_TRUE(lands([](const ActivitySummary& s) { return s.notes == std::optional<std::string>("Vent du nord"); }));

    // The menu names the last step and undoes it: the stored notes and the field both.
    commands->refresh();
    ASSERT_TRUE(command("undo")->isEnabled());
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler « Modifier les notes »"));
    EXPECT_EQ(command("undo")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    command("undo")->trigger();
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return !s.notes || s.notes->empty(); }));
    EXPECT_EQ(header.notesDraft(), QString());
    commands->refresh();
    EXPECT_EQ(command("redo")->text(), QStringLiteral("Rétablir « Modifier les notes »"));
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler « Changer le type »"));

    // The keys on the screen: the type, then the title, come back; Ctrl+Maj+Z redoes the title.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(screen, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return s.activityType == ActivityType::hiking; }));
    QTest::keyClick(screen, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return s.title == "Lac"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return header.titleDraft() == QStringLiteral("Lac"); }, 10000));
    commands->refresh();
    EXPECT_FALSE(command("undo")->isEnabled());
    QTest::keyClick(screen, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return s.title == "Lac d'Annecy"; }));
    EXPECT_EQ(summaryOf(id).activityType, ActivityType::hiking) << "one step at a time";

    // Another activity shown: no step of the first one is left to undo on it.
    main->model().navigation().setListSelection({other});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* shown = qobject_cast<ActivityDetailView*>(test::AppShell::contentOf(*main)->itemScreen());
            return shown && shown->model().activity().id == other;
        },
        10000));
    commands->refresh();
    EXPECT_FALSE(command("undo")->isEnabled());
    EXPECT_FALSE(command("redo")->isEnabled());
}

} // namespace
} // namespace corvel
