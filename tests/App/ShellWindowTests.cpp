// The windows under the offscreen platform: one window per item and stage, the
// gate covering the main, item and stage windows but not the settings window,
// the badge, the shared update sheet, the key window's model, and
// Ctrl+Backspace left to a focused text field.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <pwd.h>
#include <unistd.h>

#include "Corvel/App/CorvelApp.h"
#include "Corvel/Shell/AppInfo.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateScreens.h"
#include "Corvel/Shell/VersionBadge.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/App/AppFixture.h"
#include "tests/App/HubFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {
namespace {

// Each test calls start() itself, so it can first write settings that the gate must find when it
// is built. The shell works on home.services, so home is declared first and outlives it.
struct ShellWindowTest : ::testing::Test {
    ShellHome home;
    /// The shell alone: no library in its windows.
    std::optional<AppShell> shell;

    // By default the gate has build 212 and no site, hence no feed to read. Tests of the feed pass
    // the base address of their own server.
    void start(std::int64_t build = 212, std::optional<std::string> site = std::nullopt)
    {
        shell.emplace(home.services, AppShell::Options{gateEnvironment(build, std::move(site)), false});
    }
    // Runs after the test body has returned, so the shell outlives the body's locals, such as a
    // FixedFeed, but goes before the temporary home.
    void TearDown() override { shell.reset(); }
};

TEST_F(ShellWindowTest, OpeningTheSameItemOrStageTwiceGivesOneWindow)
{
    start();
    WindowRegistry& windows = shell->windows();
    const Uuid id = Uuid::random();
    ItemWindow* first = windows.openItemWindow(id);
    EXPECT_EQ(windows.openItemWindow(id), first);
    EXPECT_NE(windows.openItemWindow(Uuid::random()), first);

    // A stage window is found by both ids together. The last check below keeps the activity and
    // changes only the other id, so a lookup by activity alone would fail it.
    const StageWindowRef ref{Uuid::random(), Uuid::random()};
    StageWindow* stage = windows.openStageWindow(ref);
    EXPECT_EQ(windows.openStageWindow(ref), stage);
    EXPECT_NE(windows.openStageWindow(StageWindowRef{ref.activityId, Uuid::random()}), stage);

    // Closed, it opens anew.
    first->close();
    // Deferred deletions wait for an event loop, which this test doesn't run. Delivering them by
    // hand destroys the closed window before the lookup, and `first` must not be used afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.itemWindow(id), nullptr);
    // itemWindow() only looks up, while openItemWindow() creates. The result is compared with null
    // and not with `first`, because a new window may be given the old one's address.
    EXPECT_NE(windows.openItemWindow(id), nullptr);

    // Opening an item window selects its item in its own model.
    EXPECT_EQ(windows.itemWindow(id)->model().navigation().listSelection(), AppNavigationModel::Selection{id});
}

TEST_F(ShellWindowTest, TheKeyWindowPublishesItsModelExceptStageAndSettingsWindows)
{
    start();
    WindowRegistry& windows = shell->windows();
    // A plain QWidget is enough here, as the test only needs a window that has no model to
    // publish.
    windows.setSettingsWindowFactory([] { return new QWidget(); });
    MainWindow* main = windows.openMainWindow();
    ItemWindow* item = windows.openItemWindow(Uuid::random());
    StageWindow* stage = windows.openStageWindow({Uuid::random(), Uuid::random()});
    QWidget* settings = windows.showSettingsWindow();

    windows.setKeyWindow(main);
    EXPECT_EQ(windows.keyWindowModel(), &main->model());
    windows.setKeyWindow(item);
    EXPECT_EQ(windows.keyWindowModel(), &item->model());
    // The item window was key just before, so null here shows that a stage window withdraws the
    // published model and doesn't leave the previous one in place.
    windows.setKeyWindow(stage);
    EXPECT_EQ(windows.keyWindowModel(), nullptr);
    windows.setKeyWindow(settings);
    EXPECT_EQ(windows.keyWindowModel(), nullptr);

    // The menus of every window follow the key window.
    auto* commands = main->findChild<AppMenuCommands*>();
    ASSERT_NE(commands, nullptr);
    // These commands belong to the main window, yet they must point at the item window's model
    // while that window is key.
    windows.setKeyWindow(item);
    EXPECT_EQ(commands->window(), &item->model());
    item->close();
    // Destroys the item window while it is still key. The commands must let go of its model, or
    // they would keep a dangling pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(commands->window(), nullptr);
    EXPECT_EQ(stage->menuBar()->actions().size(), 0) << "a stage window carries no menus";
}

TEST_F(ShellWindowTest, AStoredMinimumCoversMainItemAndStageWindowsButNotSettings)
{
    // Has to be stored before start() builds the gate. With no site given, the minimum can come
    // only from the settings: 212 is below 300, so the gate closes without any feed.
    home.services.defaults().set("updateLastKnownMinimumBuild", std::int64_t{300});
    start(212);
    WindowRegistry& windows = shell->windows();
    windows.setSettingsWindowFactory([this] { return new GatedWindow(shell->gate, false); });
    MainWindow* main = windows.openMainWindow();
    ItemWindow* item = windows.openItemWindow(Uuid::random());
    StageWindow* stage = windows.openStageWindow({Uuid::random(), Uuid::random()});
    // The cast gives null for any other type of window, which the assertion after the loop catches
    // before the pointer is used.
    auto* settings = qobject_cast<GatedWindow*>(windows.showSettingsWindow());
    for (GatedWindow* window : std::initializer_list<GatedWindow*>{main, item, stage}) {
        EXPECT_FALSE(window->showsNormalContent());
        ASSERT_NE(window->updateRequiredView(), nullptr);
        EXPECT_TRUE(window->updateRequiredView()->isVisible());
        EXPECT_FALSE(window->badge()->isVisible());
    }
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->showsNormalContent());
    EXPECT_TRUE(settings->badge()->isVisible());
}

