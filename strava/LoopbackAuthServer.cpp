/*
 * Runs a loopback HTTP listener on one poll loop. listen() opens the sockets and has to come
 * before waitForCallback(), which hands serve() a function that sorts requests into the redirect,
 * a refused redirect and the rest. Once the redirect is answered, a thread runs serve() again on
 * the same sockets and connections with a function that sends a fixed page. Those members have no
 * lock: the waiting thread stops touching them before that thread starts, and the destructor joins
 * it before closing anything. cancel() crosses threads through an atomic flag and an eventfd.
 */
#include "strava/LoopbackAuthServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

// Most bytes kept of one request. Reaching it counts as a complete request in serve(), so a peer
// that sends no line end still gets an answer.
constexpr std::size_t requestLimit = 65536;

constexpr std::string_view notFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";

std::string refusedPage()
{
    const std::string page =
        "<html><head><meta charset='utf-8'></head><body style=\"font-family:-apple-system;text-align:center;"
        "padding-top:64px\"><h2>Connexion Strava refusée</h2><p>Cette réponse ne correspond pas à la connexion "
        "demandée par Corvel. Revenez à Corvel et recommencez la connexion.</p></body></html>";
    // Content-Length comes from std::string::size(), which counts bytes, so an accented letter of
    // the page counts as the two bytes it takes in UTF-8.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size())
        + "\r\nConnection: close\r\n\r\n" + page;
}

[[noreturn]] void cannotListen(const char* step)
{
    throw LoopbackAuthError(LoopbackAuthError::Kind::cannotListen,
                            std::string("Impossible d’ouvrir l’écoute locale de la connexion Strava (") + step +
                                " : " + std::strerror(errno) + ").");
}

int openSocket(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        cannotListen("socket");
    return fd;
}

// Binds 127.0.0.1 on `port` (0: any); the bound port, or nothing when taken.
std::optional<std::uint16_t> bindIPv4(int fd, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    // With port 0 the system picks the port at bind time, so the same structure is read back to
    // learn which one it was.
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return ntohs(address.sin_port);
}

bool bindIPv6(int fd, std::uint16_t port)
{
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Percent-decoding; nothing when a "%" is not followed by two hexadecimal
// digits or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow: in "%4" i is 0 and i + 2 equals the size 2, so it is
        // refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195, one byte of a character that may need several escapes
        // ("%C3%A9" is é), hence the UTF-8 check on the finished text.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!Text::isValidUtf8(out))
        return std::nullopt;
    return out;
}

// The pieces are views into `text`, which must outlive them. Empty pieces are left out: "a&&b"
// gives a and b, and a doubled space in a request line does not shift its parts.
std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + separator.size();
    }
    return pieces;
}

void sendAll(int fd, std::string_view bytes)
{
    // The connection is blocking for the answer; a short page goes in one send.
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a connection the browser has closed into an error instead
        // of a SIGPIPE that would end the process. The rest of the page is then given up without a
        // report.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

} // namespace

LoopbackAuthServer::LoopbackAuthServer() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LoopbackAuthServer::~LoopbackAuthServer()
{
    // The order matters: cancel() gets the follow-up thread out of serve(), and only after the
    // join are the sockets and the eventfd it polls free to be closed.
    cancel();
    if (afterwards_.joinable())
        afterwards_.join();
    closeConnections();
    closeListeners();
    if (wake_ >= 0)
        ::close(wake_);
}

void LoopbackAuthServer::closeConnections() noexcept
{
    for (const Connection& c : connections_)
        ::close(c.fd);
    connections_.clear();
}

void LoopbackAuthServer::closeListeners() noexcept
{
    if (ipv4_ >= 0)
        ::close(ipv4_);
    if (ipv6_ >= 0)
        ::close(ipv6_);
    // Makes a second call harmless: a descriptor number closed twice could by then belong to
    // something else.
    ipv4_ = ipv6_ = -1;
}

std::uint16_t LoopbackAuthServer::listen()
{
    if (wake_ < 0)
        cannotListen("eventfd");
    // The IPv6 side takes the port the IPv4 side was given; when another
    // program holds it there, another port is tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        closeListeners();
        ipv4_ = openSocket(AF_INET);
        const auto port = bindIPv4(ipv4_, 0);
        if (!port)
            cannotListen("bind");
        ipv6_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (ipv6_ >= 0 && !bindIPv6(ipv6_, *port)) {
            // Read before close(), which may change errno.
            const bool taken = errno == EADDRINUSE;
            ::close(ipv6_);
            ipv6_ = -1;
            if (taken)
                continue;
            // No IPv6 loopback on this machine: 127.0.0.1 alone.
        }
        if (::listen(ipv4_, 8) != 0)
            cannotListen("listen");
        if (ipv6_ >= 0 && ::listen(ipv6_, 8) != 0) {
            ::close(ipv6_);
            ipv6_ = -1;
        }
        return *port;
    }
    cannotListen("bind");
}

