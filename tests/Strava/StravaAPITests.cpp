// The web API client against a fake Strava web site on 127.0.0.1.
#include <gtest/gtest.h>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "strava/StravaAPI.h"
#include "strava/StravaWeb.h"
#include "tests/Strava/FakeStrava.h"

namespace corvel {
namespace {

using test::FakeStrava;

// Drives the client's two calls, the activity list and one activity's streams, against a loopback
// HTTP server whose answers each test sets beforehand. A test fills the fake's fields, calls the
// client, then checks either the decoded values or the exception, and reads back the requests the
// fake recorded. Failures come in three families: StravaError for an answer that arrived but is
// refused or has the wrong shape, HttpError for transport trouble, and the JSON library's own
// parse error. The last tests need no server and check which base addresses and date texts
// StravaWeb accepts.
class StravaAPITest : public ::testing::Test {
protected:
    FakeStrava strava;
    // Must stay declared after the server: members are initialised in order, and base() is called
    // on it here.
    StravaAPI api{strava.base()};
};

TEST_F(StravaAPITest, ListQueryIsPagePerPageThenAfterInWholeSeconds)
{
    api.listActivities("tok", std::nullopt, 2, 50);
    // 90.9 has to become after=90: the fraction is dropped, as rounding would ask for 91 and could
    // miss an activity begun within that second.
    api.listActivities("tok", dateFromSeconds(90.9), 1, 50);
    const auto sent = strava.requestsTo("/api/v3/athlete/activities");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/api/v3/athlete/activities?page=2&per_page=50");
    EXPECT_EQ(sent[1].target, "/api/v3/athlete/activities?page=1&per_page=50&after=90");
    EXPECT_EQ(sent[0].authorization, "Bearer tok");
}

// The body counts as well as the status. A 500 with an HTML page is a pause while a 500 with JSON
// is an error, and a 200 splits into a pause for a page and a decoding error for JSON of the wrong
// shape. In a list, one element that is not an object, like the 2 after {"id":1}, fails the whole
// page.
TEST_F(StravaAPITest, StatusesAndBodiesBecomeTheirErrors)
{
    const struct {
        int status;
        std::string body;
        StravaErrorKind kind;
        std::string text;
    } cases[] = {
        {429, "{}", StravaErrorKind::rateLimited,
         "Limite de requêtes Strava atteinte. Réessayez dans quelques minutes."},
        {503, "<html>Service Unavailable</html>", StravaErrorKind::unavailable,
         "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
         "prochaine synchronisation."},
        {502, "", StravaErrorKind::unavailable,
         "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
         "prochaine synchronisation."},
        // Only a fault of the service's is worth trying again later.
        {201, "[]", StravaErrorKind::http, "Réponse Strava inattendue (HTTP 201)."},
        {404, R"({"message":"Not Found"})", StravaErrorKind::http, "Strava a refusé la demande (HTTP 404)."},
        {403, R"({"message":"Forbidden"})", StravaErrorKind::http,
         "Strava a refusé l’accès à ces données (HTTP 403) : reconnectez-vous en autorisant l’accès à vos activités."},
        {422, R"({"message":"Unprocessable"})", StravaErrorKind::http, "Strava a refusé la demande (HTTP 422)."},
        {599, R"({"message":"Error"})", StravaErrorKind::http,
         "Strava a répondu par une erreur (HTTP 599). Réessayez plus tard."},
        // A page where the list was due (a portal, a front's maintenance page), even under 200: a pause.
        {200, "<!DOCTYPE html><html><body>Maintenance</body></html>", StravaErrorKind::unavailable,
         "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
         "prochaine synchronisation."},
        // A server error that is a front's page, not Strava's answer: a pause.
        {500, "<html><body><h1>500 Internal Server Error</h1></body></html>", StravaErrorKind::unavailable,
         "Strava est momentanément indisponible. Les activités restantes seront importées lors de votre "
         "prochaine synchronisation."},
        {500, "\xFF\xFE", StravaErrorKind::http, "Strava a répondu par une erreur (HTTP 500). Réessayez plus tard."},
        {500, R"({"message":"Error"})", StravaErrorKind::http,
         "Strava a répondu par une erreur (HTTP 500). Réessayez plus tard."},
        {200, R"({"a":1})", StravaErrorKind::decoding, "Impossible de décoder la réponse Strava."},
        {200, R"([{"id":1},2])", StravaErrorKind::decoding, "Impossible de décoder la réponse Strava."},
        {200, "42", StravaErrorKind::decoding, "Impossible de décoder la réponse Strava."},
    };
    for (const auto& c : cases) {
        // Replaces the previous case's answer; the same client serves every case, so an error must
        // leave nothing behind that alters the next call.
        strava.listAnswer = {c.status, c.body};
        try {
            api.listActivities("tok", std::nullopt, 1, 50);
            ADD_FAILURE() << c.status << " " << c.body;
        } catch (const StravaError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_EQ(std::string(e.what()), c.text);
            // The body is kept for the log when it is text, never shown.
            if (c.kind == StravaErrorKind::http)
                EXPECT_EQ(e.body(), c.body == "\xFF\xFE" ? "" : c.body);
        }
    }
    // Text that is neither a page nor JSON is not turned into a StravaError: the parser's
    // exception goes through as it is, so callers have to expect that type too.
    strava.listAnswer = {200, "not json"};
    EXPECT_THROW(api.listActivities("tok", std::nullopt, 1, 50), nlohmann::json::parse_error);
}

// Strava answers 401 to a token it did not grant: both calls say the
// connection must be renewed, with no raw answer in the sentence.
TEST_F(StravaAPITest, ATokenStravaDoesNotTakeIsRefused)
{
    // Activity 9 has a good answer ready, so a refusal below can come from the token alone, and
    // the last check can read its three points.
    strava.streams["9"] = {200, FakeStrava::streamsOf(3)};
    // The empty token is a case of its own: it must be sent and refused like a wrong one, not
    // stopped in the client.
    for (const std::string token : {"faux", ""}) {
        for (const bool list : {true, false}) {
            try {
                if (list)
                    api.listActivities(token, std::nullopt, 1, 50);
                else
                    api.streams(token, 9);
                ADD_FAILURE() << token;
            } catch (const StravaError& e) {
                EXPECT_EQ(e.kind(), StravaErrorKind::unauthorized);
                EXPECT_EQ(e.status(), 401);
                EXPECT_EQ(std::string(e.what()),
                          "Strava a refusé l’accès (HTTP 401) : la connexion à Strava doit être renouvelée.");
            }
        }
    }
    // Two tokens times two calls: the count of 4 shows that each request reached the site.
    EXPECT_EQ(strava.refusedTokens, 4u);
    EXPECT_EQ(api.streams("tok", 9).size(), 3u);
}

// An answer over the limit ends the request before it is all in memory,
// announced or not.
TEST_F(StravaAPITest, AnAnswerOverTheLimitFailsCleanly)
{
    // Before the server, so that it outlives the server's threads.
    const std::string huge(50u << 20, ' ');
    test::LoopbackServer big;
    big.http.Get("/api/v3/athlete/activities", [&](const httplib::Request&, httplib::Response& rs) {
        // The size is known here, so it is announced: 52,428,800 spaces and two brackets,
        // 52,428,802 bytes.
        rs.set_content("[" + huge + "]", "application/json");
    });
    big.http.Get(R"(/api/v3/activities/(\d+)/streams)", [&](const httplib::Request&, httplib::Response& rs) {
        // No length announced: the body is counted as it comes.
        rs.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
            // The offset is the number of bytes already written, so the end comes after fifty
            // pieces of 1 MiB.
            if (offset >= huge.size()) {
                sink.done();
                return true;
            }
            const std::size_t n = std::min<std::size_t>(1u << 20, huge.size() - offset);
            // A failed write, as when the client has hung up, returns false, which ends the
            // provider instead of producing the rest.
            return sink.write(huge.data() + offset, n);
        });
    });
    big.start();
    // Hides the fixture's client of the same name, which talks to the other server.
    const StravaAPI api(big.base());
    for (const bool list : {true, false}) {
        try {
            if (list)
                api.listActivities("tok", std::nullopt, 1, 50);
            else
                api.streams("tok", 1);
            ADD_FAILURE() << "read whole";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpErrorKind::tooLarge);
            // Has to be called inside the handler: outside it, current_exception() is null.
            EXPECT_EQ(stravaFailureDescription(std::current_exception()),
                      "La réponse du service dépasse la taille admise.");
        }
    }
}

