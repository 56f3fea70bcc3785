/*
 * Runs the HTTP client against a real server on loopback and checks what comes back as an answer
 * and what is thrown as an error. The fixture registers one route for each behaviour and then
 * starts the server; the tests call those routes through the fixture's client or one of their own.
 * Any status the server sends is an answer, while time-outs, broken transfers, refused connections
 * and bad addresses throw with a kind. The last test needs no server, as it only parses addresses.
 */
#include "CorvelCore/Platform/HttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/LoopbackServer.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Routes are registered before the start, so no request can meet a server that lacks them.
    void SetUp() override
    {
        auto& http = server.http;
        http.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            // The value goes out with a space on both sides; the header test expects it back
            // without them.
            res.set_header("X-RateLimit-Usage", " 12,300 ");
            res.set_content("bonjour " + req.get_header_value("User-Agent"), "text/plain");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("absent", "text/plain");
        });
        http.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            // Deliberately cut off JSON: the client has to hand the body on as it came, without
            // parsing it.
            res.set_content("{\"error\":", "application/json");
        });
        // Answers only once the test lets it (or after 10 s): a client that
        // gives up by itself is the only way the request ends sooner.
        http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(slowMutex);
            // The condition is checked before waiting, so a release that came first is not missed,
            // and a stray wake-up does not send the answer early.
            slowReleased.wait_for(lock, 10s, [this] { return slowAnswer; });
            res.set_content("late", "text/plain");
        });
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Hop", "1");
            res.set_redirect("/hello");
        });
        http.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // The target is sent back still percent-encoded, so a test sees exactly what went over
            // the wire.
            res.set_content(req.target, "text/plain");
        });
        http.Get("/encoding", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Accept-Encoding"), "text/plain");
        });
        // Promises 1000 bytes, sends 3 and closes the connection.
        http.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("abc", 3);
                return false;
            });
        });
        server.start();
    }

    // Frees a handler still waiting in "/slow", also when a test ended early; otherwise shutting
    // the server down could wait for its 10 s.
    void TearDown() override { releaseSlowAnswer(); }
    void releaseSlowAnswer()
    {
        {
            std::lock_guard lock(slowMutex);
            // Set under the mutex, so the change cannot fall between the handler's check and its
            // sleep, where the notification would be lost.
            slowAnswer = true;
        }
        slowReleased.notify_all();
    }

    // Before the server, which may still be answering while they go.
    std::mutex slowMutex;
    std::condition_variable slowReleased;
    bool slowAnswer = false;
    test::LoopbackServer server;
    HttpClient client{HttpClient::Options{1000ms, 5000ms}};
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyWithTheUserAgent)
{
    const auto ok = client.get(server.base() + "/hello");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "bonjour Corvel/1.0 (Linux; com.velmont.Corvel)");
}

// A client naming its encodings asks for those alone; by default, for every
// one it decodes.
TEST_F(HttpClientTest, TheEncodingsAskedForAreTheClientsOwn)
{
    // Starts from a copy of the fixture's options, so the time-outs stay the same and the encoding
    // is the one difference.
    HttpClient::Options options = client.options();
    options.acceptEncoding = "gzip";
    EXPECT_EQ(HttpClient(options).get(server.base() + "/encoding").body, "gzip");
    // The body is the Accept-Encoding header as the server received it, so this reads what the
    // client asked for.
    const auto every = client.get(server.base() + "/encoding").body;
    EXPECT_NE(every.find("gzip"), std::string::npos) << every;
    EXPECT_NE(every.find("deflate"), std::string::npos) << every;
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersWithTheirBody)
{
    const auto missing = client.get(server.base() + "/missing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "absent");
    const auto failing = client.get(server.base() + "/fail");
    EXPECT_EQ(failing.status, 503);
    EXPECT_EQ(failing.body, "{\"error\":");
}

TEST_F(HttpClientTest, FollowsRedirects)
{
    const auto answer = client.get(server.base() + "/moved");
    EXPECT_EQ(answer.status, 200);
    // A prefix test: rfind from position 0 can match at the start and nowhere else.
    EXPECT_EQ(answer.body.rfind("bonjour", 0), 0u);
}

TEST_F(HttpClientTest, TheFinalAnswersHeadersAreKeptWithoutThoseOfTheRedirect)
{
    const auto answer = client.get(server.base() + "/moved");
    // Asked for in lower case though sent in mixed case: header names match without regard to
    // case.
    EXPECT_EQ(answer.header("x-ratelimit-usage"), "12,300");
    EXPECT_EQ(answer.header("Content-Type"), "text/plain");
    // This header came with the redirect, and must not be mixed in with those of "/hello".
    EXPECT_FALSE(answer.header("X-Hop"));
    EXPECT_FALSE(answer.header("X-Absent"));
}

TEST_F(HttpClientTest, SlowAnswerTimesOut)
{
    try {
        // The limit given with the call is far below the 10 s the handler may hold, so the client
        // has to be the one to give up.
        client.get(server.base() + "/slow", 300ms);
        FAIL() << "no time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::timedOut);
    }
    releaseSlowAnswer();
}

TEST_F(HttpClientTest, DroppedConnectionIsATransferFailure)
{
    try {
        // Three of the promised 1000 bytes do arrive, but a short body must not be returned as a
        // normal answer.
        client.get(server.base() + "/drop");
        FAIL() << "no failure";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::transferFailed);
    }
}

