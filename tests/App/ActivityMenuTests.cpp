// The activity's commands of the real menu bar in a real main window over a
// real store: "Exporter l'activité en PDF…" saves the first selected
// activity's report where the panel says, on the default map layer of the
// settings (its map drawn from tiles on loopback), says nothing when the panel
// is cancelled and keeps the report's failure; "Exporter en page web…" and
// "Créer une vidéo…" open the activity screen's sheets; "Annuler" and
// "Rétablir" name and run the steps of the activity's field edits, as Ctrl+Z
// and Ctrl+Maj+Z do on the screen, and the list's deletions, as Ctrl+Z does
// on the list.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/HubFixtures.h"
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

    // Another activity shown: the first one's steps are still there, and undo it, not the one shown.
    main->model().navigation().setListSelection({other});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* shown = qobject_cast<ActivityDetailView*>(test::AppShell::contentOf(*main)->itemScreen());
            return shown && shown->model().activity().id == other;
        },
        10000));
    commands->refresh();
    ASSERT_TRUE(command("undo")->isEnabled());
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler « Renommer »"));
    EXPECT_EQ(command("redo")->text(), QStringLiteral("Rétablir « Changer le type »"));
    command("undo")->trigger();
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return s.title == "Lac"; }));
    EXPECT_EQ(summaryOf(other).title, "Col");
    // Nor does the first screen's going lose them: the redo renames the activity it was taken on.
    main->model().navigation().setListSelection({});
    QApplication::processEvents();
    commands->refresh();
    EXPECT_EQ(command("redo")->text(), QStringLiteral("Rétablir « Renommer »"));
    command("redo")->trigger();
    EXPECT_TRUE(lands([](const ActivitySummary& s) { return s.title == "Lac d'Annecy"; }));
}