TEST_F(StravaAPITest, SummariesKeepTheServiceOrderAndLeaveOutUnreadableOnes)
{
    using nlohmann::json;
    // Leaves the entries in the order written below, so that the order of the result can be
    // compared with it.
    strava.sortsByStart = false;
    strava.activities = {
        {{"id", 3}, {"start_date", "2024-05-01T07:12:33Z"}, {"sport_type", nullptr}, {"type", "Ride"},
         {"start_latlng", json::array({45.1, 6.0})}, {"distance", 12.5}, {"name", "Matin"}},
        {{"id", 4}, {"start_date", "2024-05-01T07:12:33.5Z"}, {"start_latlng", json::array({45.1, 6.0})}},
        {{"id", "5"}, {"start_date", "2024-05-01T07:12:33Z"}},
        {{"id", 6.0}, {"start_date", "2024-05-02T09:00:00+02:00"}, {"start_latlng", json::array()}},
        {{"id", 7}, {"start_date", "2024-05-02T09:00:00Z"}, {"start_latlng", nullptr}},
        {{"id", 8}, {"start_date", "2024-05-02"}},
    };
    const auto page = api.listActivities("tok", std::nullopt, 1, 50);
    // Three of six remain: 4 is dropped for its fraction of a second, 5 for an id that is a
    // string, 8 for a date without a time. Unlike an element that is not an object, these do not
    // fail the page.
    ASSERT_EQ(page.size(), 3u);
    // The null sport_type falls back to type, hence "Ride", and a start position of two numbers
    // sets the last field, hasGPS.
    EXPECT_EQ(page[0], (StravaActivitySummary{3, "Matin", "Ride", UtcCalendar::date(2024, 5, 1, 7, 12, 33), 12.5, true}));
    // An id written 6.0 is accepted as 6, and 09:00 at +02:00 is 07:00 UTC. The missing name and
    // distance get their defaults, and an empty position array means no GPS.
    EXPECT_EQ(page[1], (StravaActivitySummary{6, "Activité Strava", "", UtcCalendar::date(2024, 5, 2, 7), 0, false}));
    EXPECT_EQ(page[2].id, 7);
    EXPECT_FALSE(page[2].hasGPS);
}

