// The activity's commands of the real menu bar in a real main window over a
// real store: "Exporter l'activité en PDF…" saves the first selected
// activity's report where the panel says, on the default map layer of the
// settings (its map drawn from tiles on loopback), says nothing when the panel
// is cancelled and keeps the report's failure; "Exporter en page web…" and
// "Créer une vidéo…" open the activity screen's sheets.
#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Corvel/Activity/ActivityActionsModel.h"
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

} // namespace
} // namespace corvel