// The list's Delete key takes the selected activity out of the library at once,
// and Ctrl+Z or "Édition › Annuler" brings it back whole: its file, photos,
// segments, points of interest and raid. Several rows, or the menu's "Supprimer",
// make one step. The deletion is final when its step goes, and its file stays
// in the synced folder even then (it may be the track's only copy).
TEST_F(ActivityMenuTest, TheListsDeleteKeyIsUndoneWholeAndAFinalDeletionKeepsTheFile)
{
    test::TempDir files;
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(test::writeGpx(files / "lac.gpx", 1, "Lac", 40)),
                                                ActivityType::hiking, "Lac", std::nullopt);
    const Uuid other = addActivity({.title = "Col", .start = 1.6e9});
    addActivity({.title = "Pic", .start = 1.5e9});
    const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    hub.repository().updateMediaState(id, bytes(R"({"photos":["a"]})"));
    hub.repository().updateSegmentsData(id, bytes(R"([{"name":"montée"}])"));
    hub.repository().updatePOIData(id, bytes(R"([{"name":"source"}])"));
    Raid raid;
    raid.id = Uuid::random();
    raid.name = "Tour du lac";
    hub.repository().createRaid(raid);
    hub.repository().updateRaidId({id}, raid.id);
    SqliteActivityRepository& store = hub.repository();
    const auto partsOf = [&](const Uuid& item) {
        const auto s = store.fetchSummary(item);
        return std::tuple(s ? s->raidId : std::nullopt, s ? s->sourceFileName : std::string(), store.fetchMediaState(item),
                          store.fetchSegmentsData(item), store.fetchPOIData(item), store.fetchTrackData(item));
    };
    const auto before = partsOf(id);
    ASSERT_EQ(std::get<0>(before), raid.id);
    const fs::path file = hub.storage().fileURL(std::get<1>(before));
    ASSERT_TRUE(fs::exists(file));

    MainWindow* main = openMain(3);
    ContentView& content = *test::AppShell::contentOf(*main);
    const auto listed = [&](const Uuid& item) {
        const auto& all = content.listVM().snapshot().allActivities();
        return std::any_of(all.begin(), all.end(), [&](const ActivitySummary& s) { return s.id == item; });
    };
    const auto away = [&](std::initializer_list<Uuid> items) {
        return QTest::qWaitFor([&] {
            return std::all_of(items.begin(), items.end(), [&](const Uuid& i) { return !listed(i) && !store.fetchSummary(i); });
        }, 10000);
    };
    const auto back = [&](std::initializer_list<Uuid> items) {
        return QTest::qWaitFor([&] {
            return std::all_of(items.begin(), items.end(), [&](const Uuid& i) { return listed(i) && store.fetchSummary(i); });
        }, 10000);
    };
    QListView* rows = content.list()->list();
    main->model().navigation().setListSelection({id});
    QApplication::processEvents();
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Delete);
    ASSERT_TRUE(away({id}));
    EXPECT_TRUE(fs::exists(file)) << "the file stays while the deletion can be undone";
    commands->refresh();
    ASSERT_TRUE(command("undo")->isEnabled());
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler « Supprimer l'activité »"));

    QTest::keyClick(rows, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(back({id}));
    EXPECT_EQ(partsOf(id), before);
    EXPECT_TRUE(fs::exists(file));

    // Two rows through the menu's command: one step, which brings both back.
    main->model().navigation().setListSelection({id, other});
    choose("delete");
    ASSERT_TRUE(away({id, other}));
    commands->refresh();
    EXPECT_EQ(command("undo")->text(), QStringLiteral("Annuler « Supprimer 2 activités »"));
    command("undo")->trigger();
    ASSERT_TRUE(back({id, other}));
    EXPECT_EQ(partsOf(id), before);

    // Taken away again, then the step goes (as at the window's end): the deletion is final.
    commands->refresh();
    EXPECT_EQ(command("redo")->text(), QStringLiteral("Rétablir « Supprimer 2 activités »"));
    command("redo")->trigger();
    ASSERT_TRUE(away({id, other}));
    EXPECT_TRUE(fs::exists(file));
    main->model().librarySteps().clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.fetchTrashedActivities().empty(); }, 10000));
    EXPECT_TRUE(fs::exists(file)) << "a final deletion keeps the track's file";
    commands->refresh();
    EXPECT_FALSE(command("undo")->isEnabled());
    EXPECT_FALSE(store.fetchSummary(id));
}

// "Édition › Tout sélectionner" and Ctrl+A in the library list select every
// activity listed; in the search field they select its text, not the rows.
TEST_F(ActivityMenuTest, SelectAllTakesEveryActivityOfTheListAndOnlyTheTextOfAField)
{
    std::vector<Uuid> all;
    for (int i = 0; i < 4; ++i)
        all.push_back(addActivity({.title = "Sortie " + std::to_string(i), .start = 1.5e9 + 86400.0 * i}));
    MainWindow* main = openMain(4);
    ContentView& content = *test::AppShell::contentOf(*main);
    QListView* rows = content.list()->list();
    const auto selected = [&] {
        const auto& ids = main->model().navigation().listSelection();
        return std::set<Uuid>(ids.begin(), ids.end());
    };
    main->model().navigation().setListSelection({all[1]});
    QApplication::processEvents();
    rows->setFocus();
    choose("selectAll");
    EXPECT_TRUE(QTest::qWaitFor([&] { return selected() == std::set<Uuid>(all.begin(), all.end()); }, 5000));

    main->model().navigation().setListSelection({all[2]});
    QApplication::processEvents();
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selected().size() == all.size(); }, 5000));

    main->model().navigation().setListSelection({all[0]});
    auto* search = main->findChild<QLineEdit*>(QStringLiteral("activitySearch"));
    ASSERT_NE(search, nullptr);
    search->setText(QStringLiteral("Sortie"));
    search->setFocus();
    QApplication::processEvents();
    choose("selectAll");
    EXPECT_EQ(search->selectedText(), QStringLiteral("Sortie"));
}

} // namespace
} // namespace corvel
