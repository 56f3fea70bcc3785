/*
 * Checks requests that carry a body or the caller's own headers: how they are sent, when redirects
 * are followed, which time limit holds and which headers are refused. The routes echo what they
 * receive and count their calls, so a test can tell from the server's side whether a request
 * arrived. Those counters are atomic because handlers run on the server's threads while the test
 * reads them.
 */
#include "CorvelCore/Platform/HttpClient.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "tests/Platform/LoopbackServer.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

class HttpPostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.http.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            // Any non-empty X-Status gives 422; its value is not used as the status.
            res.status = req.get_header_value("X-Status").empty() ? 200 : 422;
            res.set_content(req.method + " " + req.get_header_value("Content-Type") + " "
                                + req.get_header_value("Authorization") + " " + req.body,
                            "text/plain");
        });
        // A redirect that keeps the method and the body.
        server.http.Post("/moved", [this](const httplib::Request&, httplib::Response& res) {
            ++moved;
            res.status = 307;
            res.set_header("Location", "/echo");
        });
        server.http.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            ++moved;
            res.set_redirect("/hello");
        });
        server.http.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("bonjour", "text/plain");
        });
        server.http.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Lies between the fixture's 300 ms limit and the 5000 ms one test passes with its
            // call, so the same route fails under one and answers under the other.
            std::this_thread::sleep_for(600ms);
            res.set_content("late", "text/plain");
        });
        server.start();
    }

    test::LoopbackServer server;
    HttpClient client{HttpClient::Options{1000ms, 300ms}};
    std::atomic<int> requests{0};
    std::atomic<int> moved{0};
};

// A body or a header of the caller's may hold a secret: its request goes
// only where it was sent. A bare GET still follows.
TEST_F(HttpPostTest, OnlyABareGetFollowsARedirect)
{
    const auto posted = client.post(server.base() + "/moved", "client_secret=s", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(posted.status, 307);
    // No headers this time: the body alone is enough to keep the client from following.
    const auto bare = client.post(server.base() + "/moved", "client_secret=s", {});
    EXPECT_EQ(bare.status, 307);
    const auto keyed = client.get(server.base() + "/moved", {{"Authorization", "Bearer t"}});
    EXPECT_EQ(keyed.status, 302);
    // Neither "/echo" nor "/hello" was reached, so the three answers above are the redirects
    // themselves.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(client.get(server.base() + "/moved").body, "bonjour");
    EXPECT_EQ(requests.load(), 1);
    // Two posts and two gets reached "/moved", the last being the one that was followed.
    EXPECT_EQ(moved.load(), 4);
}

TEST_F(HttpPostTest, SendsBodyAndHeadersAndReturnsAnyStatus)
{
    const auto ok = client.post(server.base() + "/echo", R"({"a":[1.5]})",
                             {{"Authorization", "secret key"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"(POST application/json secret key {"a":[1.5]})");

    const auto refused = client.post(server.base() + "/echo", "", {{"X-Status", "1"}});
    EXPECT_EQ(refused.status, 422);
}

TEST_F(HttpPostTest, TimeLimitReplacesTheClientsOwn)
{
    // The client's own limit applies when the call names none.
    EXPECT_THROW(client.post(server.base() + "/slow", "x", {}), HttpError);
    EXPECT_EQ(client.post(server.base() + "/slow", "x", {}, 5000ms).body, "late");
}

TEST_F(HttpPostTest, RefusesAHeaderThatCouldStartAnotherOne)
{
    // A line break in the value would begin a new header line, a colon in the name would end the
    // name early, and an empty name makes no header at all.
    for (const HttpHeader& header : {HttpHeader{"Authorization", "k\r\nX-Injected: 1"},
                                     HttpHeader{"Authorization", "k\n"}, HttpHeader{"X-A: b", "c"}, HttpHeader{"", "c"}}) {
        EXPECT_THROW(client.post(server.base() + "/echo", "", {header}), HttpError) << header.name;
    }
    // The refusal comes before anything is sent, not from the server.
    EXPECT_EQ(requests.load(), 0);
}

} // namespace
