#include "CorvelCore/Platform/SecretStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "CorvelCore/Platform/SharedLibrary.h"
#include "CorvelCore/Platform/Uuid.h"
#include "tests/support/StoppedKeyring.h"

using namespace corvel;

namespace {

// Each test owns an application of its own, so runs never see each other's
// items; they go to the session collection, which a throw-away test session
// has without a login keyring.
class SecretStoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const auto* store : {&store_, &other_})
            for (const char* account : {"orsApiKey", "graphHopperApiKey"})
                store->remove(account);
    }

    static std::string uniqueApplication() { return "com.velmont.Corvel.tests." + Uuid::random().toString(); }

    SecretStore store_{uniqueApplication(), SecretStore::sessionCollection};
    SecretStore other_{uniqueApplication(), SecretStore::sessionCollection};
};

TEST_F(SecretStoreTest, StoresReadsBackAndReplaces)
{
    EXPECT_EQ(store_.password("orsApiKey"), std::nullopt);

    store_.setPassword("orsApiKey", "5b3ce3597851110001cf6248 clé é");
    EXPECT_EQ(store_.password("orsApiKey"), "5b3ce3597851110001cf6248 clé é");
    EXPECT_EQ(store_.password("graphHopperApiKey"), std::nullopt);

    store_.setPassword("orsApiKey", "second");
    EXPECT_EQ(store_.password("orsApiKey"), "second");
}

TEST_F(SecretStoreTest, RemovesOnlyTheNamedAccountAndToleratesAbsence)
{
    store_.setPassword("orsApiKey", "a");
    store_.setPassword("graphHopperApiKey", "b");
    store_.remove("orsApiKey");
    EXPECT_EQ(store_.password("orsApiKey"), std::nullopt);
    EXPECT_EQ(store_.password("graphHopperApiKey"), "b");
    EXPECT_NO_THROW(store_.remove("orsApiKey"));
}

TEST_F(SecretStoreTest, KeepsTwoApplicationsApart)
{
    store_.setPassword("orsApiKey", "mine");
    EXPECT_EQ(other_.password("orsApiKey"), std::nullopt);
    other_.setPassword("orsApiKey", "theirs");
    EXPECT_EQ(store_.password("orsApiKey"), "mine");
    other_.remove("orsApiKey");
    EXPECT_EQ(store_.password("orsApiKey"), "mine");
}

TEST_F(SecretStoreTest, EmptySecretIsStoredAndASecretWithNulIsRefused)
{
    store_.setPassword("orsApiKey", "");
    EXPECT_EQ(store_.password("orsApiKey"), "");
    EXPECT_THROW(store_.setPassword("orsApiKey", std::string_view("ab\0cd", 5)), SecretStoreError);
    EXPECT_EQ(store_.password("orsApiKey"), "");
}

TEST(SecretStore, ACollectionThatDoesNotExistIsAnError)
{
    const SecretStore nowhere{"com.velmont.Corvel.tests." + Uuid::random().toString(),
                              "/org/freedesktop/secrets/collection/nowhere"};
    try {
        nowhere.setPassword("orsApiKey", "secret-value");
        FAIL() << "stored";
    } catch (const SecretStoreError& error) {
        EXPECT_EQ(error.kind(), SecretStoreErrorKind::unavailable);
        EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
    }
    EXPECT_EQ(nowhere.password("orsApiKey"), std::nullopt);
}

// A keyring that answers but has no default collection (a session without a
// login keyring, as the test session is): the service is asked to make one,
// which needs a prompt nobody can answer here; the failure says that there
// is no default collection (or only a locked one), not that no keyring answers.
TEST(SecretStore, AKeyringWithoutADefaultCollectionIsToldApartFromNoKeyring)
{
    const SecretStore login{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::defaultCollection};
    try {
        login.setPassword("orsApiKey", "secret-value");
        login.remove("orsApiKey");
        GTEST_SKIP() << "this session's keyring has a default collection";
    } catch (const SecretStoreError& error) {
        // The service's answer to a refused prompt: no collection, or a locked one.
        EXPECT_TRUE(error.kind() == SecretStoreErrorKind::noDefaultCollection
                    || error.kind() == SecretStoreErrorKind::lockedCollection)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
    }
}

// The store's three calls (the secret stored: "secret-value"), each of which
// must fail as `unavailable` with a message that holds `said`, never the secret.
void expectEachCallUnavailable(const SecretStore& store, const std::string& said)
{
    const std::function<void()> calls[] = {
        [&] { (void)store.password("orsApiKey"); },
        [&] { store.setPassword("orsApiKey", "secret-value"); },
        [&] { store.remove("orsApiKey"); },
    };
    int index = 0;
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "call " << index << " answered";
        } catch (const SecretStoreError& error) {
            EXPECT_EQ(error.kind(), SecretStoreErrorKind::unavailable);
            EXPECT_NE(std::string(error.what()).find(said), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
        }
        ++index;
    }
}

// Without libsecret (opened at the first secret), every call fails as when no
// keyring answers, saying which package to install; once it is back, the
// same store works again without a restart.
TEST(SecretStore, WithoutLibsecretEachCallSaysNoKeyringAndNamesThePackage)
{
    const SecretStore store{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    hideLibrariesForTesting({SecretStore::librarySoname});
    expectEachCallUnavailable(store, "installez le paquet Debian libsecret-1-0");
    hideLibrariesForTesting({});
    store.setPassword("orsApiKey", "k-1");
    EXPECT_EQ(store.password("orsApiKey"), "k-1");
    store.remove("orsApiKey");
}

} // namespace

namespace {

using namespace std::chrono_literals;

// Inside a session whose keyring daemon never answers, each call gives up at
// its deadline of a few seconds and says that the service did not answer,
// before D-Bus's own 25 s; runs only under stopped-keyring.sh (the test below).
TEST(SecretStoreWithoutAnswer, EachCallEndsAtItsDeadline)
{
    if (!test::inStoppedKeyring())
        GTEST_SKIP() << "run by HungKeyringDaemonCostsEachCallItsDeadline";
    const SecretStore store{"com.velmont.Corvel.tests.hung", SecretStore::sessionCollection};
    // Our deadline's own text says the call ended there, not at D-Bus's.
    expectEachCallUnavailable(store, "no answer within");
}

TEST(SecretStore, HungKeyringDaemonCostsEachCallItsDeadline)
{
    const test::ChildRun run = test::runWithStoppedKeyring("SecretStoreWithoutAnswer.EachCallEndsAtItsDeadline");
    EXPECT_TRUE(run.passed()) << run.output;
}

} // namespace
