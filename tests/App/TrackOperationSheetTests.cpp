// The track-operation sheets in a real main window over a real store: split,
// simplify and clean opened from the activity screen through their menu
// commands, merge of two activities selected in the list through its menu
// command, each result read back from the store; a failure keeps the sheet
// open with its slider where it was; a track too short says so.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/TrackOperations/CleanTrackModel.h"
#include "Corvel/TrackOperations/MergeTracksModel.h"
#include "Corvel/TrackOperations/SimplifyTrackModel.h"
#include "Corvel/TrackOperations/SplitTrackModel.h"
#include "Corvel/TrackOperations/TrackOperationMap.h"
#include "Corvel/TrackOperations/TrackOperationSheets.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/App/MergeCommand.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/TrackOperationFixtures.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

// Each test fills the store first, then opens the window, selects an activity and triggers the
// menu command, as a user would. The sheets are found as children of the main window and driven
// through their real sliders and buttons; results are read from the repository.
class TrackOperationSheetTest : public test::ActivityTest {
protected:
    TrackOperationSheetTest()
    {
        // Registered in the constructor, hence before a test body can open a window. The `shell`
        // and `session` members used here are already built when this body runs.
        ActivityScreenOptions options;
        options.tiles = tileSource();
        registerActivityScreen(shell.windows(), options);
    }
    // The source borrows `session` by pointer, and its servers are set to the address of the
    // test's own tile server.
    TrackMapView::TileSource tileSource() { return {&session, TileServers::allAt(tiles.baseUrl())}; }

    // `count` is the number of activities already stored. Waiting for the list to reach it keeps a
    // test from selecting a row before the library has loaded.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.windows().openMainWindow();
        window->resize(1280, 800);
        content = window->findChild<ContentView*>();
        content->setMapTileSource(tileSource());
        window->show();
        // Expectations rather than assertions, because a fatal gtest assertion cannot be used in a
        // function that returns a value. The same holds for the other helpers here that return
        // something.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == count; }, 10000));
        shell.windows().setKeyWindow(window);
        return window;
    }
    /// Shows `id` in the detail column, its track loaded.
    ActivityDetailView* showActivity(MainWindow* main, const Uuid& id)
    {
        // The selection is set on the navigation model, and the content view must answer with a
        // detail screen. Waiting for its track matters because the commands run next work on that
        // track.
        main->model().navigation().setListSelection({id});
        auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading() && screen->model().hasTrack(); },
                                        10000));
        }
        return screen;
    }
    void runCommand(MainWindow* main, const char* name)
    {
        auto* commands = main->findChild<AppMenuCommands*>();
        ASSERT_NE(commands, nullptr);
        QAction* action = commands->action(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }
    // Looks the sheet up anew at each try, since it may not exist yet when the command returns. A
    // `shownState()` of 0 means it has not settled; the tests below expect 2 for a usable track
    // and 1 for one too short. The result is null if no sheet ever appeared.
    template <typename Sheet>
    Sheet* openedSheet(MainWindow* main)
    {
        Sheet* sheet = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = main->findChild<Sheet*>();
                return sheet && sheet->isVisible() && sheet->shownState() != 0;
            },
            10000));
        return sheet;
    }
    /// Presses the apply button and waits for the sheet to close.
    template <typename Sheet>
    bool applyAndClose(Sheet* sheet)
    {
        // Closing may delete the sheet, and `QPointer` turns null when it does, so the wait never
        // reads a dead object. After a true result the caller must treat its own pointer as gone.
        QPointer<Sheet> alive(sheet);
        EXPECT_TRUE(sheet->applyButton()->isEnabled());
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 15000);
    }
    Track storedTrack(const Uuid& id) { return TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)); }

    // The order matters: members are destroyed in reverse, so the shell and its windows go before
    // the session their maps point to, and the tile server goes last. `content` belongs to its
    // window and is null until `openMain()` runs.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
    ContentView* content = nullptr;
};

