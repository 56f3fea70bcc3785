#pragma once
// The application as main() builds it, over a test's hub: the update gate, the
// application object and the library (its list, content and modes' screens)
// installed in its registry. Tests that
// open windows hold one, after the servers and tile sessions the windows use,
// so that the windows close (and their requests end) before those go.

#include <QApplication>
#include <QTest>

#include <cstddef>
#include <utility>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Map/MapModeScreen.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Statistics/StatisticsScreen.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {

class AppShell {
public:
    struct Options {
        UpdateGate::Environment environment = gateEnvironment(212);
        bool library = true; ///< the library's list and content in every main window
    };

    explicit AppShell(AppServices& hub) : AppShell(hub, Options{}) {}
    AppShell(AppServices& hub, Options options) : gate(hub.defaults(), std::move(options.environment)), app(hub, gate)
    {
        if (options.library) {
            installLibraryWindow(app.windows(), hub);
            registerStatisticsScreen(app.windows());
            registerMapModeScreen(app.windows());
        }
    }
    ~AppShell() { closeAll(); }
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    WindowRegistry& windows() const { return app.windows(); }

    /// A new main window at 1280×800 (not shown), once its list holds `listed` entries.
    MainWindow* openMain(std::size_t listed, int timeoutMs = 10000)
    {
        MainWindow* window = windows().openMainWindow();
        window->resize(1280, 800);
        ContentView* content = contentOf(*window);
        EXPECT_NE(content, nullptr);
        if (content) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == listed; }, timeoutMs));
        }
        return window;
    }
    static ContentView* contentOf(const MainWindow& window) { return window.findChild<ContentView*>(); }

    /// Closes every window and lets their deletions and their maps' aborted requests land:
    /// the pool's work (tile decodes, reads) ends and what it and the deletions posted is delivered.
    static void closeAll()
    {
        QApplication::closeAllWindows();
        EXPECT_TRUE(quiesce());
        EXPECT_TRUE(drainPostedEvents());
    }

    UpdateGate gate;
    CorvelApp app;
};

} // namespace corvel::test