TEST_F(ShellWindowTest, TheBadgeReadsAlphaAndTheVersionAndTakesNoClicks)
{
    start();
    MainWindow* main = shell->windows().openMainWindow();
    EXPECT_EQ(main->badge()->text(), QStringLiteral("ALPHA ") + QString::fromStdString(AppInfo::versionString()));
    // With this attribute Qt passes mouse events to whatever lies beneath the badge.
    EXPECT_TRUE(main->badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(main->badge()->isVisible());
    ItemWindow* item = shell->windows().openItemWindow(Uuid::random());
    EXPECT_TRUE(item->badge()->isVisible());
    EXPECT_EQ(item->badge()->text(), main->badge()->text());
}

// In every kind of window the badge lies under the content, never over it.
TEST_F(ShellWindowTest, TheBadgeCoversNoContentInAnyWindow)
{
    start();
    WindowRegistry& windows = shell->windows();
    windows.setSettingsWindowFactory([this] { return new GatedWindow(shell->gate, false); });
    auto* settings = qobject_cast<GatedWindow*>(windows.showSettingsWindow());
    ASSERT_NE(settings, nullptr);
    for (GatedWindow* window : std::initializer_list<GatedWindow*>{
             windows.openMainWindow(), windows.openItemWindow(Uuid::random()),
             windows.openStageWindow({Uuid::random(), Uuid::random()}), settings}) {
        auto* content = new QWidget;
        window->setContent(content);
        window->resize(900, 600);
        window->show();
        // Lets the show and layout events run, since the positions measured below are settled only
        // after them.
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->badge()->isVisible());
        // Both rectangles are mapped to the window's coordinates, because the badge and the
        // content may have different parents and could not be compared otherwise.
        const QRect badge(window->badge()->mapTo(window, QPoint(0, 0)), window->badge()->size());
        const QRect covered(content->mapTo(window, QPoint(0, 0)), content->size());
        EXPECT_FALSE(badge.intersects(covered)) << window->metaObject()->className();
        // An empty rectangle intersects nothing, so without this check content squeezed to no
        // height would pass the one above.
        EXPECT_GT(covered.height(), 0);
        // QRect::bottom() is the last row inside the rectangle. In a window 600 high the badge's
        // last row must be 588 or lower, which leaves at most 11 rows under it.
        EXPECT_LE(window->height() - badge.bottom(), 12) << "bottom-leading corner";
        EXPECT_EQ(badge.left(), 8);
    }
}

/// A feed served on 127.0.0.1 with a fixed answer.
struct FixedFeed {
    // Before the server: a request still in flight at the end reads it.
    std::string body;
    LoopbackServer server;
    explicit FixedFeed(std::string answer) : body(std::move(answer))
    {
        // The handler reads `body` anew at each request, so a test can change the answer while the
        // server runs. It captures this, so a FixedFeed must stay where it was built.
        server.http.Get("/version.json", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/json");
        });
        server.start();
    }
};

/// Serves the event loop until `done` (the limit only ends a test that hangs).
template <typename F>
bool waitForShell(F done)
{
    // Returns true as soon as `done` holds and false after 10000 ms. Events are processed
    // meanwhile, so replies and deferred work can arrive.
    return QTest::qWaitFor(done, 10000);
}

