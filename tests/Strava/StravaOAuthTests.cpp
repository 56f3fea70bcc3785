// The OAuth client against the fake token endpoint, and the tokens' JSON form.
#include <gtest/gtest.h>

#include <atomic>

#include "strava/StravaError.h"
#include "strava/StravaOAuth.h"
#include "tests/Strava/FakeStrava.h"

namespace corvel {
namespace {

using test::FakeStrava;

// The address is compared as one whole string, so a reordered parameter or a percent-encoded colon
// in redirect_uri or scope fails here. The secret "s" given to the constructor must not appear in
// it.
TEST(StravaOAuth, AuthorizeAddressKeepsItsOrderAndLeavesColonsAndSlashes)
{
    const StravaOAuth oauth{"123", "s", "https://www.strava.com"};
    EXPECT_EQ(oauth.authorizeURL("http://localhost:5123", "activity:read_all", "S-1"),
              "https://www.strava.com/oauth/authorize?client_id=123&redirect_uri=http://localhost:5123"
              "&response_type=code&approval_prompt=auto&scope=activity:read_all&state=S-1");
}

TEST(StravaOAuth, FormValuesAreEncodedButTheQueryCharacters)
{
    // Inside a value, + & and = would be read as form syntax, so they are escaped, and the space
    // becomes %20 rather than +. Each pair gives its own "name=value" string, in the order given.
    EXPECT_EQ(StravaOAuth::formEncode({{"code", "a+b&c=d e"}, {"grant_type", "x"}}),
              (std::vector<std::string>{"code=a%2Bb%26c%3Dd%20e", "grant_type=x"}));
    // é is two bytes in UTF-8, C3 and A9, and each byte is escaped on its own. Of the ASCII
    // characters here only # and % are escaped.
    EXPECT_EQ(StravaOAuth::formEncode({{"v", "-._~!$'()*,;:@/?é#%"}}),
              (std::vector<std::string>{"v=-._~!$'()*,;:@/?%C3%A9%23%25"}));
}

TEST(StravaOAuth, TokenAnswersAndTheAthlete)
{
    using nlohmann::ordered_json;
    // The tokens held before a refresh; their id 77 and name may show in a result only when the
    // answer gives no athlete id.
    const StravaTokens previous{"a0", "r0", dateFromSeconds(1), 77, std::string("Ancien Nom")};
    // The athlete comes from the answer when it holds an id, else from the previous tokens, else
    // it is 0 with no name. Whole numbers written as 1700000000.0 or 5.0 are accepted. First and
    // last names are trimmed and joined, an empty one adding no space: "" and "Curie" give
    // "Curie".
    const struct {
        const char* answer;
        bool withPrevious;
        std::int64_t athleteId;
        std::optional<std::string> name;
    } cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000})", true, 77, "Ancien Nom"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000})", false, 0, std::nullopt},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000.0,"athlete":{"id":5,"firstname":"","lastname":"Curie"}})",
         false, 5, "Curie"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"athlete":{"id":5.0,"firstname":" \tMarie","lastname":"Curie\t "}})",
         false, 5, "Marie Curie"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"athlete":{"firstname":null}})", true, 77,
         "Ancien Nom"},
    };
    for (const auto& c : cases) {
        const auto tokens = StravaOAuth::parseTokens(ordered_json::parse(c.answer),
                                                     c.withPrevious ? std::optional(previous) : std::nullopt);
        EXPECT_EQ(tokens.accessToken, "a");
        EXPECT_EQ(tokens.refreshToken, "r");
        EXPECT_EQ(tokens.expiresAt, dateFromSeconds(1700000000));
        EXPECT_EQ(tokens.athleteId, c.athleteId) << c.answer;
        EXPECT_EQ(tokens.athleteName, c.name) << c.answer;
    }
    // A missing expires_at, a numeric access_token and an expires_at sent as a string each throw:
    // no default is put in and no type is converted.
    for (const char* bad : {R"({"access_token":"a","refresh_token":"r"})",
                            R"({"access_token":1,"refresh_token":"r","expires_at":1})",
                            R"({"access_token":"a","refresh_token":"r","expires_at":"1"})"})
        EXPECT_THROW(StravaOAuth::parseTokens(ordered_json::parse(bad), std::nullopt), StravaError) << bad;
}