TEST_F(TrackOperationSheetTest, SplitFromTheMenuStoresTwoHalvesWhereTheSliderWas)
{
    const Uuid id = addActivity({.title = "Traversée", .points = 200});
    MainWindow* main = openMain(1);
    showActivity(main, id);
    runCommand(main, "split");
    auto* sheet = openedSheet<SplitTrackSheet>(main);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->shownState(), 2);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Découper la trace"));
    EXPECT_EQ(sheet->size(), QSize(660, 580));
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->applyButton()->text(), QStringLiteral("Découper en deux"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->map()->hasFramed(); }, 5000));

    // The slider works in whole steps, so the index is read back from the model instead of being
    // computed from the fraction, and the label and badge are compared with that same model.
    sheet->slider()->setValue(SplitTrackSheet::sliderSteps / 4);
    const std::size_t index = sheet->model().splitIndex();
    EXPECT_EQ(sheet->positionLabel()->text(), sheet->model().positionText());
    ASSERT_TRUE(sheet->map()->badge());
    EXPECT_EQ(sheet->map()->badge()->coordinate, (*sheet->model().coordinates())[index]);
    // Taken once the map has framed the track; before that the camera could still change by itself
    // and the comparison would prove nothing.
    const MapCamera framed = sheet->map()->camera();
    sheet->slider()->setValue(SplitTrackSheet::sliderSteps / 3);
    EXPECT_EQ(sheet->map()->camera(), framed) << "a slider step does not re-frame the map";
    // Back to a quarter, because `index` was read there and the sizes of the stored halves are
    // checked against it.
    sheet->slider()->setValue(SplitTrackSheet::sliderSteps / 4);

    ASSERT_TRUE(applyAndClose(sheet));
    // The source stays beside its two halves, which makes three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 3; }, 10000));
    const auto first = test::activitiesTitled(hub.repository(), "Traversée (1/2)");
    const auto second = test::activitiesTitled(hub.repository(), "Traversée (2/2)");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(storedTrack(first[0].id).size(), index + 1);
    EXPECT_EQ(storedTrack(second[0].id).size(), 200 - index);

    // A second request opens a fresh sheet at its defaults.
    runCommand(main, "split");
    auto* again = openedSheet<SplitTrackSheet>(main);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->model().fraction(), 0.5);
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    // Cancelling must remove the sheet from the window, not just hide it; otherwise a later
    // `findChild()` could return the old one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->findChild<SplitTrackSheet*>() == nullptr; }, 5000));
}

TEST_F(TrackOperationSheetTest, SimplifyAndCleanFromTheMenuStoreWhatTheyShow)
{
    // The fixture's track runs straight north over a 60 m summit: at 50 m
    // only its ends and the summit are left, the profile's shape being kept with the plan's.
    const Uuid straight = addActivity({.title = "Droite", .start = 1.71e9, .points = 200});
    const Uuid jumpy = test::addStoredTrack(hub.repository(), "Sautillante", 1.70e9, test::trackWithOneJump());
    MainWindow* main = openMain(2);

    showActivity(main, straight);
    runCommand(main, "simplify");
    auto* simplify = openedSheet<SimplifyTrackSheet>(main);
    ASSERT_NE(simplify, nullptr);
    EXPECT_EQ(simplify->titleLabel()->text(), QStringLiteral("Simplifier la trace"));
    EXPECT_EQ(simplify->valueLabel()->text(), QStringLiteral("10 m"));
    simplify->slider()->setValue(0);
    EXPECT_EQ(simplify->countsLabel()->text(), QStringLiteral("Points : 200 → 200 (réduction 0 %)"));
    // The order is the drawing order: entry 0 is the full track, entry 1 the simplified one, and
    // the next check reads its size.
    ASSERT_EQ(simplify->map()->lines().size(), 2u) << "the whole track under the simplified one";
    EXPECT_EQ(simplify->map()->lines()[1].coordinates->size(), 200u);
    simplify->slider()->setValue(SimplifyTrackSheet::sliderSteps);
    EXPECT_EQ(simplify->valueLabel()->text(), QStringLiteral("50 m"));
    // 197 of 200 points go, which is 98.5 %, and the label shows 98.
    EXPECT_EQ(simplify->countsLabel()->text(), QStringLiteral("Points : 200 → 3 (réduction 98 %)"));
    ASSERT_TRUE(applyAndClose(simplify));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::activitiesTitled(hub.repository(), "Droite (simplifié)").size() == 1; }, 10000));
    EXPECT_EQ(storedTrack(test::activitiesTitled(hub.repository(), "Droite (simplifié)")[0].id).size(), 3u);

    showActivity(main, jumpy);
    runCommand(main, "clean");
    auto* clean = openedSheet<CleanTrackSheet>(main);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->titleLabel()->text(), QStringLiteral("Nettoyer les points aberrants"));
    EXPECT_EQ(clean->valueLabel()->text(), QStringLiteral("200 km/h"));
    EXPECT_EQ(clean->countLabel()->text(), QStringLiteral("1 point(s) seront retirés"));
    ASSERT_EQ(clean->map()->dots().size(), 1u);
    // Point 5 lies 610 m from point 4 and one second after it, far above 200 km/h. Its dot must
    // sit on the coordinate of the full track, as the cleaned one no longer has that point.
    EXPECT_EQ(clean->map()->dots()[0].coordinate, (*clean->model().coordinates())[5]);
    ASSERT_TRUE(applyAndClose(clean));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::activitiesTitled(hub.repository(), "Sautillante (nettoyé)").size() == 1; }, 10000));
    const Track cleaned = storedTrack(test::activitiesTitled(hub.repository(), "Sautillante (nettoyé)")[0].id);
    EXPECT_EQ(cleaned.size(), 19u);
}