void LoopbackAuthServer::cancel() noexcept
{
    // The flag is set before the wake-up, so a poll that returns because of it finds the flag on
    // the next round. The eventfd is not read back in serve(), so it stays readable, and the
    // object stays cancelled for later serve() calls.
    cancelled_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
}

LoopbackAuthServer::Parameters LoopbackAuthServer::waitForCallback(std::chrono::milliseconds limit,
                                                                   std::optional<std::string> expectedState)
{
    using Clock = std::chrono::steady_clock;
    // The redirect ends the wait with its parameters; anything else is
    // turned away and the wait goes on.
    const Answer redirect = [&](const std::string& text, int fd) -> std::optional<Parameters> {
        // With "abc" expected, "GET /?state=xyz" is refused here, while "GET /" without a state
        // and "GET /favicon.ico" fall through to the 404 below.
        if (expectedState && isRedirect(text, std::nullopt) && queryParameters(text).contains("state")
            && !isRedirect(text, expectedState)) {
            // A redirect, but not of this sign-in (another program on this
            // computer, or a sign-in begun earlier): it is told so, and the
            // wait goes on for the user's own, which no other program can
            // then keep from arriving.
            sendAll(fd, refusedPage());
            return std::nullopt;
        }
        if (!isRedirect(text, expectedState)) {
            sendAll(fd, notFound);
            return std::nullopt;
        }
        Parameters parameters = queryParameters(text);
        sendAll(fd, reply(parameters.contains("code")));
        return parameters;
    };
    Parameters parameters;
    const Served served = serve(Clock::now() + limit, redirect, parameters);
    if (served != Served::answered) {
        closeConnections();
        closeListeners();
        if (served == Served::cancelled)
            throw LoopbackAuthError(LoopbackAuthError::Kind::cancelled, "Connexion à Strava annulée.");
        throw LoopbackAuthError(LoopbackAuthError::Kind::timedOut,
                                "Le navigateur n’a pas renvoyé l’autorisation Strava à temps. Réessayez.");
    }
    // A second tab on the redirect, or the icon the browser asks for after
    // it, reads that the sign-in is done rather than finding nothing there.
    afterwards_ = std::thread([this, page = reply(parameters.contains("code"))] {
        // `page` was built when the thread was created and belongs to the lambda, so it does not
        // depend on the caller's `parameters`. Returning nothing means that no request ends this
        // second serve().
        const Answer done = [&page](const std::string&, int fd) -> std::optional<Parameters> {
            sendAll(fd, page);
            return std::nullopt;
        };
        Parameters none;
        try {
            serve(std::chrono::steady_clock::now() + afterTimeLimit, done, none);
        } catch (const LoopbackAuthError&) {
        }
        closeConnections();
        closeListeners();
    });
    return parameters;
}