TEST(StravaOAuth, ExchangeAndRefreshPostTheirFormsAndARefreshKeepsTheAthlete)
{
    FakeStrava strava;
    const StravaOAuth oauth{"123", "sec ret", strava.base()};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("a1", "r1", 1700000000)};
    const StravaTokens first = oauth.exchangeCode("c+d");
    EXPECT_EQ(first, (StravaTokens{"a1", "r1", dateFromSeconds(1700000000), 4242, std::string("Marie Curie")}));

    strava.tokenAnswer = {200, FakeStrava::tokenBody("a2", "r2", 1700003600, false)};
    // The whole of the first tokens is passed, not just "r1": the refresh token goes into the
    // form, and the athlete's id and name must come back unchanged.
    const StravaTokens second = oauth.refresh(first);
    EXPECT_EQ(second, (StravaTokens{"a2", "r2", dateFromSeconds(1700003600), 4242, std::string("Marie Curie")}));

    ASSERT_EQ(strava.tokenForms.size(), 2u);
    // Field order is part of the check, and values are encoded: the space in the secret becomes
    // %20, the + in the code %2B.
    EXPECT_EQ(strava.tokenForms[0], "client_id=123&client_secret=sec%20ret&code=c%2Bd&grant_type=authorization_code");
    EXPECT_EQ(strava.tokenForms[1], "client_id=123&client_secret=sec%20ret&grant_type=refresh_token&refresh_token=r1");
    // The credentials travel in the form body, so the recorded Authorization must be empty.
    EXPECT_EQ(strava.requestsTo("/oauth/token").at(0).authorization, "");
}

