// Pictures of the settings window's routing pane over a keyring daemon that
// never answers (tests/support/stopped-keyring.sh): while it reads, and once
// it says that no keyring answered.
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/StoppedKeyring.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

// Runs in the child process that the second test starts, and is skipped elsewhere. It follows one
// request from reading to no answer and takes a picture in both states.
TEST(SettingsScreensWithoutKeyring, RoutingPaneReadingThenUnanswered)
{
    if (!test::inStoppedKeyring())
        GTEST_SKIP() << "run under stopped-keyring.sh by SettingsKeyringScreens.RoutingPaneWithoutKeyring";
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    SecretStore secrets{"com.velmont.Corvel.tests.hung", SecretStore::sessionCollection};
    // Set before the window is built, so the pane finds this provider from the start.
    hub.defaults().set("routingProvider", std::string("graphhopper"));
    PreferencesView window{hub, secrets};
    window.setCurrentTab(2);
    window.show();
    auto* pane = static_cast<RoutingPreferencesView*>(window.pane(2));
    // The keyring is asked, and stays silent for now.
    ASSERT_EQ(pane->keyringState(), RoutingPreferencesView::KeyringState::reading);
    ASSERT_TRUE(test::drainPostedEvents());
    const auto shoot = [&](const char* state) {
        const QImage image = test::saveScreen(window, QStringLiteral("settings"), QString::fromUtf8(state),
                                              QSize(580, 600));
        EXPECT_FALSE(test::isBlank(image)) << state;
    };
    shoot("routing-reading-keyring");
    // The silence has to end in the noAnswer state within 15 seconds; a pane that kept reading
    // would fail here.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->keyringState() == RoutingPreferencesView::KeyringState::noAnswer; }, 15000));
    shoot("routing-no-keyring");
}

TEST(SettingsKeyringScreens, RoutingPaneWithoutKeyring)
{
    // The filter repeats the suite and test name above, so renaming that test means changing this
    // string too.
    const test::ChildRun run =
        test::runWithStoppedKeyring("SettingsScreensWithoutKeyring.RoutingPaneReadingThenUnanswered");
    // The child's output is attached, since its failed checks appear there and not in this
    // process.
    EXPECT_TRUE(run.passed()) << run.output;
}

} // namespace
} // namespace corvel