// One round drops late connections, polls, accepts, reads, answers, then closes what was answered.
// Bytes gather in a Connection across rounds until a request is complete. Connections still open
// when it returns stay in connections_, for the next call or for closeConnections().
LoopbackAuthServer::Served LoopbackAuthServer::serve(std::chrono::steady_clock::time_point deadline,
                                                     const Answer& answer, Parameters& out)
{
    using Clock = std::chrono::steady_clock;
    while (true) {
        if (cancelled_)
            return Served::cancelled;
        auto now = Clock::now();
        if (now >= deadline)
            return Served::timedOut;
        // A connection that keeps silent too long is dropped, so that an idle
        // one the browser opened ahead never blocks the real redirect.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (now >= it->deadline) {
                ::close(it->fd);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // The order is relied on below: the eventfd at 0, then the open listeners, then
        // connections_ in its own order. With both listeners open firstConnection is 3, so
        // watched[4] is connections_[1].
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        for (const int fd : {ipv4_, ipv6_})
            if (fd >= 0)
                watched.push_back({fd, POLLIN, 0});
        const std::size_t firstConnection = watched.size();
        for (const Connection& c : connections_)
            watched.push_back({c.fd, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Capped at one second so that the connection deadlines at the top are checked even when
        // nothing arrives; the cap also keeps a long wait within int.
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(wait, 1000)));
        if (ready < 0 && errno != EINTR) {
            closeConnections();
            closeListeners();
            throw LoopbackAuthError(LoopbackAuthError::Kind::cannotListen,
                                    "L’écoute locale de la connexion Strava a échoué.");
        }
        if (ready <= 0)
            continue;
        std::vector<Connection> accepted;
        for (std::size_t i = 1; i < firstConnection; ++i) {
            if (!(watched[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                accepted.push_back({fd, {}, Clock::now() + requestTimeLimit});
        }
        std::vector<int> done;
        std::optional<Parameters> answered;
        for (std::size_t i = firstConnection; i < watched.size() && !answered; ++i) {
            if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection& c = connections_[i - firstConnection];
            char buffer[4096];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Takes no more than the room left: with 65000 bytes held, at most 536 of the 4096 are
            // kept.
            if (got > 0)
                c.bytes.append(buffer, static_cast<std::size_t>(std::min<std::size_t>(
                                           static_cast<std::size_t>(got), requestLimit - c.bytes.size())));
            // Complete: its request line read, the peer done sending, or the size limit reached.
            if (got <= 0 || c.bytes.find("\r\n") != std::string::npos || c.bytes.size() >= requestLimit) {
                ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) & ~O_NONBLOCK);
                // Text that is not UTF-8 is handed on as an empty request, which isRedirect()
                // turns down, so it gets the 404 during the wait.
                answered = answer(Text::isValidUtf8(c.bytes) ? c.bytes : std::string(), c.fd);
                ::shutdown(c.fd, SHUT_WR);
                // Closed after the loop, because erasing from connections_ here would break its
                // pairing with watched.
                done.push_back(c.fd);
            }
        }
        // The requests answered are closed; the listener goes on.
        for (const int fd : done) {
            ::close(fd);
            std::erase_if(connections_, [fd](const Connection& c) { return c.fd == fd; });
        }
        // Done even when the redirect was just answered, so that a tab accepted in this same round
        // is served by the follow-up thread.
        for (Connection& c : accepted)
            connections_.push_back(std::move(c));
        if (answered) {
            out = std::move(*answered);
            return Served::answered;
        }
    }
}

bool LoopbackAuthServer::isRedirect(std::string_view request, const std::optional<std::string>& expectedState)
{
    const auto lines = split(request, "\r\n");
    if (lines.empty())
        return false;
    const auto parts = split(lines.front(), " ");
    if (parts.size() < 2 || parts[0] != "GET")
        return false;
    const std::string_view target = parts[1];
    // The path is what comes before "?": "/?code=1" gives "/" and passes, "/icon?x=1" gives
    // "/icon" and does not. Without "?" the whole target is compared.
    if (target.substr(0, target.find('?')) != "/")
        return false;
    if (!expectedState)
        return true;
    const Parameters parameters = queryParameters(request);
    const auto state = parameters.find("state");
    return state != parameters.end() && state->second == *expectedState;
}

LoopbackAuthServer::Parameters LoopbackAuthServer::queryParameters(std::string_view request)
{
    Parameters parameters;
    const auto lines = split(request, "\r\n");
    if (lines.empty())
        return parameters;
    const auto parts = split(lines.front(), " ");
    if (parts.size() < 2)
        return parameters;
    const std::string_view target = parts[1];
    const auto question = target.find('?');
    if (question == std::string_view::npos)
        return parameters;
    for (std::string_view piece : split(target.substr(question + 1), "&")) {
        // Leading "=" are dropped, so "=code=a" reads as code with the value a, and a piece of
        // nothing but "=" is skipped.
        while (!piece.empty() && piece.front() == '=')
            piece.remove_prefix(1);
        if (piece.empty())
            continue;
        const auto equals = piece.find('=');
        const std::string name(piece.substr(0, equals));
        const std::string_view raw = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        // A value that does not decode, such as "50%", is kept as it was sent rather than lost. A
        // name without "=" gets an empty value.
        parameters[name] = percentDecoded(raw).value_or(std::string(raw));
    }
    return parameters;
}

std::string LoopbackAuthServer::reply(bool granted)
{
    const std::string page =
        std::string("<html><head><meta charset='utf-8'></head><body style=\""
                    "font-family:-apple-system;text-align:center;padding-top:64px\">") +
        (granted ? "<h2>Connexion Strava réussie ✅</h2><p>Vous pouvez fermer cet onglet et revenir à Corvel.</p>"
                 : "<h2>Connexion Strava échouée</h2><p>Revenez à Corvel pour en voir la raison.</p>") +
        "</body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

} // namespace corvel
