// The sign-in listener: its reading of the request line, its answer, and real
// connections over both loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "strava/LoopbackAuthServer.h"

namespace corvel {
namespace {

using Parameters = LoopbackAuthServer::Parameters;

// Whether the listener has read everything sent so far on `fd`, a connection of
// 127.0.0.1 to `port`: its end of the connection holds no unread byte (the
// kernel's table of connections says so) and nothing sent is still unacknowledged.
bool readByPeer(int fd, std::uint16_t port)
{
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return true;
    std::ifstream table("/proc/net/tcp");
    if (!table)
        return true; // not to be seen here: the pieces go as they may
    char peerEnd[32], ownEnd[32];
    std::snprintf(peerEnd, sizeof peerEnd, "0100007F:%04X", port);
    std::snprintf(ownEnd, sizeof ownEnd, "0100007F:%04X", ntohs(own.sin_port));
    bool sent = false, read = false;
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = queues.find(':');
        if (colon == std::string::npos)
            continue;
        if (local == ownEnd && remote == peerEnd)
            sent = std::stoul(queues.substr(0, colon), nullptr, 16) == 0;
        if (local == peerEnd && remote == ownEnd)
            read = std::stoul(queues.substr(colon + 1), nullptr, 16) == 0;
    }
    return sent && read;
}

// Sends `request` to the port over IPv4 or IPv6 and reads the whole answer;
// nothing when the connection is refused.
std::optional<std::string> exchange(std::uint16_t port, const std::string& request, bool ipv6 = false)
{
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int connected = -1;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (connected != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
}

TEST(LoopbackAuthServer, QueryParametersOfTheRequestLine)
{
    const struct {
        const char* request;
        Parameters parameters;
    } cases[] = {
        {"GET /?state=S&code=C&scope=read,activity:read_all HTTP/1.1\r\nHost: x\r\n\r\n",
         {{"state", "S"}, {"code", "C"}, {"scope", "read,activity:read_all"}}},
        {"GET /callback?code=a%2Bb HTTP/1.1\r\n", {{"code", "a+b"}}},
        {"GET /?code=a+b HTTP/1.1\r\n", {{"code", "a+b"}}},
        {"GET /?error=access_denied&state=S HTTP/1.1\r\n", {{"error", "access_denied"}, {"state", "S"}}},
        {"GET /favicon.ico HTTP/1.1\r\n", {}},
        {"GET /?a=1&a=2 HTTP/1.1\r\n", {{"a", "2"}}},
        {"GET /?x&y= HTTP/1.1\r\n", {{"x", ""}, {"y", ""}}},
        {"GET /?==z HTTP/1.1\r\n", {{"z", ""}}},
        {"GET /?a=b=c HTTP/1.1\r\n", {{"a", "b=c"}}},
        {"GET /?===&&b=%zz&c=%4 HTTP/1.1\r\n", {{"b", "%zz"}, {"c", "%4"}}},
        {"GET /?n%41me=%C3%A9 HTTP/1.1\r\n", {{"n%41me", "é"}}},
        {"GET\r\n", {}},
        {"", {}},
        {"\r\n\r\nGET /?a=1 HTTP/1.1\r\n", {{"a", "1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopbackAuthServer::queryParameters(c.request), c.parameters) << c.request;
}

TEST(LoopbackAuthServer, TheSuccessPageIsCountedInBytes)
{
    const std::string reply = LoopbackAuthServer::reply(true);
    const auto body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(reply.substr(0, body + 4), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                         "Content-Length: 226\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.size() - body - 4, 226u);
    EXPECT_NE(reply.find("Connexion Strava réussie ✅"), std::string::npos);
    const std::string refused = LoopbackAuthServer::reply(false);
    EXPECT_EQ(refused.find("réussie"), std::string::npos);
    EXPECT_NE(refused.find("Content-Length: " + std::to_string(refused.size() - refused.find("\r\n\r\n") - 4)),
              std::string::npos);
}

// The redirect over either address ends the wait; a second tab on it and
// the browser's request for its icon then read the same page, until the
// listener goes; then nothing listens.
TEST(LoopbackAuthServer, AnswersTheRedirectOverEitherAddressThenTellsWhatFollowsItIsDone)
{
    for (const bool ipv6 : {false, true}) {
        std::uint16_t port = 0;
        {
            LoopbackAuthServer server;
            port = server.listen();
            auto waiting =
                std::async(std::launch::async, [&] { return server.waitForCallback(std::chrono::seconds(20), "S"); });
            const auto answer = exchange(port, "GET /?state=S&code=C HTTP/1.1\r\nHost: localhost\r\n\r\n", ipv6);
            if (ipv6 && !answer) {
                server.cancel();
                EXPECT_THROW(waiting.get(), LoopbackAuthError);
                GTEST_SKIP() << "no IPv6 loopback here";
            }
            ASSERT_TRUE(answer);
            EXPECT_NE(answer->find("Content-Length: 226"), std::string::npos);
            EXPECT_NE(answer->find("réussie"), std::string::npos);
            EXPECT_EQ(waiting.get(), (Parameters{{"state", "S"}, {"code", "C"}}));
            for (const char* after : {"GET /?state=S&code=C HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                      "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"}) {
                const auto again = exchange(port, after, ipv6);
                ASSERT_TRUE(again) << after << ": refused";
                EXPECT_EQ(again, answer) << after;
            }
        }
        EXPECT_FALSE(exchange(port, "GET /?code=again HTTP/1.1\r\n\r\n", ipv6)) << "the listener went with it";
    }
}

// Any local program may reach the port first: only the redirect with the
// sign-in's state ends the wait with its answer; a redirect with another
// state (another local program, or an earlier sign-in) is answered on a page
// that says it was refused, and the wait goes on for the user's own redirect;
// everything else is turned away with a 404 while the listener goes on. A
// refusal with the right state ends it on the failure page.
TEST(LoopbackAuthServer, OnlyTheRedirectWithItsStateEndsTheWait)
{
    {
        LoopbackAuthServer server;
        const std::uint16_t port = server.listen();
        auto waiting =
            std::async(std::launch::async, [&] { return server.waitForCallback(std::chrono::minutes(5), "S"); });
        for (const char* other : {"GET /?state=T&code=C HTTP/1.1\r\n\r\n", "GET /?state=&code=C HTTP/1.1\r\n\r\n"}) {
            const auto refused = exchange(port, other);
            ASSERT_TRUE(refused) << other;
            EXPECT_NE(refused->find("Connexion Strava refusée"), std::string::npos) << other;
        }
        const auto granted = exchange(port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(granted) << "the listener still listens";
        EXPECT_NE(granted->find("réussie"), std::string::npos);
        EXPECT_EQ(waiting.get(), (Parameters{{"state", "S"}, {"code", "C"}}));
        const auto after = exchange(port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(after);
        EXPECT_NE(after->find("réussie"), std::string::npos) << "what follows reads that the sign-in is done";
    }
    LoopbackAuthServer server;
    const std::uint16_t port = server.listen();
    auto waiting = std::async(std::launch::async, [&] { return server.waitForCallback(std::chrono::seconds(20), "S"); });
    for (const char* request : {"GET /?code=C HTTP/1.1\r\n\r\n",
                                "GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /callback?state=S&code=C HTTP/1.1\r\n\r\n",
                                "POST /?state=S&code=C HTTP/1.1\r\n\r\n", "GET //?state=S&code=C HTTP/1.1\r\n\r\n",
                                "n'importe quoi\r\n"}) {
        const auto answer = exchange(port, request);
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << request;
    }
    const auto refusal = exchange(port, "GET /?state=S&error=access_denied HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->find("réussie"), std::string::npos);
    EXPECT_NE(refusal->find("échouée"), std::string::npos);
    EXPECT_EQ(waiting.get(), (Parameters{{"state", "S"}, {"error", "access_denied"}}));
    const auto after = exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(after);
    EXPECT_NE(after->find("échouée"), std::string::npos) << "the same page as the redirect's";
}

TEST(LoopbackAuthServer, ARequestSentInPiecesIsReadToItsFirstLine)
{
    LoopbackAuthServer server;
    const std::uint16_t port = server.listen();
    auto waiting = std::async(std::launch::async, [&] { return server.waitForCallback(std::chrono::seconds(20)); });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    // An idle connection opened ahead does not keep the real one out.
    const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::send(fd, "GET /?code=", 11, MSG_NOSIGNAL);
    // The rest goes once the listener has read the first piece (the limit only
    // ends a listener that never reads it).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!readByPeer(fd, port) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ::send(fd, "xyz HTTP/1.1\r\n", 14, MSG_NOSIGNAL);
    EXPECT_EQ(waiting.get(), (Parameters{{"code", "xyz"}}));
    ::close(fd);
    ::close(idle);
}

TEST(LoopbackAuthServer, TheWaitEndsAtItsTimeLimitOrWhenCancelled)
{
    {
        LoopbackAuthServer server;
        server.listen();
        try {
            server.waitForCallback(std::chrono::milliseconds(50));
            FAIL();
        } catch (const LoopbackAuthError& e) {
            EXPECT_EQ(e.kind(), LoopbackAuthError::Kind::timedOut);
        }
    }
    LoopbackAuthServer server;
    const std::uint16_t port = server.listen();
    auto waiting = std::async(std::launch::async, [&] { return server.waitForCallback(std::chrono::minutes(5)); });
    // Another path is answered only while the wait runs: once answered, the cancel ends a running wait.
    const auto answer = exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    server.cancel();
    try {
        waiting.get();
        FAIL();
    } catch (const LoopbackAuthError& e) {
        EXPECT_EQ(e.kind(), LoopbackAuthError::Kind::cancelled);
    }
    EXPECT_FALSE(exchange(port, "GET /?code=late HTTP/1.1\r\n\r\n"));
}

} // namespace
} // namespace corvel