// Build 212 lies between the minimum 200 and the latest 215, so the update is offered in a sheet
// and the windows stay usable. The second window opens when the sheet is already up and must show
// it too.
TEST_F(ShellWindowTest, EveryMainWindowShowsTheSheetAndClosingItInOneClosesItInAll)
{
    FixedFeed feed(R"({"latestBuild": 215, "minimumBuild": 200, "notes": "Nouveautés"})");
    start(212, feed.server.base());
    MainWindow* first = shell->windows().openMainWindow();
    ASSERT_TRUE(waitForShell([&] { return first->updateSheet() != nullptr; }));
    MainWindow* second = shell->windows().openMainWindow();
    ASSERT_TRUE(waitForShell([&] { return second->updateSheet() != nullptr; }));
    EXPECT_EQ(first->updateSheet()->findChild<QLabel*>(QStringLiteral("latestBuildLabel"))->text(),
              QStringLiteral("Build 215"));

    // Return runs "Mettre à jour", which closes the sheet everywhere and runs the update action.
    int updates = 0;
    first->setUpdateAction([&updates] { ++updates; });
    QTest::keyClick(first->updateSheet(), Qt::Key_Return);
    // Two windows show the sheet, but the action runs once, for the window where the key was
    // pressed.
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(shell->gate.showUpdateSheet());
    EXPECT_TRUE(waitForShell([&] { return !first->updateSheet() && !second->updateSheet(); }));
}

// Build 212 is below the minimum 213, so the content is replaced. No sheet appears, although 215
// is newer as well.
TEST_F(ShellWindowTest, AReadThatRaisesTheMinimumReplacesTheContentAndALoweredOneBringsItBack)
{
    FixedFeed feed(R"({"latestBuild": 215, "minimumBuild": 213})");
    start(212, feed.server.base());
    MainWindow* main = shell->windows().openMainWindow();
    ASSERT_TRUE(waitForShell([&] { return shell->gate.mustUpdate(); }));
    EXPECT_FALSE(main->showsNormalContent());
    EXPECT_EQ(main->updateSheet(), nullptr);

    // The update-required screen reads the feed again when shown: a lowered minimum reopens the window.
    feed.body = R"({"latestBuild": 215, "minimumBuild": 100})";
    // Calling show() on a visible widget sends no show event, so the screen is hidden first to
    // make the next call count as a new showing.
    main->updateRequiredView()->hide();
    main->updateRequiredView()->show();
    ASSERT_TRUE(waitForShell([&] { return !shell->gate.mustUpdate(); }));
    EXPECT_TRUE(main->showsNormalContent());
}

TEST_F(ShellWindowTest, CtrlBackspaceInATextFieldDeletesAWordNotTheSelection)
{
    start();
    MainWindow* main = shell->windows().openMainWindow();
    auto* field = new QLineEdit(QStringLiteral("Col du Galibier"));
    main->setContent(field);
    main->activateWindow();
    // A widget gets the keyboard focus only in an active window, so the test can't go on to
    // setFocus() before this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    shell->windows().setKeyWindow(main);
    const Uuid id = Uuid::random();
    main->model().navigation().setListSelection({id});
    field->setFocus();
    // Moves the cursor to the end without marking text. Ctrl+Backspace then removes only the word
    // before it, "Galibier", and leaves the space.
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("Col du "));
    EXPECT_EQ(main->model().navigation().listSelection(), AppNavigationModel::Selection{id});

    // Without a focused text field the shortcut deletes the selection.
    field->clearFocus();
    main->setFocus();
    QTest::keyClick(main, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(waitForShell([&] { return main->model().navigation().listSelection().empty(); }));
}

