// The Strava sign-in service and web client of a build without a Strava client.
#include <gtest/gtest.h>

#include <cstdlib>

#include "strava/StravaAPI.h"
#include "strava/StravaAuthService.h"

namespace corvel {
namespace {

TEST(StravaStubTest, ConfiguredOnlyWithARealClientIdentifier)
{
    const struct {
        const char* id;
        bool configured;
    } cases[] = {{"", false}, {"  \n", false}, {"TODO", false}, {" TODO ", false}, {"12345", true}};
    for (const auto& c : cases)
        EXPECT_EQ((StravaOAuth{c.id, "secret"}.isConfigured()), c.configured) << '"' << c.id << '"';
}

TEST(StravaStubTest, CredentialsComeFromTheConfiguration)
{
    ::setenv("CORVEL_STRAVA_CLIENT_ID", "4242", 1);
    ::unsetenv("CORVEL_STRAVA_CLIENT_SECRET");
    // The environment must be set before this line, because the service takes its credentials at
    // construction. An unset secret comes out as an empty string, not as an error.
    StravaAuthService service;
    EXPECT_EQ(service.oauth(), (StravaOAuth{"4242", ""}));
    EXPECT_FALSE(service.tokens().has_value());
    EXPECT_FALSE(service.isConnecting());
    EXPECT_FALSE(service.error().has_value());
    ::unsetenv("CORVEL_STRAVA_CLIENT_ID");
    // With both variables gone, a fresh read gives two empty fields.
    EXPECT_EQ(StravaOAuth::fromConfiguration(), (StravaOAuth{"", ""}));
}

TEST(StravaStubTest, SignInWithoutCredentialsSaysSo)
{
    StravaAuthService service(StravaOAuth{"TODO", ""});
    int changes = 0;
    service.addObserver([&] { ++changes; });
    service.connect();
    EXPECT_EQ(service.error(), "Identifiants Strava absents (Secrets.xcconfig).");
    EXPECT_FALSE(service.isConnecting());
    // The second attempt ends in the same error, so observers are not called again and the count
    // stays at 1.
    service.connect();
    EXPECT_EQ(changes, 1);
}

TEST(StravaStubTest, AccessTokenOnlyForUnexpiredTokens)
{
    StravaAuthService service(StravaOAuth{"1", "s"});
    EXPECT_FALSE(service.validAccessToken().has_value());
    // Having no tokens is the signed-out state, not a failure, so no error is set.
    EXPECT_FALSE(service.error().has_value());

    const auto now = std::chrono::system_clock::now();
    // 120 seconds left is beyond the one-minute margin, so the stored token is handed out as it
    // is.
    service.setTokens(StravaTokens{"access", "refresh", now + std::chrono::seconds(120), 7, std::nullopt});
    EXPECT_EQ(service.validAccessToken(), "access");
    // Within the last minute a refresh is needed, which this build cannot do.
    service.setTokens(StravaTokens{"access", "refresh", now + std::chrono::seconds(30), 7, std::nullopt});
    EXPECT_FALSE(service.validAccessToken().has_value());
    ASSERT_TRUE(service.error().has_value());
    EXPECT_EQ(service.error()->rfind("Échec du rafraîchissement du token Strava : ", 0), 0u);
    // A failed refresh keeps the stored tokens.
    EXPECT_TRUE(service.tokens().has_value());
}

TEST(StravaStubTest, WebRequestsAreNotConfigured)
{
    const StravaAPI api;
    EXPECT_THROW(api.listActivities("t", std::nullopt, 1, 50), StravaNotConfiguredError);
    EXPECT_THROW(api.streams("t", 1), StravaNotConfiguredError);
    EXPECT_THROW(api.getJSON("https://www.strava.com/api/v3/athlete", "t"), StravaNotConfiguredError);
}

} // namespace
} // namespace corvel