// "Inverser" and "Simplifier" each make a copy, which is a step of the window:
// undone, the copy leaves the library; redone, it comes back; its step gone
// while it is away, its deletion is final and its file leaves the synced folder.
TEST_F(TrackOperationSheetTest, TheReversedAndSimplifiedCopiesAreUndoneAndTheirFilesGoOnceThatIsFinal)
{
    const Uuid source = addActivity({.title = "Droite", .points = 200});
    MainWindow* main = openMain(1);
    auto* commands = main->findChild<AppMenuCommands*>();
    ASSERT_NE(commands, nullptr);
    // The same two actions serve both cases of the loop. Their text and enabled state are brought
    // up to date by `refresh()`, so it is called before they are read.
    QAction* undo = commands->action(QStringLiteral("undo"));
    QAction* redo = commands->action(QStringLiteral("redo"));
    // Gives nothing when no activity has the title, which is how a copy that has been undone looks
    // from here.
    const auto copyTitled = [&](const std::string& title) -> std::optional<ActivitySummary> {
        const auto found = test::activitiesTitled(hub.repository(), title);
        return found.empty() ? std::nullopt : std::optional(found[0]);
    };
    struct Case {
        const char* command;
        std::string title;
        QString step;
    };
    // Each round has to leave the library with just the source, because the next one starts from
    // it and waits for counts that depend on it.
    for (const Case& c : {Case{"reverse", "Droite (sens inversé)", QStringLiteral("Inverser le sens de la trace")},
                          Case{"simplify", "Droite (simplifié)", QStringLiteral("Simplifier la trace")}}) {
        SCOPED_TRACE(c.command);
        showActivity(main, source);
        runCommand(main, c.command);
        // "reverse" makes its copy at once, while "simplify" goes through its sheet first.
        if (std::string(c.command) == "simplify") {
            auto* sheet = openedSheet<SimplifyTrackSheet>(main);
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(applyAndClose(sheet));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return copyTitled(c.title).has_value(); }, 15000));
        // Kept from before the undo, when the copy can still be fetched: its id and file name are
        // needed to recognise it after the redo and to follow its file.
        const ActivitySummary copy = *copyTitled(c.title);
        ASSERT_FALSE(copy.sourceFileName.empty());
        const std::filesystem::path file = hub.storage().fileURL(copy.sourceFileName);
        EXPECT_TRUE(std::filesystem::exists(file));
        ASSERT_TRUE(QTest::qWaitFor([&] { commands->refresh(); return undo->isEnabled(); }, 10000));
        EXPECT_EQ(undo->text(), QStringLiteral("Annuler « %1 »").arg(c.step));

        undo->trigger();
        // The store and the list are both awaited, as the list follows the store with a delay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !copyTitled(c.title) && content->listVM().snapshot().allActivities().size() == 1; },
                                    10000));
        EXPECT_TRUE(std::filesystem::exists(file)) << "the copy's file stays while it can come back";
        commands->refresh();
        EXPECT_EQ(redo->text(), QStringLiteral("Rétablir « %1 »").arg(c.step));
        redo->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return copyTitled(c.title).has_value(); }, 10000));
        // The same id shows that redo brings back the copy itself and does not run the operation a
        // second time.
        EXPECT_EQ(copyTitled(c.title)->id, copy.id);

        undo->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !copyTitled(c.title); }, 10000));
        // With the copy undone, its step is what could still bring it back. Dropping the steps
        // makes the deletion final, so its file and its entry in the trash must both go. Cleared
        // while the copy was in the library, the steps would leave nothing to delete.
        main->model().librarySteps().clear();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(file); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
    }
    EXPECT_TRUE(hub.repository().fetchSummary(source));
}

