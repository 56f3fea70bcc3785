// The idle time-out, the methods without a body and the uploads of the
// storage clients, against a real server on loopback.

#include "CorvelCore/Platform/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

class HttpIdle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Silent until the client gave up (the limit only ends a client that never does).
        server.http.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(stallMutex);
            stallEnded.wait_for(lock, 60s, [this] { return gaveUp; });
            res.set_content("late", "text/plain");
        });
        // Slower in all than the idle time-out, but never silent that long.
        server.http.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            // With its length, so that it is sent as written, not gathered for compression.
            res.set_content_provider(8, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(400ms);
                sink.write("x", 1);
                return true;
            });
        });
        server.http.Delete("/dossier/", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 204;
            res.set_header("X-Key", req.get_header_value("AccessKey"));
        });
        server.http.Post("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ailleurs"); });
        server.http.Put("/fichier", [this](const httplib::Request& req, httplib::Response& res) {
            received = req.body;
            receivedType = req.get_header_value("Content-Type");
            res.status = 201;
        });
        server.start();
    }

    HttpClient client() const
    {
        HttpClient::Options options;
        options.timeout = 1000ms; // not used once the idle time-out is set
        options.idleTimeout = 2000ms;
        return HttpClient(options);
    }

    void endStall()
    {
        {
            std::lock_guard lock(stallMutex);
            gaveUp = true;
        }
        stallEnded.notify_all();
    }
    void TearDown() override { endStall(); }

    test::TempDir dir;
    std::mutex stallMutex;
    std::condition_variable stallEnded;
    bool gaveUp = false;
    test::LoopbackServer server;
    std::string received, receivedType;
};

TEST_F(HttpIdle, ASilentServerTimesOutAMovingTransferDoesNot)
{
    try {
        (void)client().send("GET", server.base() + "/stalled", {});
        ADD_FAILURE() << "answered";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::timedOut) << error.what();
    }
    endStall();
    const auto slow = client().send("GET", server.base() + "/trickle", {});
    EXPECT_EQ(slow.body, "xxxxxxxx");
}

TEST_F(HttpIdle, MethodsWithoutBodyCarryTheirHeadersAndRedirectsAreAnswers)
{
    const auto removed = client().send("DELETE", server.base() + "/dossier/", {{"AccessKey", "clé"}});
    EXPECT_EQ(removed.status, 204);
    const auto moved = client().send("POST", server.base() + "/moved", {{"AccessKey", "clé"}});
    EXPECT_EQ(moved.status, 302);
}

TEST_F(HttpIdle, APutSendsAFileOrBytesWhole)
{
    const auto file = dir / "données.bin";
    std::string bytes(1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(client().put(server.base() + "/fichier", file, {{"Content-Type", "video/mp4"}}).status, 201);
    EXPECT_TRUE(received == bytes);
    EXPECT_EQ(receivedType, "video/mp4");

    EXPECT_EQ(client().put(server.base() + "/fichier", std::string_view("court"), {}).status, 201);
    EXPECT_EQ(received, "court");

    EXPECT_THROW((void)client().put(server.base() + "/fichier", dir / "absent.bin", {}), HttpError);
}

} // namespace

namespace {

// A server that takes an upload whole, then holds its answer until told.
struct HeldUploads {
    HeldUploads()
    {
        server.http.Put("/held", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            bodies.push_back(req.body);
            changed.notify_all();
            changed.wait_for(lock, 60s, [this] { return released; });
            res.status = 201;
        });
        server.start();
    }
    void waitForBody(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return bodies.size() >= count; });
    }
    std::size_t received()
    {
        std::lock_guard lock(mutex);
        return bodies.size();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> bodies;
    bool released = false;
    test::LoopbackServer server;
};

} // namespace

