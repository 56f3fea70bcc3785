// The Strava pane in the real application: the main window, then the
// settings window opened from the registry, connected through the pane
// against the fake Strava site (a thread plays the browser that follows the
// authorisation page's redirect to the listener), a synchronisation of 100
// activities with their streams, and the disconnection. Pictures of the pane
// connected, syncing and after the run go to <build>/screens/.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/Startup.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Settings/StravaPreferencesView.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/Pause.h"
#include "CorvelQt/WaitFor.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/Strava/FakeStrava.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using test::FakeStrava;

template <typename T>
T* child(QWidget& root, const char* name)
{
    T* found = root.findChild<T*>(QString::fromUtf8(name));
    if (!found)
        ADD_FAILURE() << "no " << name;
    return found;
}

struct StravaWindow : testing::Test {
    StravaWindow()
    {
        for (int i = 0; i < 100; ++i) {
            const std::int64_t id = 9'000'000'000 + i;
            strava.activities.push_back(FakeStrava::activity(
                id, fmt::format("2024-{:02d}-{:02d}T07:30:00Z", 1 + i / 28, 1 + i % 28), fmt::format("Sortie n°{}", i + 1)));
            strava.streams[std::to_string(id)] = {200, FakeStrava::streamsOf(120, 45.0 + 0.01 * i)};
        }
        strava.tokenAnswer = {200, FakeStrava::tokenBody("access-1", "refresh-1", 4'000'000'000)};
        auto service = std::make_unique<StravaAuthService>(
            StravaOAuth{"4711", "secret", strava.base()},
            StravaTokenStore(SecretStore{"com.velmont.Corvel.tests.strava." + Uuid::random().toString(),
                                         SecretStore::sessionCollection}),
            [this](const std::string& url) {
                browsers.emplace_back([url] {
                    try {
                        HttpClient::shared().get(url);
                    } catch (...) {
                    }
                });
                return true;
            });
        waitOrThrow(service->loaded());
        hub.setStrava(std::move(service));
        hub.setStravaAPI(StravaAPI(strava.base()));
        // The third pause holds while the picture of the running sync is taken.
        hub.imports().setStravaPause([this](std::chrono::milliseconds) { return pause(); });
    }
    ~StravaWindow() override
    {
        QApplication::closeAllWindows();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        for (std::thread& t : browsers)
            t.join();
    }

    /// The application with its main window, and its settings window on the Strava pane.
    void openPane()
    {
        app = std::make_unique<CorvelApp>(hub, gate);
        installParts(*app, secrets);
        ASSERT_NE(openFirstWindow(*app), nullptr);
        settingsWindow = app->windows().showSettingsWindow();
        ASSERT_NE(settingsWindow, nullptr);
        auto* preferences = settingsWindow->findChild<PreferencesView*>();
        if (!preferences)
            preferences = qobject_cast<PreferencesView*>(settingsWindow);
        ASSERT_NE(preferences, nullptr);
        preferences->setCurrentTab(4);
        stravaPane = settingsWindow->findChild<StravaPreferencesView*>();
        ASSERT_NE(stravaPane, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    }

    QCoro::Task<> pause()
    {
        if (++pauses == 3)
            while (holding)
                co_await timerPause(std::chrono::milliseconds(10));
    }

    /// The clock of the rate-limit test, seconds since 1970.
    std::atomic<double> clock{1'797'517'880.0}; // 2026-12-17T14:31:20Z
    FakeStrava strava;
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    UpdateGate gate{hub.defaults(), UpdateGate::Environment{AppLinks{std::nullopt}, 212, "1.4", "Debian GNU/Linux 12"}};
    SecretStore secrets{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    std::unique_ptr<CorvelApp> app;
    QWidget* settingsWindow = nullptr;
    StravaPreferencesView* stravaPane = nullptr;
    std::vector<std::thread> browsers;
    int pauses = 0;
    bool holding = true;
};

TEST_F(StravaWindow, ConnectSyncAHundredActivitiesAndDisconnect)
{
    openPane();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* settings = settingsWindow;
    StravaPreferencesView* pane = stravaPane;
    const auto shoot = [&](const char* state) {
        ASSERT_TRUE(test::drainPostedEvents()); // the pane's layout
        const QImage image = test::saveScreen(*settings, QStringLiteral("settings"), QString::fromUtf8(state),
                                              QSize(580, 600));
        EXPECT_FALSE(test::isBlank(image)) << state;
    };

    child<QPushButton>(*pane, "stravaConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.strava().tokens().has_value(); }, 20000))
        << hub.strava().error().value_or("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaAthlete")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaAthlete")->text(), QStringLiteral("Marie Curie"));
    EXPECT_FALSE(child<QLabel>(*pane, "stravaError")->isVisible());
    EXPECT_EQ(hub.strava().store().load(), hub.strava().tokens());
    shoot("strava-connected");

    child<QPushButton>(*pane, "stravaSyncNow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses == 3; }, 30000));
    EXPECT_FALSE(child<QPushButton>(*pane, "stravaSyncNow")->isEnabled());
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncProgress")->text(), QStringLiteral("Import 3/100 : Sortie n°3"));
    shoot("strava-syncing");
    holding = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.imports().stravaSync().running(); }, 120000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaSyncSummary")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncSummary")->text(), QStringLiteral("100 importée(s) · 0 déjà présente(s)"));
    EXPECT_TRUE(child<QLabel>(*pane, "stravaLastSync")->isVisible());
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 100u);
    for (int i : {0, 57, 99})
        EXPECT_TRUE(hub.repository().findActivityByStravaId(std::to_string(9'000'000'000 + i))) << i;
    shoot("strava-synced");

    child<QPushButton>(*pane, "stravaDisconnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(*pane, "stravaConnect")->isVisible(); }, 5000));
    EXPECT_FALSE(hub.strava().tokens());
    EXPECT_FALSE(hub.strava().store().load());
}

// A connection Strava no longer takes says one thing, offers "Se
// reconnecter", and a new sign-in through it brings the pane back; a server's
// error page ends a sync on one short sentence that leaves the row as it was.
TEST_F(StravaWindow, ARefusedConnectionAndAServerErrorEachSayOneThing)
{
    openPane();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* settings = settingsWindow;
    StravaPreferencesView* pane = stravaPane;
    const auto shoot = [&](const char* state) {
        ASSERT_TRUE(test::drainPostedEvents()); // the pane's layout
        const QImage image = test::saveScreen(*settings, QStringLiteral("settings"), QString::fromUtf8(state),
                                              QSize(580, 600));
        EXPECT_FALSE(test::isBlank(image)) << state;
    };
    holding = false;

    // Expired tokens whose refresh Strava refuses.
    strava.tokenAnswer = {400, R"({"message":"Bad Request","errors":[{"resource":"RefreshToken",)"
                               R"("field":"refresh_token","code":"invalid"}]})"};
    hub.strava().setTokens(StravaTokens{"ancien", "r0", addSeconds(now(), -30), 4242, std::string("Marie Curie")});
    child<QPushButton>(*pane, "stravaSyncNow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.strava().needsRenewal(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(*pane, "stravaReconnect")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaState")->text(), QStringLiteral("Connexion à renouveler"));
    EXPECT_EQ(child<QLabel>(*pane, "stravaRenewal")->text().toStdString(), StravaAuthService::renewalText());
    EXPECT_FALSE(child<QLabel>(*pane, "stravaError")->isVisible());
    EXPECT_FALSE(child<QWidget>(*pane, "stravaSync")->isVisible());
    for (QLabel* label : pane->findChildren<QLabel*>())
        if (label->isVisible())
            EXPECT_FALSE(label->text().contains(QLatin1Char('{')) || label->text().contains(QStringLiteral("Non connecté")))
                << label->text().toStdString();
    shoot("strava-renewal");

    strava.tokenAnswer = {200, FakeStrava::tokenBody("access-2", "refresh-2", 4'000'000'000)};
    child<QPushButton>(*pane, "stravaReconnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.strava().needsRenewal() && !hub.strava().isConnecting(); }, 20000))
        << hub.strava().error().value_or("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QPushButton>(*pane, "stravaReconnect")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaState")->text(), QStringLiteral("Connecté"));
    EXPECT_EQ(hub.strava().tokens()->accessToken, "access-2");

    // A server's error page, a front's and not Strava's word: a pause,
    // waited out, then the next run set; no status in the pane.
    auto* syncNow = child<QPushButton>(*pane, "stravaSyncNow");
    const int buttonWidth = syncNow->width();
    strava.listAnswer = {500, "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head><body>"
                              "<h1>Internal Server Error</h1><p>The server encountered an internal error and was "
                              "unable to complete your request.</p></body></html>"};
    syncNow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaSyncSummary")->isVisible(); }, 20000));
    const QString said = child<QLabel>(*pane, "stravaSyncSummary")->text();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Strava est momentanément indisponible. Les activités restantes seront "
                                               "importées lors de votre prochaine synchronisation, prévue ")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("HTTP"))) << said.toStdString();
    EXPECT_EQ(syncNow->width(), buttonWidth);
    shoot("strava-server-error");
}

QCoro::Task<> noWait() { co_return; }

// The token endpoint down for a minute (three answers 503, each asking for 20
// s), then back: while the run waits, its line says that Strava does not
// answer and when it is asked again, and nothing in the pane says a failure;
// then it says what came of it. One that stays down ends with one sentence,
// in the run's line alone, which says when the next synchronisation, set
// then, comes (the test's clock and timer).
TEST_F(StravaWindow, ATokenEndpointDownForAMinuteIsSaidAsAWaitThenWhatCameOfIt)
{
    test::TimeZoneScope zone("Europe/Paris");
    hub.imports().setStravaClock([this] { return dateFromSeconds(clock.load()); });
    std::vector<std::chrono::milliseconds> delays;
    hub.imports().setStravaResumeTimer(
        [&](std::chrono::milliseconds delay, std::function<QCoro::Task<>()>) { delays.push_back(delay); });
    openPane();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* settings = settingsWindow;
    StravaPreferencesView* pane = stravaPane;

    strava.activities.resize(2);
    struct Seen {
        QString line;
        bool lineShown;
        bool errorShown;
    };
    std::vector<Seen> seen;
    hub.imports().setStravaPause([&](std::chrono::milliseconds wait) {
        if (wait >= std::chrono::seconds(1)) {
            seen.push_back({child<QLabel>(*pane, "stravaSyncProgress")->text(),
                            child<QLabel>(*pane, "stravaSyncProgress")->isVisible(),
                            child<QLabel>(*pane, "stravaError")->isVisible()});
            // The first wait holds while the picture of the pane is taken.
            if (seen.size() == 1 && holding)
                return pause();
        }
        return noWait();
    });
    strava.tokenAnswer = {200, FakeStrava::tokenBody("access-2", "refresh-2", 4'000'000'000)};
    strava.tokenUnavailable = 3;
    strava.unavailableRetryAfter = 20;
    hub.strava().setTokens(StravaTokens{"ancien", "r0", addSeconds(now(), -30), 4242, std::string("Marie Curie")});
    auto* summary = child<QLabel>(*pane, "stravaSyncSummary");
    pauses = 2; // the fixture's pause holds at its third
    child<QPushButton>(*pane, "stravaSyncNow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses == 3; }, 30000));
    ASSERT_TRUE(test::drainPostedEvents());
    EXPECT_FALSE(test::isBlank(
        test::saveScreen(*settings, QStringLiteral("settings"), QStringLiteral("strava-waiting"), QSize(580, 600))));
    holding = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary->isVisible(); }, 30000));
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.line, QStringLiteral("Strava ne répond pas, nouvel essai dans 20 s"));
        EXPECT_TRUE(s.lineShown);
        EXPECT_FALSE(s.errorShown);
    }
    EXPECT_EQ(summary->text(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_FALSE(child<QLabel>(*pane, "stravaError")->isVisible());

    // Down for longer than the run waits.
    seen.clear();
    strava.activities.push_back(FakeStrava::activity(9'100'000'000, "2024-06-01T07:30:00Z", "Sortie tardive"));
    strava.streams["9100000000"] = {200, FakeStrava::streamsOf(120, 45.5)};
    strava.tokenUnavailable = 100;
    strava.unavailableRetryAfter.reset();
    // Tokens from another sign-in, expired: only a refresh would give one.
    hub.strava().setTokens(StravaTokens{"access-1", "refresh-2", addSeconds(now(), -30), 4242, std::string("Marie Curie")});
    child<QPushButton>(*pane, "stravaSyncNow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.imports().stravaSync().running() && seen.size() == 4; }, 30000))
        << seen.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary->isVisible(); }, 5000));
    std::vector<QString> lines;
    for (const Seen& s : seen) {
        lines.push_back(s.line);
        EXPECT_FALSE(s.errorShown);
    }
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("Strava ne répond pas, nouvel essai dans 5 s"),
                                           QStringLiteral("Strava ne répond pas, nouvel essai dans 10 s"),
                                           QStringLiteral("Strava ne répond pas, nouvel essai dans 20 s"),
                                           QStringLiteral("Strava ne répond pas, nouvel essai dans 40 s")}));
    EXPECT_EQ(summary->text(), QStringLiteral("Strava n’a pas pu être joint (service momentanément indisponible). Les "
                                              "activités restantes seront importées lors de votre prochaine "
                                              "synchronisation, prévue à 15:46."));
    EXPECT_EQ(delays, std::vector<std::chrono::milliseconds>{std::chrono::minutes(15)});
    EXPECT_FALSE(child<QLabel>(*pane, "stravaError")->isVisible());
    for (QLabel* label : pane->findChildren<QLabel*>())
        if (label->isVisible())
            EXPECT_FALSE(label->text().contains(QStringLiteral("token"))) << label->text().toStdString();
}

// Under Strava's limit of 40 calls a quarter, a sync of 100 activities stops
// before it: the pane says when it goes on and what is left, and at that time
// the sync goes on by itself (the test's clock and timer: no waiting).
TEST_F(StravaWindow, ARunStoppedByTheLimitSaysWhenItGoesOnAndWhatIsLeft)
{
    test::TimeZoneScope zone("Europe/Paris");
    strava.clock = [this] { return clock.load(); };
    strava.quarterLimit = 40;
    strava.dayLimit = 1000;
    std::vector<std::chrono::milliseconds> delays;
    std::function<QCoro::Task<>()> resume;
    hub.imports().setStravaClock([this] { return dateFromSeconds(clock.load()); });
    hub.imports().setStravaResumeTimer([&](std::chrono::milliseconds delay, std::function<QCoro::Task<>()> fire) {
        delays.push_back(delay);
        resume = std::move(fire);
    });
    holding = false;
    strava.acceptedTokens.insert("access-1");
    hub.strava().setTokens(StravaTokens{"access-1", "refresh-1", addSeconds(now(), 3600), 4242, std::string("Marie Curie")});

    openPane();
    ASSERT_FALSE(HasFatalFailure());
    QWidget* settings = settingsWindow;
    StravaPreferencesView* pane = stravaPane;

    auto* syncNow = child<QPushButton>(*pane, "stravaSyncNow");
    const int buttonWidth = syncNow->width();
    syncNow->click();
    // Two full pages, the last two activities, the listing that ends the walk, then 36 activities: 40 calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delays.empty() && !hub.imports().stravaSync().running(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaSyncSummary")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncSummary")->text(),
              QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45. 36 importée(s) · 0 déjà "
                             "présente(s)."));
    EXPECT_TRUE(child<QLabel>(*pane, "stravaSyncRemaining")->isVisible());
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncRemaining")->text(), QStringLiteral("Reste à importer : 64 activités."));
    // The run goes on by itself then, and says so; "Maintenant" still tries now.
    EXPECT_TRUE(syncNow->isEnabled());
    EXPECT_EQ(syncNow->toolTip(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45. La "
                                                 "synchronisation reprendra d’elle-même ; « Maintenant » essaie "
                                                 "dès à présent."));
    EXPECT_EQ(syncNow->width(), buttonWidth);
    EXPECT_EQ(strava.refusedForLimit, 0u);
    ASSERT_TRUE(test::drainPostedEvents()); // the pane's layout
    const QImage image = test::saveScreen(*settings, QStringLiteral("settings"), QStringLiteral("strava-rate-limited"),
                                          QSize(580, 600));
    EXPECT_FALSE(test::isBlank(image));