TEST_F(TrackOperationSheetTest, CleanWithNothingToRemoveCannotApplyAndAShortTrackSaysSo)
{
    // 10 m every 10 s is 3.6 km/h, well under the lowest limit of 50 km/h, so no slider position
    // finds a point to remove.
    Track calm;
    for (int i = 0; i < 20; ++i)
        calm.push_back(test::northOf(10.0 * i, 10.0 * i));
    const Uuid quiet = test::addStoredTrack(hub.repository(), "Calme", 1.70e9, calm);
    const Uuid tiny = addActivity({.title = "Trois points", .start = 1.71e9, .points = 3});
    MainWindow* main = openMain(2);

    showActivity(main, quiet);
    runCommand(main, "clean");
    auto* clean = openedSheet<CleanTrackSheet>(main);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->countLabel()->text(), QStringLiteral("0 point(s) seront retirés"));
    EXPECT_FALSE(clean->applyButton()->isEnabled());
    // The lowest limit is the strictest, the one most likely to enable the button.
    clean->slider()->setValue(clean->slider()->minimum());
    EXPECT_EQ(clean->valueLabel()->text(), QStringLiteral("50 km/h"));
    EXPECT_FALSE(clean->applyButton()->isEnabled());
    EXPECT_TRUE(clean->map()->dots().empty());
    QTest::mouseClick(clean->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->findChild<CleanTrackSheet*>() == nullptr; }, 5000));

    showActivity(main, tiny);
    runCommand(main, "split");
    auto* split = openedSheet<SplitTrackSheet>(main);
    ASSERT_NE(split, nullptr);
    // Three points are enough to clean a track but not to split it, so the sheet opens with its
    // message in place of the controls.
    EXPECT_EQ(split->shownState(), 1);
    ASSERT_NE(split->tooShortView(), nullptr);
    EXPECT_EQ(split->tooShortView()->titleLabel().text(), QStringLiteral("Trace trop courte"));
    EXPECT_EQ(split->tooShortView()->descriptionLabel().text(),
              QStringLiteral("Pas assez de points pour découper cette trace."));
}

TEST_F(TrackOperationSheetTest, AFailedSplitKeepsTheSheetOpenWithItsSlider)
{
    const Uuid id = addActivity({.title = "Changée", .points = 60});
    MainWindow* main = openMain(1);
    showActivity(main, id);
    runCommand(main, "split");
    auto* sheet = openedSheet<SplitTrackSheet>(main);
    ASSERT_NE(sheet, nullptr);
    // Moved before the stored track is replaced, and far from the default of one half, so that a
    // sheet reset by the failure would show.
    sheet->slider()->setValue(SplitTrackSheet::sliderSteps * 9 / 10);
    // The stored track changed since the sheet read it: the hub refuses the cut.
    hub.repository().updateTrack(id, TrackPointCodec::encode(Track{test::northOf(0, 0), test::northOf(10, 10)}),
                                 ActivityStats{});
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.importError().isEmpty(); }, 10000));
    // Awaited after the error, since being idle alone could not tell an operation that has ended
    // from one not yet begun. The button and slider are then read in their final state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isWorking(); }, 10000));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    EXPECT_EQ(sheet->applyButton()->text(), QStringLiteral("Découper en deux"));
    EXPECT_EQ(sheet->slider()->value(), SplitTrackSheet::sliderSteps * 9 / 10);
    EXPECT_EQ(hub.importError(), QStringLiteral("Point de découpe trop proche d'une extrémité."));
}

