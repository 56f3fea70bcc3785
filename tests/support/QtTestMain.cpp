// Entry of the Qt suites: a QApplication on the offscreen platform, the process
// locale from the environment (French under CTest), then GoogleTest. The
// process's home is a temporary folder: what reaches for the user's folders
// (the shared hub, the shared tile cache, a file dialog's last place) finds
// that one, never the real home.
#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QTest>

#include <gtest/gtest.h>

#include "CorvelQt/Pause.h"

#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"

#ifdef CORVEL_FULL_LEAK_STACKS
// The allocations' stacks are unwound in full (see tests/CMakeLists.txt).
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv)
{
    corvel::test::keepTimeZoneVariable();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const corvel::test::TempDir home;
    ::setenv("CORVEL_HOME", home.path().c_str(), 1);
    // The folders the user's home names without XDG (Pictures, Downloads).
    ::setenv("HOME", home.path().c_str(), 1);
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "xdg-data"}, std::pair{"XDG_CONFIG_HOME", "xdg-config"},
                                           std::pair{"XDG_CACHE_HOME", "xdg-cache"}})
        ::setenv(variable, (home.path() / folder).c_str(), 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_ALL, "");
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        // Pauses of tasks given up by the last test (a cancelled autosave)
        // end before the application does, so that their frames are freed.
        if (!QTest::qWaitFor([] { return corvel::timerPausesWaiting() == 0; }, 10000))
            status = 1;
    }
    return status;
}
