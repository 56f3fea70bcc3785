#pragma once
// The small HTTP listener that receives the browser's one redirect at the end
// of a Strava sign-in. It listens on a free port of 127.0.0.1 and, on the same
// port, of ::1 (the redirect names "localhost", which a browser may resolve to
// either). It takes only the redirect itself, a GET of "/" with the sign-in's
// state, answers it with a fixed French page and gives back its query
// parameters. A redirect with another state (another sign-in, or another
// local program reaching the port first) is answered with a page that says
// it was refused, and anything else (another path) with a 404; the wait goes
// on after either, so that only the matching redirect, the time limit or the
// user ends it. Once the redirect is answered, whatever else the browser
// asks (a second tab on the redirect, its icon) gets the same page for a
// while (`afterTimeLimit`, or until the object goes). The
// wait has a time limit and can be cancelled from any thread, so a sign-in
// whose browser never comes back ends. One object per sign-in; not reused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvel {

/// Why the wait ended without a request; what() is the French sentence.
class LoopbackAuthError : public std::runtime_error {
public:
    enum class Kind { cannotListen, timedOut, cancelled };
    LoopbackAuthError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class LoopbackAuthServer {
public:
    using Parameters = std::map<std::string, std::string>;

    /// How long a sign-in may wait for the browser.
    static constexpr std::chrono::minutes defaultTimeLimit{5};
    /// How long one connection may take to send its request line.
    static constexpr std::chrono::seconds requestTimeLimit{10};
    /// How long the page that ends the sign-in is given to whatever asks
    /// after the redirect.
    static constexpr std::chrono::minutes afterTimeLimit{2};

    LoopbackAuthServer();
    ~LoopbackAuthServer();
    LoopbackAuthServer(const LoopbackAuthServer&) = delete;
    LoopbackAuthServer& operator=(const LoopbackAuthServer&) = delete;

    /// Opens the listener on a port the system chooses; the port. Throws
    /// LoopbackAuthError cannotListen.
    std::uint16_t listen();
    /// Blocks until the redirect has been read and answered (its query
    /// parameters), until `limit` passed (timedOut) or until `cancel`
    /// (cancelled). The redirect is a GET of "/" holding, when
    /// `expectedState` is given, that state; one with another state gets the
    /// refusal page, any other request a 404, and the wait goes on. The
    /// browser reads that the sign-in succeeded when
    /// the redirect holds a "code", else the failure page; every request
    /// after it gets that page too, on a thread of the object's, until
    /// `afterTimeLimit` or the object goes. After a time-out or a cancel the
    /// listener is closed when it returns.
    Parameters waitForCallback(std::chrono::milliseconds limit = defaultTimeLimit,
                               std::optional<std::string> expectedState = std::nullopt);
    /// Ends a wait, now or when it starts. Any thread.
    void cancel() noexcept;

    /// The query parameters of a request's text: names as they are, values
    /// percent-decoded ("+" kept), a later name replacing an earlier one.
    static Parameters queryParameters(std::string_view request);
    /// The whole HTTP answer sent to the browser: the success page, or the
    /// failure page.
    static std::string reply(bool granted);
    /// Whether `request` is the sign-in's redirect: a GET of "/" with
    /// `expectedState` (any state when none is expected).
    static bool isRedirect(std::string_view request, const std::optional<std::string>& expectedState);

private:
    struct Connection {
        int fd;
        std::string bytes;
        std::chrono::steady_clock::time_point deadline;
    };
    /// What answers one whole request on its (blocking) connection: the
    /// redirect's parameters end the serving.
    using Answer = std::function<std::optional<Parameters>(const std::string& request, int fd)>;
    enum class Served { answered, timedOut, cancelled };
    /// Accepts and reads connections, each complete request to `answer`,
    /// until it gives parameters (in `out`), `deadline` passes or a cancel.
    /// Throws cannotListen when waiting fails.
    Served serve(std::chrono::steady_clock::time_point deadline, const Answer& answer, Parameters& out);
    void closeConnections() noexcept;
    void closeListeners() noexcept;

    std::vector<Connection> connections_;
    std::thread afterwards_;
    int ipv4_ = -1;
    int ipv6_ = -1;
    int wake_ = -1; // eventfd that `cancel` writes to
    std::atomic<bool> cancelled_{false};
};

} // namespace corvel