TEST_F(TrackOperationSheetTest, TwoActivitiesSelectedInTheListMergeThroughTheMenuCommand)
{
    const Track morning{test::northOf(0, 0), test::northOf(10, 10), test::northOf(20, 20)};
    const Track afternoon{test::northOf(100, 1000), test::northOf(110, 1010)};
    // The later activity is stored first, so the order expected in the sheet cannot come from the
    // order of insertion.
    const Uuid late = test::addStoredTrack(hub.repository(), "Après-midi", 1.70e9 + 5000, afternoon);
    const Uuid early = test::addStoredTrack(hub.repository(), "Matin", 1.70e9, morning);
    MainWindow* main = openMain(2);

    // Both rows selected in the list, as a click and a Ctrl-click do.
    auto* view = main->findChild<ActivityListView*>()->list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == 2; }, 10000));
    // The rows are clicked by position without knowing which activity each one shows; selecting
    // both is what counts here.
    const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
    const QPoint second = view->visualRect(view->model()->index(1, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->model().selectedActivities().size() == 2; }, 5000));
    shell.windows().setKeyWindow(main);
    auto* commands = main->findChild<AppMenuCommands*>();
    // The command depends on the selection and may be enabled a moment later; triggering a
    // disabled `QAction` does nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands->action(QStringLiteral("merge"))->isEnabled(); }, 5000));
    runCommand(main, "merge");

    auto* command = content->findChild<MergeCommand*>();
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->showMergeSheet());
    ASSERT_EQ(command->mergeCandidates().size(), 2u);
    auto* sheet = openedSheet<MergeTracksSheet>(main);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Fusionner 2 traces"));
    EXPECT_EQ(sheet->size(), QSize(680, 660));
    // The sheet can be visible before its tracks are read, and the rows are needed for the checks
    // and clicks that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->rows().size() == 2; }, 10000));
    EXPECT_EQ(sheet->rows()[0].title->text(), QStringLiteral("Matin")) << "the earlier first";
    // The first row cannot go up nor the last one down, so a click cannot ask for a move past
    // either end.
    EXPECT_FALSE(sheet->rows()[0].up->isEnabled());
    EXPECT_FALSE(sheet->rows()[1].down->isEnabled());
    EXPECT_EQ(sheet->map()->dots().size(), 4u) << "a start and an end marker per track";

    // The morning reversed and joined after the afternoon.
    QTest::mouseClick(sheet->rows()[0].reverse, Qt::LeftButton);
    EXPECT_EQ(sheet->rows()[0].direction->text(), QStringLiteral("sens inversé"));
    QTest::mouseClick(sheet->rows()[0].down, Qt::LeftButton);
    ASSERT_EQ(sheet->rows()[1].title->text(), QStringLiteral("Matin"));
    // Dots come in pairs, start then end, in row order: index 2 is the start of the second row.
    // "Matin" is now there and reversed, so its start is its former last point.
    EXPECT_EQ(sheet->map()->dots()[2].coordinate.latitude, morning[2].latitude) << "its start is its old end";
    ASSERT_TRUE(applyAndClose(sheet));
    EXPECT_FALSE(command->showMergeSheet());
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 3; }, 10000));
    const auto made = test::activitiesTitled(hub.repository(), "Matin (fusion)");
    ASSERT_EQ(made.size(), 1u);
    const Track joined = storedTrack(made[0].id);
    ASSERT_EQ(joined.size(), 5u);
    // The order is two points of the afternoon, then the three of the morning backwards. 1e-6° is
    // about 0.1 m, far less than the 10 m between neighbouring points, so a wrong order cannot
    // pass.
    EXPECT_NEAR(joined[0].latitude, afternoon[0].latitude, 1e-6);
    EXPECT_NEAR(joined[2].latitude, morning[2].latitude, 1e-6);
    EXPECT_NEAR(joined[4].latitude, morning[0].latitude, 1e-6);
    (void)late;
    (void)early;
}

