// Pictures of the settings window, one per tab and a few states, written to
// <build folder>/screens/settings-<state>.png for a person to look at; the
// test checks that each one shows something.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "Corvel/Settings/MaintenanceView.h"
#include "Corvel/Settings/OrganizationPreferencesView.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "tests/App/HubFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

// More than a handful of colours: a picture with something drawn on it.
bool showsSomething(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

struct SettingsScreens : testing::Test {
    void shoot(int tab, const char* state)
    {
        window.setCurrentTab(tab);
        ASSERT_TRUE(test::drainPostedEvents()); // the shown tab's layout
        const QImage image =
            test::saveScreen(window, QStringLiteral("settings"), QString::fromUtf8(state), QSize(580, 600));
        EXPECT_EQ(image.size(), QSize(580, 600));
        EXPECT_FALSE(test::isBlank(image)) << state;
        EXPECT_TRUE(showsSomething(image)) << state;
    }

    test::TempDir home;
    test::TempDir watched;
    AppServices hub{AppServices::Folders::under(home.path())};
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    PreferencesView window{hub, secrets};
};

TEST_F(SettingsScreens, EveryTab)
{
    // A sample library from real recordings, so that the jobs have something to report.
    const std::filesystem::path realdata = CORVEL_REALDATA_DIR;
    int imported = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(realdata)) {
        if (imported >= 3 || entry.path().extension() != ".gpx")
            continue;
        try {
            hub.importer().commitImport(hub.importer().proposeImport(entry.path()), ActivityType::hiking, "Sortie");
            ++imported;
        } catch (...) {
        }
    }
    WatchedFolderStore::setWatchedFolder(hub.defaults(), watched.path());
    window.show();

    shoot(0, "general");
    auto* organisation = static_cast<OrganizationPreferencesView*>(window.pane(1));
    window.setCurrentTab(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !organisation->model().watchedFolderPath().isEmpty(); }, 5000));
    organisation->findChild<QPushButton*>(QStringLiteral("reorganizeNow"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return organisation->model().reorganizeAlreadyTidy(); }, 5000));
    shoot(1, "organisation");

    hub.defaults().set("routingProvider", std::string("ors"));
    auto* routing = static_cast<RoutingPreferencesView*>(window.pane(2));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return routing->keyringState() != RoutingPreferencesView::KeyringState::reading; }, 5000));
    shoot(2, "routing-warning");

    corvel::waitOrThrow(hub.libraryJobs().reconstructLibrary());
    hub.libraryJobs().renaming().start();
    hub.libraryJobs().renaming().report(QStringLiteral("Renommage 2/3… (le débit du géocodage est limité, soyez patient)"));
    shoot(3, "maintenance-running");
    hub.libraryJobs().renaming().reset();

    // Each box says what its own job did: the rebuild's under « Récupération »,
    // the deletion's under « Zone de danger »; the confirmation is as wide as
    // its title needs.
    window.setCurrentTab(3);
    auto* maintenance = static_cast<MaintenanceView*>(window.pane(3));
    maintenance->findChild<QPushButton*>(QStringLiteral("deleteAll"))->click();
    QMessageBox* confirmation = maintenance->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    const QImage asked = test::saveScreen(*confirmation, QStringLiteral("settings"),
                                          QStringLiteral("maintenance-delete-confirmation"),
                                          confirmation->sizeHint());
    EXPECT_FALSE(test::isBlank(asked));
    confirmation->findChild<QPushButton*>(QStringLiteral("confirmDeleteAll"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.libraryJobs().deletionOutcome().isNull(); }, 10000));
    ASSERT_TRUE(test::drainPostedEvents());
    auto* scroll = maintenance->findChild<QScrollArea*>()->verticalScrollBar();
    scroll->setValue(scroll->maximum()); // down to « Zone de danger »
    shoot(3, "maintenance-outcomes");

    shoot(4, "strava");
    shoot(5, "about");
}

} // namespace
} // namespace corvel
