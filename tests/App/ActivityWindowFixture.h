#pragma once
// The activity screen in a real main window over the test's hub: the screen
// registered with its maps on a loopback tile server, real track files
// imported from the shared real data, and a main window opened on one
// activity until its loads have landed.

#include <QTest>

#include <filesystem>
#include <string>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/TileServer.h"

namespace corvel::test {

class ActivityWindowTest : public ActivityTest {
protected:
    ActivityWindowTest()
    {
        ActivityScreenOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerActivityScreen(shell.windows(), options);
    }

    Uuid importReal(const std::string& relative, const std::string& title)
    {
        const ImportProposal p = hub.importer().proposeImport(std::filesystem::path(CORVEL_REALDATA_DIR) / relative);
        return hub.importer().commitImport(p, ActivityType::hiking, title);
    }

    /// The screen of the activity in a new main window, loaded.
    ActivityDetailView* openScreen(const Uuid& id)
    {
        main = shell.openMain(hub.repository().fetchSummaries().size(), 20000);
        main->show();
        content = AppShell::contentOf(*main);
        main->model().navigation().setListSelection({id});
        auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
        EXPECT_NE(screen, nullptr);
        if (screen) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading() && screen->model().hasTrack(); },
                                        20000));
        }
        return screen;
    }

    TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    AppShell shell{hub};
    MainWindow* main = nullptr;
    ContentView* content = nullptr;
};

} // namespace corvel::test