// A cancel that comes once an upload has all left: with a wait for answers,
// the server's answer holds; without, the error says the request had left
// (the server may act on it). One raised before a request sends nothing.
TEST(HttpCancel, AnUploadCancelledOnceSentSaysSoOrHasItsAnswer)
{
    for (const bool waits : {true, false}) {
        HeldUploads held;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        HttpClient::Options options;
        options.cancellation = flag;
        // Long enough that only the server's answer ends the wait.
        options.answerAfterCancel = waits ? std::chrono::milliseconds(60s) : std::chrono::milliseconds(0);
        const HttpClient client(options);
        auto putting = std::async(std::launch::async, [&] {
            return client.put(held.server.base() + "/held", std::string_view("tout le fichier"),
                              {{"Content-Type", "text/plain"}});
        });
        held.waitForBody(1);
        *flag = true;
        if (waits) {
            held.release();
            EXPECT_EQ(putting.get().status, 201);
        } else {
            try {
                putting.get();
                ADD_FAILURE() << "not cancelled";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
                EXPECT_TRUE(HttpClient::wasSent(error));
            }
            held.release();
        }
        EXPECT_EQ(held.bodies, std::vector<std::string>{"tout le fichier"});

        // Raised before the request: nothing goes.
        try {
            client.put(held.server.base() + "/held", std::string_view("autre"), {{"Content-Type", "text/plain"}});
            ADD_FAILURE() << "sent";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
            EXPECT_FALSE(HttpClient::wasSent(error));
        }
        EXPECT_EQ(held.bodies.size(), 1u);
    }
}

// A session's requests begun side by side run together from the caller's
// thread and end each with its own outcome: the answers of those the server
// took, the failure of one it never saw, none thrown at the caller; a file
// that cannot be read is refused before anything goes; the session's
// requests one at a time go on over the same connections.
TEST(HttpSession, RequestsBegunSideBySideEndEachWithItsOwnOutcome)
{
    HeldUploads held;
    test::TempDir dir;
    const auto file = dir / "fichier.bin";
    std::ofstream(file, std::ios::binary) << "depuis le disque";
    const HttpClient client;
    HttpClient::Session session(client);
    const std::string url = held.server.base() + "/held";
    const std::vector<std::string> contents{"un", "deux", "trois"};
    for (std::size_t k = 0; k < contents.size(); ++k)
        session.start(k, url, std::string_view(contents[k]), {{"Content-Type", "text/plain"}});
    session.start(3, url, file, {{"Content-Type", "application/octet-stream"}});
    // The caller's calls move them on: four bodies in the server at once, none answered.
    while (held.received() < 4)
        EXPECT_FALSE(session.next(std::chrono::steady_clock::now() + 10ms));
    EXPECT_EQ(session.running(), 4u);
    EXPECT_THROW(session.start(9, url, dir / "absent.bin", {}), HttpError);
    // Nothing listens on port 1.
    session.start(4, "http://127.0.0.1:1/held", std::string_view("perdu"), {});
    held.release();
    std::map<std::size_t, long> statuses;
    std::optional<HttpErrorKind> refused;
    while (session.running() > 0) {
        const auto ended = session.next(std::chrono::steady_clock::time_point::max());
        ASSERT_TRUE(ended);
        if (ended->error) {
            EXPECT_EQ(ended->tag, 4u);
            refused = ended->error->kind();
        } else {
            statuses[ended->tag] = ended->response->status;
        }
    }
    EXPECT_EQ(statuses, (std::map<std::size_t, long>{{0, 201}, {1, 201}, {2, 201}, {3, 201}}));
    EXPECT_EQ(refused, HttpErrorKind::connectionFailed);
    auto bodies = held.bodies;
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"depuis le disque", "deux", "trois", "un"}));
    EXPECT_EQ(session.put(url, std::string_view("ensuite"), {}).status, 201);
    EXPECT_EQ(held.bodies.back(), "ensuite");
    EXPECT_FALSE(session.next(std::chrono::steady_clock::now()));
}