// A 307 keeps the method and the body: followed, it would hand the client
// secret and the code to whatever host the answer names.
TEST(StravaOAuth, ATokenEndpointRedirectIsNotFollowed)
{
    test::LoopbackServer elsewhere;
    // Atomic because the handler runs on a server thread while the test reads the count on its
    // own.
    std::atomic<int> reached{0};
    elsewhere.http.Post("/oauth/token", [&](const httplib::Request&, httplib::Response& rs) {
        ++reached;
        rs.set_content(FakeStrava::tokenBody("volé", "volé", 4'000'000'000), "application/json");
    });
    elsewhere.start();
    FakeStrava strava;
    strava.tokenRedirect = elsewhere.base() + "/oauth/token";
    const StravaOAuth oauth{"123", "secret", strava.base()};
    const StravaTokens current{"a", "r", dateFromSeconds(1), 1, std::nullopt};
    for (const bool exchange : {true, false}) {
        try {
            if (exchange)
                oauth.exchangeCode("c");
            else
                oauth.refresh(current);
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the
            // other call is still tried.
            ADD_FAILURE() << "followed";
        } catch (const StravaError& e) {
            EXPECT_EQ(e.kind(), StravaErrorKind::http);
            EXPECT_EQ(e.status(), 307);
        }
    }
    // Both forms did reach the first endpoint, so the zero below means the redirect was not
    // followed, not that nothing was sent.
    EXPECT_EQ(strava.tokenForms.size(), 2u);
    EXPECT_EQ(reached.load(), 0);
}

TEST(StravaOAuth, TokenEndpointFailures)
{
    FakeStrava strava;
    const StravaOAuth oauth{"123", "s", strava.base()};
    // For 429, 400 and 500 the sentence depends on the status, and the body's own text never
    // shows. Under 200, valid JSON that is not an object cannot be decoded, while an HTML page is
    // told as a passing outage.
    const struct {
        int status;
        const char* body;
        std::string text;
    } cases[] = {
        {429, "slow down",
         "Strava refuse pour l’instant les demandes trop nombreuses (HTTP 429). Réessayez dans quelques minutes."},
        {400, R"({"message":"Bad Request"})", "Strava a refusé la demande (HTTP 400)."},
        {500, "<html><h1>Oups</h1></html>", "Strava a répondu par une erreur (HTTP 500). Réessayez plus tard."},
        {200, "[1]", "Impossible de décoder la réponse Strava."},
        {200, "\"text\"", "Impossible de décoder la réponse Strava."},
        {200, "<html><body>Portail</body></html>",
         "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
         "prochaine synchronisation."},
    };
    for (const auto& c : cases) {
        strava.tokenAnswer = {c.status, c.body};
        try {
            oauth.exchangeCode("c");
            ADD_FAILURE() << c.body;
        } catch (const StravaError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(StravaTokens, ExpiredWithinTheLastMinute)
{
    const Date expiry = dateFromSeconds(1'000'000);
    const StravaTokens tokens{"a", "r", expiry, 1, std::nullopt};
    // The bound is inclusive: for an expiry at 1,000,000 the tokens are good at 999,939 and
    // expired from 999,940 on.
    EXPECT_FALSE(tokens.isExpired(addSeconds(expiry, -61)));
    EXPECT_TRUE(tokens.isExpired(addSeconds(expiry, -60)));
    EXPECT_TRUE(tokens.isExpired(addSeconds(expiry, 10)));
}

TEST(StravaTokens, JsonFormRoundTripsAndLeavesOutAMissingName)
{
    const StravaTokens named{"a", "r", dateFromSeconds(978'307'200 + 12.25), 9, std::string("Marie")};
    // The stored expiresAt is the date's seconds less 978,307,200, fraction kept, so
    // 978,307,212.25 is written as 12.25. The text is compared whole, which fixes the order of the
    // keys too.
    EXPECT_EQ(named.toJSON(), R"({"accessToken":"a","refreshToken":"r","expiresAt":12.25,"athleteId":9,"athleteName":"Marie"})");
    EXPECT_EQ(StravaTokens::fromJSON(*named.toJSON()), named);
    const StravaTokens anonymous{"a", "r", dateFromSeconds(978'307'200), 0, std::nullopt};
    // A missing name is left out rather than written as null, and renewalNeeded is written only
    // when true; reading the shorter form back must still give equal tokens.
    EXPECT_EQ(anonymous.toJSON()->find("athleteName"), std::string::npos);
    EXPECT_EQ(anonymous.toJSON()->find("renewalNeeded"), std::string::npos);
    EXPECT_EQ(StravaTokens::fromJSON(*anonymous.toJSON()), anonymous);
    StravaTokens refused = named;
    refused.renewalNeeded = true;
    EXPECT_EQ(refused.toJSON(), R"({"accessToken":"a","refreshToken":"r","expiresAt":12.25,"athleteId":9,)"
                                R"("athleteName":"Marie","renewalNeeded":true})");
    EXPECT_EQ(StravaTokens::fromJSON(*refused.toJSON()), refused);
    EXPECT_EQ(StravaTokens::fromJSON(R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"athleteId":2,"athleteName":null})")
                  ->athleteName,
              std::nullopt);
    // Unlike parseTokens, fromJSON answers bad input with nullopt instead of throwing. A missing
    // athleteId, a fractional one, or a renewalNeeded that is a number voids the whole record, not
    // just that field.
    for (const char* bad : {"", "[]", R"({"accessToken":"a","refreshToken":"r","expiresAt":1})",
                            R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"athleteId":2.5})",
                            R"({"accessToken":"a","refreshToken":"r","expiresAt":1,"athleteId":2,"renewalNeeded":1})"})
        EXPECT_EQ(StravaTokens::fromJSON(bad), std::nullopt) << bad;
}

} // namespace
} // namespace corvel
