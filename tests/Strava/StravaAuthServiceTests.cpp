// The sign-in service end to end: the fake Strava site plays the
// authorisation page, a thread plays the browser that follows its redirect
// to the listener, and the tokens go to a real Secret Service (a throw-away
// collection of the test session's keyring).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/WaitFor.h"
#include "strava/StravaAuthService.h"
#include "tests/Strava/FakeStrava.h"

namespace corvel {
namespace {

using test::FakeStrava;

StravaTokenStore throwAwayStore()
{
    return StravaTokenStore(
        SecretStore{"com.velmont.Corvel.tests.strava." + Uuid::random().toString(), SecretStore::sessionCollection});
}

class StravaSignIn : public ::testing::Test {
protected:
    ~StravaSignIn() override
    {
        for (std::thread& t : browsers)
            t.join();
    }

    std::unique_ptr<StravaAuthService> service(StravaTokenStore tokenStore)
    {
        auto made = std::make_unique<StravaAuthService>(
            StravaOAuth{"123", "secret", strava.base()}, std::move(tokenStore), [this](const std::string& url) {
                opened.push_back(url);
                if (!browserOpens)
                    return false;
                // The browser goes to the page, which sends it back to the listener.
                browsers.emplace_back([url] {
                    try {
                        HttpClient::shared().get(url);
                    } catch (...) {
                    }
                });
                return true;
            });
        waitOrThrow(made->loaded());
        return made;
    }

