// Redirects of a request begun over https, against a real TLS server on
// loopback with a certificate made for the test.

#include "CorvelCore/Platform/HttpClient.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/Platform/LoopbackServer.h"
#include "tests/support/LoopbackCertificate.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Runs a plain and a TLS server on loopback for each test, so a redirect can lead from one to the
// other. SetUp starts the plain one first; its handler counts requests, which shows whether
// anything went out unencrypted.
class HttpsRedirects : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto made = test::makeLoopbackCertificate(dir.path());
        ASSERT_FALSE(made.certificate.empty());
        cert = made.certificate;
        key = made.key;

        plain.http.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
            ++plainHits;
            res.set_content("en clair", "text/plain");
        });
        plain.start();

        tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        ASSERT_TRUE(tls->is_valid());
        tls->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("chiffré", "text/plain");
        });
        tls->Get("/to-https", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        // The target is built when the request arrives, from the port that plain.start() has
        // already bound.
        tls->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plain.base() + "/hello");
        });
        // Binding before the thread starts makes the port known to secureBase() without waiting on
        // the serving thread.
        tlsPort = tls->bind_to_any_port("127.0.0.1");
        ASSERT_GT(tlsPort, 0);
        serving = std::thread([this] { tls->listen_after_bind(); });
        while (!tls->is_running())
            std::this_thread::sleep_for(1ms);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when tls may still be null and
        // serving not started. The join comes before the members are destroyed, since destroying a
        // joinable std::thread ends the process.
        if (tls)
            tls->stop();
        if (serving.joinable())
            serving.join();
    }

    std::string secureBase() const { return "https://127.0.0.1:" + std::to_string(tlsPort); }

    test::TempDir dir;
    std::string cert, key;
    test::LoopbackServer plain;
    // Atomic because a server thread increments it while the test thread reads it.
    std::atomic<int> plainHits{0};
    std::unique_ptr<httplib::SSLServer> tls;
    int tlsPort = 0;
    std::thread serving;
};

// Followed while it stays on https; refused, without a request in the clear,
// once it leads to http. A request begun over http may still go either way.
TEST_F(HttpsRedirects, AnHttpsRequestNeverFollowsARedirectToHttp)
{
    HttpClient::Options options{1000ms, 5000ms};
    // The test certificate serves as its own authority, so the client can verify the loopback
    // server.
    options.certificateAuthorities = cert;
    const HttpClient client(options);

    const auto followed = client.get(secureBase() + "/to-https");
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "chiffré");

    try {
        const auto answer = client.get(secureBase() + "/to-http");
        ADD_FAILURE() << "followed to http: " << answer.status << " " << answer.body;
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::invalidUrl) << error.what();
    }
    // Must be read before the next request, which itself reaches the plain handler and would make
    // the count 1.
    EXPECT_EQ(plainHits.load(), 0);

    EXPECT_EQ(client.get(plain.base() + "/hello").body, "en clair");
}

} // namespace
