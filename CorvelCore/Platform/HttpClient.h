#pragma once
// Synchronous HTTP over libcurl for the web services (elevation, reverse
// geocoding). Callers run it on worker threads; every request has its own
// handle, so one client may be used from any number of threads at once. Every
// request has a connection time-out and a total time-out (or, when set, an
// idle time-out instead: long uploads that keep moving) and verifies TLS
// certificates. Only a bare GET (no header of the caller's, no body) follows
// redirects, and a request begun over https stays on https: anything that may
// carry a key, a token or a secret goes to the address it was given and
// nowhere else. Hosts are never built in here: each service takes its base
// address as configuration.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class HttpErrorKind {
    invalidUrl,       ///< the address cannot be used (malformed, or not http/https)
    timedOut,         ///< connection or whole request took longer than allowed
    connectionFailed, ///< host not found, refused, TLS failure
    transferFailed,   ///< the connection broke or the answer was not HTTP
    tooLarge,         ///< the answer's body is over the client's limit
    cancelled,        ///< the client's cancellation flag was raised
    certificateExpired,   ///< the service's certificate is out of its dates
    certificateOtherHost, ///< the certificate is another host's (detail: the host asked for)
    certificateUntrusted, ///< no trusted authority vouches for the certificate
};

std::string_view errorKindName(HttpErrorKind kind) noexcept;
/// French sentence for the user.
std::string_view localizedDescription(HttpErrorKind kind) noexcept;

using HttpError = ComponentError<HttpErrorKind>;

/// The French sentence of `error`, naming the host a certificate was not made for.
std::string localizedDescription(const HttpError& error);

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    /// The final answer's headers in the order received (not those of a
    /// redirect or an interim answer followed on the way), values trimmed.
    std::vector<HttpHeader> headers = {};

    /// The first header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