    FakeStrava strava;
    StravaTokenStore store = throwAwayStore();
    std::vector<std::string> opened;
    /// Whether the desktop takes the address to open.
    bool browserOpens = true;
    std::vector<std::thread> browsers;
};

TEST_F(StravaSignIn, ASuccessfulSignInStoresTheTokensAndTheyAreThereAtTheNextStart)
{
    strava.tokenAnswer = {200, FakeStrava::tokenBody("a1", "r1", 4'000'000'000)};
    auto auth = service(store);
    int changes = 0;
    auth->addObserver([&] { ++changes; });
    waitOrThrow(auth->connect());
    ASSERT_TRUE(auth->tokens()) << auth->error().value_or("");
    EXPECT_EQ(*auth->tokens(), (StravaTokens{"a1", "r1", dateFromSeconds(4'000'000'000), 4242, std::string("Marie Curie")}));
    EXPECT_FALSE(auth->isConnecting());
    EXPECT_FALSE(auth->error());
    EXPECT_GE(changes, 3);
    EXPECT_EQ(store.load(), auth->tokens());

    ASSERT_EQ(opened.size(), 1u);
    const std::string& url = opened[0];
    EXPECT_EQ(url.rfind(strava.base() + "/oauth/authorize?client_id=123&redirect_uri=http://localhost:", 0), 0u) << url;
    EXPECT_NE(url.find("&response_type=code&approval_prompt=auto&scope=activity:read_all&state="), std::string::npos);
    const std::string state = url.substr(url.find("state=") + 6);
    EXPECT_TRUE(Uuid::parse(state));
    EXPECT_EQ(state, Uuid::parse(state)->toString());
    EXPECT_EQ(strava.tokenForms.at(0), "client_id=123&client_secret=secret&code=granted-code&grant_type=authorization_code");

    auto again = service(store);
    EXPECT_EQ(again->tokens(), auth->tokens());
    waitOrThrow(again->disconnect());
    EXPECT_FALSE(again->tokens());
    EXPECT_FALSE(waitOrThrow(again->validAccessToken()));
    EXPECT_FALSE(store.load());
}

TEST_F(StravaSignIn, AnswersThatAreNotAGrantChangeNothingButTheError)
{
    const struct {
        const char* state;
        const char* query;
        const char* error;
    } cases[] = {
        // What the redirect says of its refusal is logged, not shown.
        {"", "&error=access_denied", "Autorisation Strava refusée."},
        {"", "&error=%3Cb%3Enon%3C%2Fb%3E%E2%80%AEesu", "Autorisation Strava refusée."},
        {"", "", "Autorisation Strava refusée."},
    };
    for (const auto& c : cases) {
        strava.redirectState = c.state;
        strava.redirectQuery = c.query;
        auto auth = service(store);
        waitOrThrow(auth->connect());
        EXPECT_EQ(auth->error(), c.error);
        EXPECT_FALSE(auth->tokens());
        EXPECT_FALSE(auth->isConnecting());
    }
    EXPECT_TRUE(strava.tokenForms.empty());
    EXPECT_FALSE(store.load());
}

// Another local program that reaches the listener first with a state of its
// own is answered and ignored: the user's own redirect that follows ends the
// sign-in, with its code exchanged and nothing of the other's.
TEST_F(StravaSignIn, ARedirectWithAnotherStateBeforeTheUsersOwnChangesNothing)
{
    strava.tokenAnswer = {200, FakeStrava::tokenBody("a1", "r1", 4'000'000'000)};
    std::string otherAnswer;
    StravaAuthService auth(StravaOAuth{"123", "secret", strava.base()}, store, [&](const std::string& url) {
        const auto from = url.find("redirect_uri=http://localhost:") + std::string("redirect_uri=http://localhost:").size();
        const std::string port = url.substr(from, url.find('&', from) - from);
        browsers.emplace_back([url, port, &otherAnswer] {
            try {
                otherAnswer = HttpClient::shared().get("http://127.0.0.1:" + port + "/?state=autre&code=intrus").body;
                HttpClient::shared().get(url);
            } catch (...) {
            }
        });
        return true;
    });
    waitOrThrow(auth.loaded());
    waitOrThrow(auth.connect());
    for (std::thread& t : browsers)
        t.join();
    browsers.clear();
    EXPECT_NE(otherAnswer.find("Connexion Strava refusée"), std::string::npos);
    EXPECT_FALSE(auth.error()) << auth.error().value_or("");
    ASSERT_TRUE(auth.tokens());
    EXPECT_EQ(auth.tokens()->accessToken, "a1");
    ASSERT_EQ(strava.tokenForms.size(), 1u);
    EXPECT_EQ(strava.tokenForms[0], "client_id=123&client_secret=secret&code=granted-code&grant_type=authorization_code");
}

TEST_F(StravaSignIn, WithoutCredentialsNothingOpens)
{
    for (const char* id : {"", "TODO"}) {
        StravaAuthService auth(StravaOAuth{id, "", strava.base()}, store, [this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        waitOrThrow(auth.connect());
        EXPECT_EQ(auth.error(),
                  "Identifiants Strava absents (CORVEL_STRAVA_CLIENT_ID / CORVEL_STRAVA_CLIENT_SECRET).");
        EXPECT_FALSE(auth.isConnecting());
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(StravaSignIn, AFailedExchangeOrAFailedSaveKeepsTheFormerTokens)
{
    strava.tokenAnswer = {400, R"({"message":"Bad Request"})"};
    auto auth = service(store);
    const StravaTokens former{"old", "r", dateFromSeconds(4'000'000'000), 1, std::nullopt};
    auth->setTokens(former);
    waitOrThrow(auth->connect());
    EXPECT_EQ(auth->error(), "Strava a refusé la demande (HTTP 400).");
    EXPECT_EQ(auth->tokens(), former);

    strava.tokenAnswer = {200, FakeStrava::tokenBody("a1", "r1", 4'000'000'000)};
    auto broken = service(StravaTokenStore(SecretStore{"com.velmont.Corvel.tests." + Uuid::random().toString(),
                                                       "/org/freedesktop/secrets/collection/nowhere"}));
    broken->setTokens(former);
    waitOrThrow(broken->connect());
    ASSERT_TRUE(broken->error());
    EXPECT_EQ(*broken->error(), "Le trousseau de secrets du bureau ne répond pas : les jetons Strava n’ont pas pu y "
                                "être lus ou enregistrés.");
    EXPECT_EQ(broken->tokens(), former);
    EXPECT_FALSE(broken->isConnecting());

    // A keyring without a default collection, or with a locked one (this
    // session's, unless it has an open one), is told apart from one that
    // does not answer.
    const SecretStore login{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::defaultCollection};
    try {
        login.setPassword("essai", "x");
        login.remove("essai");
        GTEST_SKIP() << "this session's keyring has a default collection";
    } catch (const SecretStoreError&) {
    }
    auto noLogin = service(StravaTokenStore(login));
    noLogin->setTokens(former);
    waitOrThrow(noLogin->connect());
    ASSERT_TRUE(noLogin->error());
    const std::string none = "Le trousseau de secrets du bureau n’a pas de trousseau par défaut et aucun n’a pu être "
                             "créé : les jetons Strava n’ont pas été enregistrés. Créez un trousseau par défaut (dans "
                             "« Mots de passe et clés », par exemple), puis reconnectez-vous.";
    const std::string locked = "Le trousseau de secrets du bureau est verrouillé : les jetons Strava n’ont pas été "
                               "enregistrés. Déverrouillez-le (dans « Mots de passe et clés », par exemple), puis "
                               "reconnectez-vous.";
    EXPECT_TRUE(*noLogin->error() == none || *noLogin->error() == locked) << *noLogin->error();
    EXPECT_EQ(noLogin->tokens(), former);
}

TEST_F(StravaSignIn, ASignInTheBrowserNeverFinishesEndsAtItsLimitOrOnCancel)
{
    StravaAuthService auth(StravaOAuth{"123", "s", strava.base()}, store, [](const std::string&) { return true; });
    auth.setSignInTimeLimit(std::chrono::milliseconds(100));
    waitOrThrow(auth.connect());
    EXPECT_FALSE(auth.isConnecting());
    ASSERT_TRUE(auth.error());

    auth.setSignInTimeLimit(std::chrono::minutes(5));
    auto connecting = auth.connect();
    EXPECT_TRUE(auth.isConnecting());
    auth.cancelConnect();
    waitOrThrow(connecting);
    EXPECT_FALSE(auth.isConnecting());
    EXPECT_EQ(auth.error(), "Connexion à Strava annulée.");
}

TEST_F(StravaSignIn, AValidTokenIsRefreshedWithinItsLastMinute)
{
    strava.tokenAnswer = {200, FakeStrava::tokenBody("fresh", "r2", 4'000'000'000, false)};
    auto auth = service(store);
    const Date soon = addSeconds(now(), 61.5);
    auth->setTokens(StravaTokens{"current", "r1", soon, 7, std::string("Marie")});
    EXPECT_EQ(waitOrThrow(auth->validAccessToken()), "current");
    EXPECT_TRUE(strava.tokenForms.empty());

    auth->setTokens(StravaTokens{"current", "r1", addSeconds(now(), 60), 7, std::string("Marie")});
    EXPECT_EQ(waitOrThrow(auth->validAccessToken()), "fresh");
    EXPECT_EQ(*auth->tokens(), (StravaTokens{"fresh", "r2", dateFromSeconds(4'000'000'000), 7, std::string("Marie")}));
    EXPECT_EQ(store.load(), auth->tokens());
    EXPECT_EQ(strava.tokenForms.at(0), "client_id=123&client_secret=secret&grant_type=refresh_token&refresh_token=r1");
}

// A token Strava gives for 30 seconds is used for half of them before it is
// refreshed: thirty calls in a row cost one refresh, not one each.
TEST_F(StravaSignIn, AShortLivedTokenIsNotRefreshedAtEveryCall)
{
    auto auth = service(store);
    strava.tokenAnswer = {200, FakeStrava::tokenBody("court", "r2", secondsSince1970(now()) + 30, false)};
    auth->setTokens(StravaTokens{"current", "r1", addSeconds(now(), -5), 7, std::string("Marie")});
    for (int call = 0; call < 30; ++call)
        EXPECT_EQ(waitOrThrow(auth->validAccessToken()), "court") << call;
    EXPECT_EQ(strava.tokenForms.size(), 1u);
}

// "Se connecter" pressed twice: the first sign-in ends, only the second's
// code is exchanged. A desktop that cannot open the browser ends the sign-in
// at once, saying so, rather than waiting for an answer that cannot come.
TEST_F(StravaSignIn, ASecondPressStartsTheSignInAfreshAndABrowserThatWillNotOpenEndsIt)
{
    strava.tokenAnswer = {200, FakeStrava::tokenBody("a1", "r1", 4'000'000'000)};
    auto auth = service(store);
    auto first = auth->connect();
    auto second = auth->connect();
    waitOrThrow(std::move(second));
    waitOrThrow(std::move(first));
    for (std::thread& t : browsers)
        t.join();
    browsers.clear();
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_TRUE(auth->tokens()) << auth->error().value_or("");
    EXPECT_FALSE(auth->error()) << *auth->error();
    EXPECT_FALSE(auth->isConnecting());
    EXPECT_EQ(strava.tokenForms.size(), 1u);

    waitOrThrow(auth->disconnect());
    browserOpens = false;
    waitOrThrow(auth->connect());
    EXPECT_EQ(auth->error(), "Le navigateur n’a pas pu être ouvert pour la connexion à Strava.");
    EXPECT_FALSE(auth->isConnecting());
    EXPECT_FALSE(auth->tokens());
    EXPECT_EQ(strava.tokenForms.size(), 1u);
}

// A failed refresh gives nothing and keeps the tokens; one that found the
// token endpoint saying "not now" is no failure yet: it sets no error and
// says how long it asked to wait, for the synchronisation to wait it out
// and to say so in its own line.
TEST_F(StravaSignIn, AFailedRefreshGivesNothingAndKeepsTheTokens)
{
    const struct {
        int status;
        std::string error;
        bool unavailable;
    } cases[] = {
        {500, "Échec du rafraîchissement du token Strava : Strava a répondu par une erreur (HTTP 500). Réessayez plus "
              "tard.",
         false},
        {503, "", true},
    };
    strava.unavailableRetryAfter = 12;
    for (const auto& c : cases) {
        strava.tokenAnswer = {c.status, "<html><body>Service Unavailable</body></html>"};
        strava.tokenUnavailable = c.status == 503 ? 1 : 0;
        auto auth = service(store);
        const StravaTokens expired{"current", "r1", addSeconds(now(), -5), 7, std::nullopt};
        auth->setTokens(expired);
        EXPECT_FALSE(waitOrThrow(auth->validAccessToken()));
        EXPECT_EQ(auth->error().value_or(""), c.error);
        EXPECT_EQ(auth->tokens(), expired);
        EXPECT_FALSE(auth->needsRenewal());
        EXPECT_EQ(auth->refreshUnavailable().has_value(), c.unavailable);
        if (c.unavailable)
            EXPECT_EQ(auth->refreshUnavailable()->retryAfter, std::chrono::seconds(12));
    }
}

// A refresh token Strava voided, or an access the athlete withdrew: the
// tokens stay, marked, in memory and in the keyring, so that the pane asks
// for a new sign-in, also after a restart, and nothing more is sent; a new
// sign-in clears the mark.
TEST_F(StravaSignIn, ARevokedRefreshTokenAsksForANewSignInUntilThereIsOne)
{
    for (const int status : {400, 401}) {
        strava.tokenAnswer = {status, R"({"message":"Bad Request","errors":[{"resource":"RefreshToken",)"
                                      R"("field":"refresh_token","code":"invalid"}]})"};
        strava.tokenForms.clear();
        auto auth = service(store);
        const StravaTokens expired{"current", "r1", addSeconds(now(), -5), 7, std::string("Marie")};
        auth->setTokens(expired);
        EXPECT_FALSE(waitOrThrow(auth->validAccessToken()));
        EXPECT_TRUE(auth->needsRenewal()) << status;
        EXPECT_FALSE(auth->error()) << auth->error().value_or("");
        EXPECT_EQ(auth->tokens()->refreshToken, "r1");
        EXPECT_EQ(StravaAuthService::renewalText(), "Strava n’accepte plus cette connexion (accès retiré ou expiré) : "
                                                    "reconnectez-vous pour reprendre la synchronisation.");

        auto restarted = service(store);
        EXPECT_TRUE(restarted->needsRenewal());
        EXPECT_FALSE(waitOrThrow(restarted->validAccessToken()));
        EXPECT_EQ(strava.tokenForms.size(), 1u);
    }
    strava.tokenAnswer = {200, FakeStrava::tokenBody("a2", "r2", 4'000'000'000)};
    auto auth = service(store);
    waitOrThrow(auth->connect());
    EXPECT_FALSE(auth->needsRenewal());
    EXPECT_EQ(waitOrThrow(auth->validAccessToken()), "a2");
    EXPECT_FALSE(service(store)->needsRenewal());
}

// Two calls at once after the access token expired (the sync and a second
// request) against a token endpoint that, as Strava's, takes a refresh token
// once: they share one refresh, and the tokens it gave are those of the next
// start. A refusal that comes after a new sign-in leaves the newer tokens be.
TEST_F(StravaSignIn, CallsAtOnceAfterExpiryShareOneRefreshAndARefusalNeverMarksNewerTokens)
{
    strava.rotatesRefreshTokens = true;
    strava.liveRefreshTokens = {"r1"};
    {
        auto auth = service(store);
        const StravaTokens expired{"current", "r1", addSeconds(now(), -5), 7, std::string("Marie")};
        waitOrThrow(auth->disconnect());
        store.save(expired);
        auth = service(store);
        ASSERT_EQ(auth->tokens(), expired);
        auto first = auth->validAccessToken();
        auto second = auth->validAccessToken();
        auto third = auth->validAccessToken();
        EXPECT_EQ(waitOrThrow(std::move(first)), "a-1");
        EXPECT_EQ(waitOrThrow(std::move(second)), "a-1");
        EXPECT_EQ(waitOrThrow(std::move(third)), "a-1");
        EXPECT_EQ(strava.tokenForms.size(), 1u);
        EXPECT_FALSE(auth->needsRenewal());
        EXPECT_FALSE(auth->error()) << auth->error().value_or("");
    }
    auto restarted = service(store);
    ASSERT_TRUE(restarted->tokens());
    EXPECT_FALSE(restarted->needsRenewal());
    EXPECT_EQ(restarted->tokens()->refreshToken, "r-1");
    EXPECT_EQ(waitOrThrow(restarted->validAccessToken()), "a-1");
    EXPECT_EQ(strava.tokenForms.size(), 1u);

    // The refusal of a refresh token already used comes once newer tokens are held.
    restarted->setTokens(StravaTokens{"current", "r1", addSeconds(now(), -5), 7, std::string("Marie")});
    strava.holdTokenAnswers = true;
    auto refused = restarted->validAccessToken();
    // The refusal is held at the endpoint until the newer tokens are there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (strava.tokenRequestsArrived < 2 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(strava.tokenRequestsArrived, 2);
    const StravaTokens newer{"a-9", "r-9", addSeconds(now(), 3600), 7, std::string("Marie")};
    restarted->setTokens(newer);
    store.save(newer);
    strava.holdTokenAnswers = false;
    EXPECT_EQ(waitOrThrow(std::move(refused)), "a-9");
    EXPECT_EQ(strava.tokenForms.size(), 2u);
    EXPECT_FALSE(restarted->needsRenewal());
    EXPECT_EQ(restarted->tokens(), newer);
    EXPECT_FALSE(service(store)->needsRenewal());
    EXPECT_EQ(store.load(), newer);
}

// Strava may rotate the refresh token: the new tokens stay in use even when
// the keyring refuses them.
TEST_F(StravaSignIn, RefreshedTokensStayInMemoryWhenTheyCannotBeStored)
{
    strava.tokenAnswer = {200, FakeStrava::tokenBody("fresh", "r2", 4'000'000'000)};
    auto auth = service(StravaTokenStore(
        SecretStore{"com.velmont.Corvel.tests." + Uuid::random().toString(), "/org/freedesktop/secrets/collection/nowhere"}));
    auth->setTokens(StravaTokens{"current", "r1", addSeconds(now(), -5), 7, std::nullopt});
    EXPECT_EQ(waitOrThrow(auth->validAccessToken()), "fresh");
    EXPECT_EQ(auth->tokens()->refreshToken, "r2");
    ASSERT_TRUE(auth->error());
    EXPECT_EQ(auth->error()->rfind("Échec du rafraîchissement du token Strava : ", 0), 0u);
}

TEST(StravaTokenStore, SavingTwiceKeepsOneItemAndRemovingLeavesNone)
{
    const StravaTokenStore store = throwAwayStore();
    EXPECT_FALSE(store.load());
    const StravaTokens first{"a", "r", dateFromSeconds(1'700'000'000.5), 3, std::nullopt};
    const StravaTokens second{"b", "s", dateFromSeconds(1'700'000'100), 3, std::string("Marie")};
    store.save(first);
    store.save(second);
    EXPECT_EQ(store.load(), second);
    store.secrets().setPassword(StravaTokenStore::account, "not json");
    EXPECT_FALSE(store.load());
    store.remove();
    store.remove();
    EXPECT_FALSE(store.secrets().password(StravaTokenStore::account));
}

TEST(StravaConfiguration, CredentialsAndSiteComeFromTheEnvironment)
{
    ::setenv("CORVEL_STRAVA_CLIENT_ID", "4242", 1);
    ::setenv("CORVEL_STRAVA_URL", "http://127.0.0.1:9/", 1);
    ::unsetenv("CORVEL_STRAVA_CLIENT_SECRET");
    EXPECT_EQ(StravaOAuth::fromConfiguration(), (StravaOAuth{"4242", "", "http://127.0.0.1:9"}));
    // Neither a plain address elsewhere nor one that only looks like the
    // loopback interface ever gets the secret.
    for (const char* hostile : {"http://elsewhere.example", "http://localhost:1@other.host", "http://127.0.0.1@other.host:9"}) {
        ::setenv("CORVEL_STRAVA_URL", hostile, 1);
        EXPECT_EQ(StravaOAuth::fromConfiguration().baseURL, "https://www.strava.com") << hostile;
    }
    ::unsetenv("CORVEL_STRAVA_CLIENT_ID");
    ::unsetenv("CORVEL_STRAVA_URL");
    EXPECT_EQ(StravaOAuth::fromConfiguration(), (StravaOAuth{"", "", "https://www.strava.com"}));
    const struct {
        const char* id;
        bool configured;
    } cases[] = {{"", false}, {"  \n", false}, {"TODO", false}, {" TODO ", false}, {"12345", true}};
    for (const auto& c : cases)
        EXPECT_EQ((StravaOAuth{c.id, "secret"}.isConfigured()), c.configured) << '"' << c.id << '"';
}

} // namespace
} // namespace corvel