// The index in the raw latlng array ties the series together, so it must be kept when a bad pair
// is skipped. Compacting the positions first would give later points their neighbours' altitude
// and time.
TEST_F(StravaAPITest, StreamsAlignByIndexAndSkipPairsThatAreNotPairs)
{
    strava.streams["9"] = {200, R"({
        "latlng": {"data": [[45.0, 6.0], [45.1, 6.1, 9], [45.2, 6.2], [45.3], [45.4, 6.4]]},
        "altitude": {"data": [100, 101, 102]},
        "time": {"data": [0, 1, 2, 3, 4]},
        "watts": {"data": [10, null, 12, 13, 14]},
        "heartrate": {"data": "none"}
    })"};
    const auto points = api.streams("tok", 9);
    // Of five positions, index 1 has three numbers and index 3 has one; indexes 0, 2 and 4 remain.
    ASSERT_EQ(points.size(), 3u);
    // The 10 in watts does not appear: a single null discards that whole series, as the text in
    // place of an array does for heartrate.
    EXPECT_EQ(points[0], (StravaStreamPoint{45.0, 6.0, 100, 0, std::nullopt, std::nullopt, std::nullopt}));
    // Second in the result but index 2 in the source, hence altitude 102 and time 2, not 101 and
    // 1.
    EXPECT_EQ(points[1], (StravaStreamPoint{45.2, 6.2, 102, 2, std::nullopt, std::nullopt, std::nullopt}));
    // The altitude series ends at index 2, so index 4 has none, while its time is still 4.
    EXPECT_EQ(points[2], (StravaStreamPoint{45.4, 6.4, std::nullopt, 4, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(strava.requestsTo("/api/v3/activities/9/streams").at(0).target,
              "/api/v3/activities/9/streams?keys=latlng,altitude,time,heartrate,cadence,watts&key_by_type=true");
}

// No usable latlng means no points rather than an error, even when the top level is an array; the
// list call, by contrast, throws on JSON of the wrong shape.
TEST_F(StravaAPITest, StreamsWithoutPositionsAreEmpty)
{
    for (const char* body : {R"({"altitude": {"data": [1, 2]}})", R"({"latlng": {"data": 3}})", "[]"}) {
        strava.streams["1"] = {200, body};
        EXPECT_TRUE(api.streams("tok", 1).empty()) << body;
    }
}

TEST_F(StravaAPITest, ATransportFailureIsTheHttpClientsError)
{
    // Nothing is expected to listen on port 1, so the connection fails before there is any status
    // to translate.
    const StravaAPI nowhere("http://127.0.0.1:1");
    EXPECT_THROW(nowhere.listActivities("tok", std::nullopt, 1, 50), HttpError);
}

// A long ride's streams over a slow line: the answer keeps coming a little at
// a time for longer than any total time-out the client has, and arrives
// whole; one that goes silent partway is given up after the idle time. Both
// times are scaled down from the shared client's (the total from a minute,
// the idle time from half a minute) so that the test stays short.
TEST_F(StravaAPITest, AStreamThatKeepsComingIsNeverCutAndOneThatStallsEndsAfterTheIdleTime)
{
    // Starts from the shared client's own options, so that the two time-outs are the only
    // difference from it.
    HttpClient::Options options = StravaWeb::client().options();
    ASSERT_GT(options.idleTimeout.count(), 0) << "the shared client has an idle time-out";
    options.idleTimeout = std::chrono::seconds(1);
    options.timeout = std::chrono::milliseconds(800);
    const HttpClient slowLine(options);
    // Holds a pointer to slowLine, which is declared first and so outlives it.
    const StravaAPI patient(strava.base(), &slowLine);
    const std::string body = FakeStrava::streamsOf(100);
    // At 100 bytes every 100 ms, 2,000 bytes take about 2 s, beyond the 1.6 s checked below; a
    // shorter body would prove nothing.
    ASSERT_GT(body.size(), 2000u);
    // About 1 KB a second: the answer takes over twice the total time-out.
    strava.streams["7"] = {200, body};
    // Gaps of 100 ms stay well under the idle second, so silence cannot be what ends this answer.
    strava.streamPace["7"] = {.chunk = 100, .every = std::chrono::milliseconds(100)};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(patient.keepingConnection().streams("tok", 7).size(), 100u);
    EXPECT_GT(std::chrono::steady_clock::now() - started, 2 * options.timeout) << "the answer outlasted the total";

    strava.streams["8"] = {200, body};
    strava.streamPace["8"] = {.chunk = 100, .every = std::chrono::milliseconds(100), .stallAfter = 300};
    try {
        patient.streams("tok", 8);
        ADD_FAILURE() << "a silent answer was waited for";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::timedOut);
    }
}

// Plain http is accepted for the loopback hosts alone, compared whole and without regard to case:
// localhost.evil merely begins like one. User information is refused even when the real host is
// loopback. A query or fragment is refused as well, since request paths are appended to the base
// and would end up inside it.
TEST(StravaWeb, BaseAddressIsHttpsOrLoopback)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://www.strava.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9", true},
        {"HTTP://LOCALHOST:9/", true},
        {"http://strava.com", false},
        {"http://localhost.evil", false},
        {"http://127.0.0.1.evil.example", false},
        {"ftp://x", false},
        {"https://", false},
        // User information: libcurl would connect to the host after "@".
        {"http://localhost:1@other.host", false},
        {"http://localhost@other.host", false},
        {"http://127.0.0.1:80@other.host:8080/", false},
        {"https://me:pw@www.strava.com", false},
        {"http://localhost:1@127.0.0.1", false},
        {"http://127.0.0.1:9/?x=1", false},
        {"http://127.0.0.1:9/#x", false},
        {"localhost:1@other.host", false},
        {"http://127.0.0.1 /", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StravaWeb::isAcceptedBaseURL(c.url), c.accepted) << c.url;
}

// An offset is converted to UTC, so 09:12:33+02:00 equals 07:12:33Z. A text that does not fit
// gives nullopt rather than an exception: a missing zone, an offset without its colon, a
// lower-case t or month 13.
TEST(StravaWeb, DatesAreInternetDateTimesWithoutFractions)
{
    EXPECT_EQ(StravaWeb::parseDate("2024-05-01T07:12:33Z"), UtcCalendar::date(2024, 5, 1, 7, 12, 33));
    EXPECT_EQ(StravaWeb::parseDate("2024-05-01T09:12:33+02:00"), UtcCalendar::date(2024, 5, 1, 7, 12, 33));
    for (const char* text : {"2024-05-01T07:12:33.5Z", "2024-05-01 07:12:33Z", "2024-05-01T07:12:33", "2024-05-01",
                             "2024-05-01T07:12:33+0200", "2024-05-01t07:12:33Z", "2024-13-01T07:12:33Z"})
        EXPECT_EQ(StravaWeb::parseDate(text), std::nullopt) << text;
}

} // namespace
} // namespace corvel