using HttpQuery = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
public:
    struct Options {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::milliseconds timeout{30'000};
        std::string userAgent = "Corvel/1.0 (Linux; com.velmont.Corvel)";
        /// The encodings of answers asked for ("gzip"); empty for every one
        /// the client decodes.
        std::string acceptEncoding = {};
        /// A file of certificate authorities to trust instead of the system's
        /// (a private authority); empty for the environment's, as curl's own
        /// tool reads it (CURL_CA_BUNDLE, else SSL_CERT_FILE, and the folder
        /// SSL_CERT_DIR), else the system's.
        std::string certificateAuthorities = {};
        /// When positive, a request ends only once nothing came or went for
        /// this long (the total time-out is then off unless the request sets
        /// one, so a long upload that keeps moving is never cut); connecting
        /// still has `connectTimeout`.
        std::chrono::milliseconds idleTimeout{0};
        /// The largest body an answer may have, decoded; a larger one ends
        /// the request with HttpError(tooLarge) before it is all read.
        std::size_t maximumResponseSize = 64u << 20;
        /// When given and raised (from any thread), every request of the
        /// client ends within about a second with HttpError(cancelled), also
        /// one that waits on a silent server. Its connections close with a
        /// reset: what a cut request had not sent yet never reaches the server.
        std::shared_ptr<const std::atomic<bool>> cancellation = {};
        /// When positive, a request whose body has all left when the
        /// cancellation comes waits this long more for its answer, which then
        /// holds: the server may act on what it received, and its answer
        /// says whether it did. A request not begun yet sends nothing.
        std::chrono::milliseconds answerAfterCancel{0};
    };

    /// Whether the request that `error` cancelled had all left (its body
    /// sent whole, or a request without one sent): the server may act on it
    /// all the same, and may have.
    static bool wasSent(const HttpError& error) noexcept;

    HttpClient();
    explicit HttpClient(Options options);

    /// GET `url`. Any HTTP status is an answer; only transport failures throw
    /// HttpError. `timeout` replaces the client's total time-out when positive.
    HttpResponse get(const std::string& url, std::chrono::milliseconds timeout = {}) const;
    /// GET with `headers` (as `post` checks them); with any header, a
    /// redirect is not followed: its status is the answer.
    HttpResponse get(const std::string& url, const std::vector<HttpHeader>& headers,
                     std::chrono::milliseconds timeout = {}) const;
    /// POST `body` with `headers`, as `get` otherwise; a redirect is never
    /// followed (the body may hold a secret). A header holding a control
    /// character (it could start another header) throws HttpError.
    HttpResponse post(const std::string& url, std::string_view body, const std::vector<HttpHeader>& headers,
                      std::chrono::milliseconds timeout = {}) const;

    /// `method` (GET, DELETE, POST...) without a body, with `headers`. A
    /// redirect is not followed (the headers may hold a key meant for this
    /// host only): its status is the answer. A positive `timeout` bounds the
    /// whole request, also on a client with an idle time-out.
    HttpResponse send(std::string_view method, const std::string& url, const std::vector<HttpHeader>& headers,
                      std::chrono::milliseconds timeout = {}) const;
    /// PUT the bytes of `file`, read as they are sent (never whole in memory),
    /// or of `content` in memory; not followed either. A file that cannot be
    /// opened throws HttpError(transferFailed).
    HttpResponse put(const std::string& url, const std::filesystem::path& file,
                     const std::vector<HttpHeader>& headers) const;
    HttpResponse put(const std::string& url, std::string_view content, const std::vector<HttpHeader>& headers) const;

    const Options& options() const noexcept { return options_; }

    /// Requests over the connections of one session, kept open from one
    /// request to the next: a run of uploads to one host pays for one TLS
    /// connection instead of one each, and the connections opened after the
    /// first resume its TLS session and share its authorities, read once.
    /// Requests are sent one after another (`send`, `put`) or side by side
    /// from the calling thread (`start`, then `next`), over as many
    /// connections as run at once. Its requests are the client's (options,
    /// redirects, cancellation); one thread uses it at a time, and its
    /// connections close with it.
    class Session {
    public:
        explicit Session(const HttpClient& client);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        /// As the client's `send` and `put`.
        HttpResponse send(std::string_view method, const std::string& url, const std::vector<HttpHeader>& headers,
                          std::chrono::milliseconds timeout = {});
        HttpResponse put(const std::string& url, const std::filesystem::path& file,
                         const std::vector<HttpHeader>& headers);
        HttpResponse put(const std::string& url, std::string_view content, const std::vector<HttpHeader>& headers);

        /// A request begun by `start`, once ended: its answer, or what `put` would have thrown.
        struct Ended {
            std::size_t tag;
            std::optional<HttpResponse> response;
            std::optional<HttpError> error;
        };
        /// Begins the PUT that `put` sends, named `tag`, without waiting for
        /// it; `next` runs it beside the others begun (`content` must live
        /// until it ends). Throws what `put` throws before sending anything:
        /// a file that cannot be opened, a bad header, a cancellation raised.
        void start(std::size_t tag, const std::string& url, const std::filesystem::path& file,
                   const std::vector<HttpHeader>& headers);
        void start(std::size_t tag, const std::string& url, std::string_view content,
                   const std::vector<HttpHeader>& headers);
        /// Runs the requests begun until one ends, or until `until` passes
        /// (nothing then; with none begun, it only waits, less when the
        /// client's cancellation is raised meanwhile).
        std::optional<Ended> next(std::chrono::steady_clock::time_point until);
        /// Requests begun whose end `next` has not given yet.
        std::size_t running() const noexcept;

    private:
        struct State;
        const HttpClient& client_;
        std::unique_ptr<State> state_; // made at the first request
        State& state();
    };

    /// `base` (scheme and host, perhaps a port and a path prefix) + `path` +
    /// "?" + the query items in order, keys and values percent-encoded
    /// (unreserved characters are kept as they are).
    static std::string url(std::string_view base, std::string_view path, const HttpQuery& query = {});
    static std::string percentEncode(std::string_view text);

    /// What a configured service address connects to, as libcurl reads it.
    struct Address {
        std::string scheme; ///< lower case
        std::string host;   ///< lower case; an IPv6 address without its brackets
        int port = 0;       ///< as written, or the scheme's
        std::string path;   ///< "/" when none
    };
    /// A configured service address (scheme, host, perhaps a port and a path
    /// prefix): nothing when it cannot be read, is neither http nor https,
    /// names no host, or holds user information, a query or a fragment
    /// ("http://localhost:1@other.host" connects to other.host).
    static std::optional<Address> serviceAddress(std::string_view text);
    /// A host of the loopback interface: "localhost", 127.x.x.x or ::1.
    static bool isLoopbackHost(std::string_view host);

    /// The client shared by the services, with the default options.
    static const HttpClient& shared();

private:
    struct Body {
        std::string_view content;
    };
    struct Request;
    struct Exchange;
    HttpResponse perform(const std::string& url, const Body* body, const std::vector<HttpHeader>& headers,
                         std::chrono::milliseconds timeout) const;
    // Over a handle of its own, made and let go here.
    HttpResponse perform(const Request& request, Exchange& exchange) const;
    // Sets every option of `request` on `handle` (a CURL handle, fresh or
    // reset); throws what refuses it before anything is sent.
    void prepare(Exchange& exchange, const Request& request, void* handle) const;
    // The answer of a request that ended with `code` (a CURLcode), or the HttpError it met.
    HttpResponse conclude(Exchange& exchange, void* handle, int code) const;
    static Request sendRequest(std::string_view method, const std::string& url, const std::vector<HttpHeader>& headers,
                               std::chrono::milliseconds timeout);
    static Request putRequest(Exchange& exchange, const std::string& url, const std::filesystem::path& file,
                              const std::vector<HttpHeader>& headers);
    static Request putRequest(Exchange& exchange, const std::string& url, std::string_view content,
                              const std::vector<HttpHeader>& headers);

    Options options_;
};

} // namespace corvel
