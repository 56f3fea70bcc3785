// The two windows start-up may show before any main window: a store that
// cannot be opened, and a second instance over the same home.

#include <gtest/gtest.h>

#include <QMessageBox>

#include <sqlite3.h>

#include "Corvel/App/SingleInstance.h"
#include "Corvel/App/StartupGuards.h"
#include "tests/Screens/ScreensSupport.h"

namespace corvel {
namespace {

TEST(StartupScreens, DamagedStoreAndSecondInstance)
{
    const auto failure = makeStoreFailureWindow(
        QStringLiteral("Impossible d'ouvrir la bibliothèque"),
        storeFailureText("/home/camille/.local/share/Corvel/Corvel.sqlite", SQLITE_NOTADB, "file is not a database"));
    failure->adjustSize();
    EXPECT_FALSE(test::isBlank(test::saveScreen(*failure, "startup", "store-failure", failure->sizeHint())));

    const auto open = makeAlreadyOpenWindow();
    open->adjustSize();
    EXPECT_FALSE(test::isBlank(test::saveScreen(*open, "startup", "already-open", open->sizeHint())));
}

} // namespace
} // namespace corvel
