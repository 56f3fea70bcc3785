#pragma once
// The errors of the Strava integration. Each carries the French sentence the
// user reads, unchanged, as its what().

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace corvel {

enum class StravaErrorKind {
    http,            ///< an answer with a status the request does not accept
    invalidResponse, ///< not an HTTP answer
    decoding,        ///< JSON of the wrong shape
    notConnected,    ///< no access token
    rateLimited,     ///< HTTP 429 from the web API
    unavailable,     ///< HTTP 502, 503 or 504 from the web API or the token endpoint: a pause, waited out
    unauthorized,    ///< HTTP 401 from the web API: the access token is not taken
    notFound,        ///< HTTP 404 from the web API: what was asked for is gone
    revoked,         ///< the token endpoint refused the refresh token (400 or 401)
};

class StravaError : public std::exception {
public:
    explicit StravaError(StravaErrorKind kind, long status = 0, std::string body = {},
                         std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    /// The http error of an answer with `status`: its sentence names the
    /// status only; the body (when it is text) is kept in `body` and written
    /// to the console, never shown.
    static StravaError fromAnswer(long status, const std::string& body);

    StravaErrorKind kind() const noexcept { return kind_; }
    long status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }
    /// How long the service asked to wait (Retry-After of a 502, 503 or 504
    /// from the token endpoint).
    std::optional<std::chrono::seconds> retryAfter() const noexcept { return retryAfter_; }
    /// The French sentence.
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    StravaErrorKind kind_;
    long status_;
    std::string body_;
    std::optional<std::chrono::seconds> retryAfter_;
    std::string description_;
};

/// The French sentence the user reads for any failure of a Strava operation:
/// a StravaError's own, the HTTP client's, the secret store's, else what().
std::string stravaFailureDescription(const std::exception_ptr& error);

} // namespace corvel
