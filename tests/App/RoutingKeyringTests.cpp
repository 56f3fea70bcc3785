// The routing pane over a keyring daemon that never answers (stopped with
// SIGSTOP, tests/support/stopped-keyring.sh): it opens at once, says that it
// is reading the keyring, then that no keyring answered, and a key typed
// meanwhile is refused with a sentence, never by a frozen window. Without
// libsecret, the pane says the same as without a keyring.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Settings/RoutingPreferencesView.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/SharedLibrary.h"
#include "tests/support/StoppedKeyring.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using KeyringState = RoutingPreferencesView::KeyringState;

// The window shown on its routing pane.
RoutingPreferencesView* showRoutingPane(PreferencesView& window)
{
    window.setCurrentTab(2);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    return qobject_cast<RoutingPreferencesView*>(window.pane(2));
}

struct HungKeyring : testing::Test {
    void SetUp() override
    {
        if (!test::inStoppedKeyring())
            GTEST_SKIP() << "run under stopped-keyring.sh by RoutingPaneKeyring";
    }

    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    // The application's own deadline.
    SecretStore secrets{"com.velmont.Corvel.tests.hung", SecretStore::sessionCollection};
};

TEST_F(HungKeyring, SettingsWindowOpensAtOnceAndSaysNoKeyringAnswered)
{
    // A key from before the keyring, which the pane tries to move.
    hub.defaults().set(PreferenceKeys::legacyGraphHopperApiKey, std::string("k-ancienne"));
    PreferencesView window(hub, secrets);
    // The window did not wait on the keyring: it is shown while the keyring is
    // still being read (checked below, which no clock on a loaded machine can upset).
    auto* pane = showRoutingPane(window);
    ASSERT_NE(pane, nullptr);
    auto* notice = pane->findChild<QLabel*>(QStringLiteral("routingKeyringState"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(pane->keyringState(), KeyringState::reading);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Lecture du trousseau de clés…"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->keyringState() != KeyringState::reading; }, 15000));
    EXPECT_EQ(pane->keyringState(), KeyringState::noAnswer);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Aucun trousseau de clés ne répond : impossible de savoir si des clés "
                                             "sont enregistrées."));
    // The key that could not move stays in the settings, in use, and named.
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::legacyGraphHopperApiKey), "k-ancienne");
    EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("routingKeyInClear"))->isVisible());

    // A key typed now: the window goes on answering, and says the key was not stored.
    auto* key = pane->findChild<QLineEdit*>(QStringLiteral("orsApiKey"));
    key->setFocus();
    QTest::keyClicks(key, QStringLiteral("k-123"));
    QTest::keyClick(key, Qt::Key_Return);
    // Return came back before the keyring's deadline could pass: its failure is not known yet.
    auto* failure = pane->findChild<QLabel*>(QStringLiteral("routingKeyFailure"));
    EXPECT_FALSE(failure->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 15000));
    EXPECT_EQ(failure->text(), QStringLiteral("Le trousseau de clés ne répond pas : la clé n'a pas été enregistrée."));
    EXPECT_EQ(key->text(), QStringLiteral("k-123")); // kept for the next try
}

TEST(RoutingPaneKeyring, OpensAtOnceOverAKeyringDaemonThatNeverAnswers)
{
    const test::ChildRun run =
        test::runWithStoppedKeyring("HungKeyring.SettingsWindowOpensAtOnceAndSaysNoKeyringAnswered");
    EXPECT_TRUE(run.passed()) << run.output;
}

TEST(RoutingPaneKeyring, WithoutLibsecretSaysNoKeyringAnsweredAndRefusesAKey)
{
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    SecretStore secrets{"com.velmont.Corvel.tests.nolibrary", SecretStore::sessionCollection};
    hideLibrariesForTesting({SecretStore::librarySoname});
    struct GiveBack {
        ~GiveBack() { hideLibrariesForTesting({}); }
    } giveBack;
    PreferencesView window(hub, secrets);
    auto* pane = showRoutingPane(window);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->keyringState() != KeyringState::reading; }, 15000));
    EXPECT_EQ(pane->keyringState(), KeyringState::noAnswer);
    auto* notice = pane->findChild<QLabel*>(QStringLiteral("routingKeyringState"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Aucun trousseau de clés ne répond : impossible de savoir si des clés "
                                             "sont enregistrées."));

    auto* key = pane->findChild<QLineEdit*>(QStringLiteral("orsApiKey"));
    key->setFocus();
    QTest::keyClicks(key, QStringLiteral("k-123"));
    QTest::keyClick(key, Qt::Key_Return);
    auto* failure = pane->findChild<QLabel*>(QStringLiteral("routingKeyFailure"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, 15000));
    EXPECT_EQ(failure->text(), QStringLiteral("Le trousseau de clés ne répond pas : la clé n'a pas été enregistrée."));
}

} // namespace
} // namespace corvel
