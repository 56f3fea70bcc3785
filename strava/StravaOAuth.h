#pragma once
// The OAuth 2 authorisation-code grant of the Strava web site: the address of
// the authorisation page, the exchange of the code the browser brings back,
// and the refresh of expired tokens. The client credentials are never built
// into the program: they come from the configuration (the environment
// variables CORVEL_STRAVA_CLIENT_ID and CORVEL_STRAVA_CLIENT_SECRET, else the
// settings' "stravaClientID" and "stravaClientSecret"), and nothing here
// writes them, or a token, to a log. Requests are synchronous: the caller
// runs them off the main thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Json.h"
#include "strava/StravaTokens.h"
#include "strava/StravaWeb.h"

namespace corvel {

class HttpClient;
class Settings;

struct StravaOAuth {
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::string clientId;
    std::string clientSecret;
    /// The Strava web site (scheme, host, perhaps a port).
    std::string baseURL = StravaWeb::defaultBaseURL;
    /// The client the token requests go through; the shared one when null.
    const HttpClient* client = nullptr;

    /// The credentials and web site of the configuration: the environment
    /// first, then `settings` when given; a missing value is empty.
    static StravaOAuth fromConfiguration(const Settings* settings = nullptr);

    /// A missing or blank identifier, or "TODO", means not configured.
    bool isConfigured() const;

    /// The authorisation page for `redirectURI`, `scope` and `state`.
    std::string authorizeURL(const std::string& redirectURI, const std::string& scope, const std::string& state) const;
    /// New tokens for the authorisation code. Throws StravaError or the HTTP client's error.
    StravaTokens exchangeCode(const std::string& code) const;
    /// New tokens for `current`'s refresh token; the athlete stays when the
    /// answer does not repeat it. A refusal (400 or 401) throws revoked.
    StravaTokens refresh(const StravaTokens& current) const;
    /// POSTs the form to the token endpoint: the answer's JSON object; 502,
    /// 503 and 504 throw unavailable (with Retry-After), any other status
    /// but 200 (429 included) http.
    Json postTokenRequest(const Fields& fields) const;

    /// name=encoded value, one per field in the given order.
    static std::vector<std::string> formEncode(const Fields& fields);
    /// The tokens of a token answer; `previous` gives the athlete when the
    /// answer has none. Throws StravaError decoding.
    static StravaTokens parseTokens(const Json& object, const std::optional<StravaTokens>& previous);

    friend bool operator==(const StravaOAuth& a, const StravaOAuth& b)
    {
        return a.clientId == b.clientId && a.clientSecret == b.clientSecret && a.baseURL == b.baseURL;
    }
};

} // namespace corvel