TEST_F(HttpClientTest, RefusedConnectionAndBadAddressesThrow)
{
    // Taken while the server runs; once it is stopped, the same port has no listener and the
    // connection is refused.
    const std::string base = server.base();
    server.stop();
    struct Case {
        std::string url;
        HttpErrorKind kind;
    };
    const std::vector<Case> cases = {
        {base + "/hello", HttpErrorKind::connectionFailed},
        {"file:///etc/passwd", HttpErrorKind::invalidUrl},
        {"ftp://127.0.0.1/x", HttpErrorKind::invalidUrl},
        {"http://[::1", HttpErrorKind::invalidUrl},
    };
    for (const auto& c : cases) {
        try {
            client.get(c.url);
            ADD_FAILURE() << c.url << ": no failure";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.url << " " << error.what();
        }
    }
}

TEST_F(HttpClientTest, BuildsQueriesInOrderWithEncodedValues)
{
    // The base ends in a slash and the path begins with one, yet they join with a single slash.
    const std::string url = HttpClient::url(server.base() + "/", "/echo",
                                            {{"lon", "6.1|7.2"}, {"name", "Lac Blanc é"}, {"a", "x&y=z"}});
    // A space becomes %20, not a plus, and é becomes its two UTF-8 bytes, %C3%A9. The & and =
    // inside the last value are encoded too, or the server would read "y" as a parameter of its
    // own.
    EXPECT_EQ(url, server.base() + "/echo?lon=6.1%7C7.2&name=Lac%20Blanc%20%C3%A9&a=x%26y%3Dz");
    // The client sends the address as built; encoding it a second time would turn %7C into %257C.
    EXPECT_EQ(client.get(url).body, "/echo?lon=6.1%7C7.2&name=Lac%20Blanc%20%C3%A9&a=x%26y%3Dz");
}

TEST_F(HttpClientTest, ConcurrentRequestsFromManyThreads)
{
    // One shared client; generous time-outs, since the loopback server's small
    // pool makes some of the sixty requests queue on a loaded machine.
    const HttpClient shared;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                try {
                    if (shared.get(server.base() + "/hello").status == 200)
                        ++ok;
                } catch (const HttpError& error) {
                    // Caught inside the thread, because an exception leaving a thread's function
                    // ends the whole process.
                    ADD_FAILURE() << error.what();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    // Twelve threads with five requests each; the joins above make the count final.
    EXPECT_EQ(ok.load(), 60);
}

// A configured address is read as libcurl reads it: the host it names is
// the one connected to, and user information (which moves the host after
// an "@") is refused.
TEST(HttpServiceAddress, TheHostIsTheOneConnectedToAndUserInformationIsRefused)
{
    // The expected host is in lower case and without IPv6 brackets. A numeric host is read as one
    // 32-bit number: 2130706433 is 127 × 16777216 + 1, hence 127.0.0.1.
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        // Without a port in the text, the scheme decides: 443 for https, 80 for http. Refused rows
        // leave this and the loopback flag unread.
        int port;
        bool loopback;
    } cases[] = {
        {"https://www.strava.com", "www.strava.com", 443, false},
        {"HTTP://LocalHost:8080/api", "localhost", 8080, true},
        {"http://127.0.0.1:9", "127.0.0.1", 9, true},
        {"http://127.12.0.254", "127.12.0.254", 80, true},
        {"http://[::1]:9/", "::1", 9, true},
        {"http://127.0.0.1.evil.example", "127.0.0.1.evil.example", 80, false},
        // Short and numeric forms of IPv4, as the resolver reads them.
        {"http://127.0.0", "127.0.0.0", 80, true},
        {"http://2130706433:9", "127.0.0.1", 9, true},
        {"http://localhost:1@other.host", nullptr, 0, false},
        {"https://user:pw@www.strava.com", nullptr, 0, false},
        {"http://localhost@127.0.0.1", nullptr, 0, false},
        {"http://127.0.0.1/?a=1", nullptr, 0, false},
        {"http://127.0.0.1/#a", nullptr, 0, false},
        {"localhost:1@other.host", nullptr, 0, false},
        {"ftp://127.0.0.1", nullptr, 0, false},
        {"https://", nullptr, 0, false},
        {"http://127.0.0.1\r\n", nullptr, 0, false},
        {"", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        const auto address = HttpClient::serviceAddress(c.text);
        if (!c.host) {
            EXPECT_FALSE(address) << c.text << " → " << (address ? address->host : "");
            continue;
        }
        // Stops the test here, since the lines below read through the address.
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        // Asked of the parsed host, not of the text: "127.0.0.1.evil.example" begins like a
        // loopback address but is an ordinary name.
        EXPECT_EQ(HttpClient::isLoopbackHost(address->host), c.loopback) << c.text;
    }
}

} // namespace