// The preview's own lines and markers are part of the map's scene, so the one
// map renderer draws them, in the view's frames as in a picture of it.
TEST(TrackOperationMapTest, ItsLinesAndMarkersAreDrawnAsPartOfTheMapsScene)
{
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    TrackOperationMap map(TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())});
    map.resize(400, 300);
    const QColor lineColor(200, 0, 200), dotColor(0, 190, 0);
    // Held by shared pointer because the map recognises unchanged coordinates by the object, as
    // the later check on `kept` relies on.
    auto coords = std::make_shared<const std::vector<Coordinate>>(
        std::vector<Coordinate>{{45.0, 6.0}, {45.01, 6.02}, {45.02, 6.0}, {45.03, 6.03}});
    map.setLines({{coords, lineColor, 6}});
    map.setDots({{coords->front(), dotColor, 11, Qt::white, 2}});
    map.setBadge(TrackOperationMap::Badge{coords->back(), QStringLiteral("scissors.circle.fill"), Qt::red,
                                          QStringLiteral("Coupe")});
    map.show();
    QTRY_VERIFY_WITH_TIMEOUT(map.hasFramed(), 10000);

    // A scene is a snapshot: it keeps what was set at this moment and stays usable for comparison
    // after the map changes.
    const MapScene scene = map.scene();
    ASSERT_EQ(scene.stretches.size(), 1u);
    EXPECT_EQ(scene.stretches[0].style.width, 6);
    EXPECT_EQ(scene.stretches[0].style.fallback, lineColor);
    ASSERT_EQ(scene.stretches[0].lines->size(), 1u);
    EXPECT_EQ(scene.stretches[0].lines->front().points.size(), coords->size());
    EXPECT_EQ(scene.markers.size(), 2u) << "the dot and the badge";
    // A picture at another ratio than the screen's takes markers made at its own, as sharp.
    for (const MapSceneImage& marker : map.scene(2).markers)
        EXPECT_EQ(marker.image.devicePixelRatio(), 2);
    for (const MapSceneImage& marker : map.scene(1).markers)
        EXPECT_EQ(marker.image.devicePixelRatio(), 1);
    // The same coordinates keep their polyline, so the renderer keeps the paths it made of it.
    const auto kept = scene.stretches[0].lines;
    map.setLines({{coords, lineColor, 6}});
    // Compares pointers, not contents: an equal but newly built polyline would fail, and would
    // make the renderer build its paths again.
    EXPECT_EQ(map.scene().stretches[0].lines, kept);
    map.setDots({});
    map.setBadge(std::nullopt);
    EXPECT_TRUE(map.scene().markers.empty());
    // The dot is put back because the pictures below count its colour; the badge stays off.
    map.setDots({{coords->front(), dotColor, 11, Qt::white, 2}});

    for (double ratio : {1.0, 2.0}) {
        // The image has 400 × 300 logical points but `ratio` times as many pixels each way. With
        // its device pixel ratio set, the painter keeps working in the view's coordinates.
        QImage image(static_cast<int>(400 * ratio), static_cast<int>(300 * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            map.render(painter, ratio);
        }
        const auto count = [&image](QColor c) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    // Adds one for a pixel whose three channels differ from the colour by less
                    // than 40 in total, which lets in slightly blended edges but not the white
                    // ground or the other colour.
                    n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40;
                }
            return n;
        };
        // The minimum grows with the ratio for the line and with its square for the dot, which is
        // an area: 30 pixels at 1, 120 at 2. A marker drawn at screen size in the larger picture
        // would have a quarter of the pixels.
        EXPECT_GT(count(lineColor), 200 * ratio) << ratio;
        EXPECT_GT(count(dotColor), 30 * ratio * ratio) << ratio;
    }
    // The tiles asked for end before the map and its session go.
    QTRY_VERIFY_WITH_TIMEOUT(map.baseTiles()->inFlight().empty(), 20000);
}

} // namespace
} // namespace corvel