    // As after a restart during the wait: the run's own line is gone, the
    // stored place still says when it goes on.
    hub.imports().stravaSync().reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaSyncSummary")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncSummary")->text(),
              QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45."));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncRemaining")->text(), QStringLiteral("Reste à importer : 64 activités."));
    EXPECT_TRUE(syncNow->isEnabled());
    ASSERT_TRUE(test::drainPostedEvents()); // the pane's layout
    EXPECT_FALSE(test::isBlank(test::saveScreen(*settings, QStringLiteral("settings"),
                                                QStringLiteral("strava-rate-limited-after-restart"), QSize(580, 600))));

    // At the quarter's end the sync goes on by itself, up to the next limit.
    ASSERT_TRUE(resume);
    clock = clock.load() + double(delays.back().count()) / 1000.0;
    waitOrThrow(std::exchange(resume, nullptr)());
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(*pane, "stravaSyncSummary")->isVisible(); }, 5000));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncSummary")->text(),
              QStringLiteral("Limite de requêtes Strava atteinte : reprise à 16:00. 40 importée(s) · 0 déjà "
                             "présente(s)."));
    EXPECT_EQ(child<QLabel>(*pane, "stravaSyncRemaining")->text(), QStringLiteral("Reste à importer : 24 activités."));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 76u);
    EXPECT_EQ(strava.refusedForLimit, 0u);
}

} // namespace
} // namespace corvel