TEST_F(ShellWindowTest, ItemAndStageWindowsShowLoadingThenTheirFindings)
{
    start();
    const ActivitySummary activity = summary("Sortie"), route = summary("Boucle", true);
    // The list starts empty and receives its two summaries only at reload(), so the window passes
    // through loading first. The summaries are captured by value, so the factory doesn't depend on
    // the test's locals for them.
    shell->windows().setListModelFactory([activity, route](SqliteActivityRepository&) {
        auto list = std::make_unique<FixedListModel>();
        list->pendingActivities = std::vector<ActivitySummary>{activity, route};
        return list;
    });
    ItemWindow* found = shell->windows().openItemWindow(route.id);
    ASSERT_TRUE(waitForShell([&] { return found->shownContent() != ItemContent::loading; }));
    EXPECT_EQ(found->shownContent(), ItemContent::route);
    EXPECT_EQ(found->windowTitle(), QStringLiteral("Boucle"));

    // This id is in neither summary. Because the list isn't empty, the window can conclude that
    // the item is missing, whereas the same kind of id over an empty list, further down, stays at
    // loading.
    ItemWindow* missing = shell->windows().openItemWindow(Uuid::random());
    ASSERT_TRUE(waitForShell([&] { return missing->shownContent() != ItemContent::loading; }));
    EXPECT_EQ(missing->shownContent(), ItemContent::notFound);
    EXPECT_NE(missing->findChild<QLabel*>(QStringLiteral("contentUnavailableTitle")), nullptr);

    StageWindow* stage = shell->windows().openStageWindow({Uuid::random(), Uuid::random()});
    EXPECT_EQ(stage->findChild<QLabel*>(QStringLiteral("contentUnavailableTitle"))->text(),
              QStringLiteral("Étape introuvable"));

    // An empty library keeps showing "Chargement…".
    shell->windows().setListModelFactory([](SqliteActivityRepository&) { return std::make_unique<FixedListModel>(); });
    ItemWindow* empty = shell->windows().openItemWindow(Uuid::random());
    // A state that must not change can't be awaited with a condition, so the test lets all pending
    // work finish and then looks.
    ASSERT_TRUE(test::quiesce()); // what opening it set going has run its course
    EXPECT_EQ(empty->shownContent(), ItemContent::loading);
    EXPECT_NE(empty->findChild<QWidget*>(QStringLiteral("loadingView")), nullptr);

    // The item window reloads at each change of the library revision.
    FixedListModel* list = nullptr;
    // The window gets ownership of the model and the test keeps a bare pointer to read its
    // counter. `list` is null until openItemWindow() has called the factory.
    shell->windows().setListModelFactory([&list](SqliteActivityRepository&) {
        auto made = std::make_unique<FixedListModel>();
        list = made.get();
        return made;
    });
    shell->windows().openItemWindow(Uuid::random());
    // Opening the window may already have reloaded the list, so the count is compared with its
    // value at this point and not with zero.
    const int before = list->reloads;
    home.services.setLibraryRevision(home.services.libraryRevision() + 1);
    // No wait is needed: reload() raises the counter before anything else, in the very call that
    // the revision change sets off.
    EXPECT_EQ(list->reloads, before + 1);
}

TEST(DriveFolder, TheDriveFolderGetsItsMarkerOrOneUnavailableLine)
{
    TempDir dir;
    CorvelApp::prepareDriveFolder(dir.path() / "Drive");
    std::ifstream marker(dir.path() / "Drive" / "Documents" / ".initialized");
    std::string text((std::istreambuf_iterator<char>(marker)), {});
    EXPECT_EQ(text, "Corvel initialized\n");
    // A second start rewrites it.
    std::ofstream(dir.path() / "Drive" / "Documents" / ".initialized") << "old";
    // The marker must be replaced and not extended: appending would give "oldCorvel initialized".
    // The temporary stream above is closed at the end of its statement, so "old" is on disk by
    // now.
    CorvelApp::prepareDriveFolder(dir.path() / "Drive");
    std::ifstream again(dir.path() / "Drive" / "Documents" / ".initialized");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), "Corvel initialized\n");

    testing::internal::CaptureStderr();
    CorvelApp::prepareDriveFolder(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corvel: Drive folder unavailable\n");
}

TEST_F(ShellWindowTest, TheApplicationMarksTheDriveFolderOfItsOwnHub)
{
    start();
    const auto marker = home.dir.path() / "data" / "Drive" / "Documents" / ".initialized";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 5000));
    // The file can exist before its text is written. Waiting for the pool lets its tasks end
    // before the temporary home is removed.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(TestHome, WhatTheApplicationFindsOfTheUsersFoldersIsATemporaryFolder)
{
    // The shared hub, the tile cache and the calendar file are reached through these folders.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Taken from the user database and not from HOME, which a test run may have redirected.
    const std::filesystem::path realHome = user->pw_dir;
    for (const auto& folder : {AppFolders::dataFolder(), AppFolders::configFolder(), AppFolders::cacheFolder()}) {
        // From /home/u, the folder /tmp/x/data is ../../tmp/x/data and passes, while
        // /home/u/.cache is .cache and fails. The path is empty when neither can be expressed from
        // the other.
        const auto relative = folder.lexically_relative(realHome);
        EXPECT_TRUE(relative.empty() || *relative.begin() == "..") << folder;
        // rfind() with position 0 can match only at the start, so this tests that the folder's
        // path begins with the temporary directory.
        EXPECT_EQ(folder.string().rfind(std::filesystem::temp_directory_path().string(), 0), 0u) << folder;
    }
}

} // namespace
} // namespace corvel::test
