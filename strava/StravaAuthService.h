#pragma once
// The application's connection to one Strava athlete: its tokens, whether a
// sign-in runs and the last failure as a French text, for the settings pane,
// and a valid access token for the synchronisation, refreshed when it is
// about to expire. Lives on the main thread; every network and secret-store
// call runs on the thread pool, so the window never waits on them.

#include <qcoro/qcorotask.h>

#include <QFuture>

#include <chrono>
#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "CorvelQt/OffMainThread.h"
#include "strava/LoopbackAuthServer.h"
#include "strava/StravaOAuth.h"
#include "strava/StravaTokenStore.h"
#include "strava/StravaTokens.h"

namespace corvel {

class StravaAuthService {
public:
    using Observer = std::function<void()>;
    /// Opens an address in the user's browser; whether the desktop took it.
    using Browser = std::function<bool(const std::string& url)>;

    /// The configuration's credentials (environment), the user's keyring and
    /// the desktop's browser.
    StravaAuthService();
    /// The stored tokens are read from `store` on the thread pool when first
    /// asked for (`readStoredTokens`, `loaded`); they are `tokens` once read.
    /// No `browser`: the desktop's.
    explicit StravaAuthService(StravaOAuth oauth, StravaTokenStore store = {}, Browser browser = {});
    /// Ends a sign-in that waits for the browser.
    ~StravaAuthService();
    StravaAuthService(const StravaAuthService&) = delete;
    StravaAuthService& operator=(const StravaAuthService&) = delete;

    const std::optional<StravaTokens>& tokens() const noexcept { return tokens_; }
    /// Connected, but Strava no longer takes the tokens: the user must sign
    /// in again (`renewalText` says so); nothing is asked of Strava meanwhile.
    bool needsRenewal() const noexcept { return tokens_ && tokens_->renewalNeeded; }
    /// The one sentence of a connection to renew.
    static std::string renewalText();
    /// The one sentence of a Strava that could not be reached for a token.
    static std::string unreachableText();
    bool isConnecting() const noexcept { return isConnecting_; }
    const std::optional<std::string>& error() const noexcept { return error_; }
    const StravaOAuth& oauth() const noexcept { return oauth_; }
    const StravaTokenStore& store() const noexcept { return store_; }

    // An equal value changes nothing and notifies nobody.
    void setTokens(std::optional<StravaTokens> tokens);
    void setIsConnecting(bool value);
    void setError(std::optional<std::string> error);

    /// How long a sign-in waits for the browser's redirect.
    void setSignInTimeLimit(std::chrono::milliseconds limit) noexcept { signInTimeLimit_ = limit; }

    /// Begins reading the stored tokens, unless begun: the keyring (and the
    /// library that reaches it) is opened by what needs the connection, never
    /// by the program's start.
    void readStoredTokens();
    /// Waits until the stored tokens have been read (beginning it if need be).
    QCoro::Task<> loaded();
    /// Signs in through the browser; every outcome ends in the three
    /// properties. Never throws.
    QCoro::Task<> connect();
    /// Ends a sign-in that waits for the browser (its error then says so).
    void cancelConnect() noexcept;
    /// The access token, or nothing when not connected, when the connection
    /// must be renewed, or when a needed refresh failed (then `error` says
    /// why, unless Strava refused it: then `needsRenewal`). `refused`: the
    /// API refused `refusedToken` (401), which is refreshed now whatever its
    /// expiry, unless the tokens changed since. An access token this object
    /// received from Strava is good whatever this computer's clock says (a
    /// clock ahead of Strava's would have it refreshed before every call),
    /// until the API refuses it or, when the clock gave it a lifetime at its
    /// arrival, that lifetime has passed on the steady clock. One refresh at
    /// a time: a call made while one runs takes its outcome, as Strava voids
    /// a refresh token once used and would refuse a second refresh with it.
    /// Never throws.
    QCoro::Task<std::optional<std::string>> validAccessToken(std::optional<std::string> refusedToken = std::nullopt);
    /// The last refresh could not reach Strava (its token endpoint answered
    /// 502, 503 or 504, or its answer was cut): how long it asked to wait,
    /// when it said. Reset by the next refresh.
    struct RefreshUnavailable {
        std::optional<std::chrono::seconds> retryAfter;
    };
    const std::optional<RefreshUnavailable>& refreshUnavailable() const noexcept { return refreshUnavailable_; }
    /// Marks the tokens as refused (the API answered 401), in memory at once
    /// and in the store. Never throws.
    QCoro::Task<> markRenewalNeeded();
    /// Removes the stored tokens, then forgets them. Never throws.
    QCoro::Task<> disconnect();

    /// Called after every change of `tokens`, `isConnecting` or `error`.
    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    QCoro::Task<> adoptStoredTokens();
    /// The refresh of the current tokens; what Strava answers is kept only
    /// while they are still the tokens held (no sign-in or disconnection
    /// came meanwhile), so that a refusal never marks newer tokens.
    QCoro::Task<std::optional<std::string>> refreshTokens();
    /// Saves `tokens` off the main thread; the failure's description, or nothing.
    QCoro::Task<std::optional<std::string>> save(StravaTokens tokens);
    void notify();

    std::optional<StravaTokens> tokens_;
    bool isConnecting_ = false;
    std::optional<std::string> error_;
    const StravaOAuth oauth_;
    const StravaTokenStore store_;
    Browser browser_;
    std::chrono::milliseconds signInTimeLimit_ = LoopbackAuthServer::defaultTimeLimit;
    /// Sign-ins begun: only the latest goes on after its waits.
    std::uint64_t signIns_ = 0;
    /// The listener of the sign-in that waits, if any.
    std::shared_ptr<LoopbackAuthServer> listener_;
    std::shared_ptr<LoopbackAuthServer> answeredListener_; // the last sign-in's, answering what follows its redirect
    QFuture<Outcome<std::optional<StravaTokens>>> loading_;
    bool readingBegun_ = false;
    /// Cleared by the destructor: a task that resumes after it touches nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    /// Tokens set before the stored ones were read win over them.
    bool tokensTouched_ = false;
    /// The access token last received from Strava, when, and how long it had
    /// left by this computer's clock then (none when the clock said none).
    struct Received {
        std::string accessToken;
        std::chrono::steady_clock::time_point at;
        std::optional<std::chrono::steady_clock::duration> life;
    };
    std::optional<Received> received_;
    std::optional<RefreshUnavailable> refreshUnavailable_;
    /// The outcome of the refresh under way, for the calls that wait for it.
    std::optional<QFuture<std::optional<std::string>>> refreshing_;
    /// Remembers `tokens` as just received.
    void receive(const StravaTokens& tokens);
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

} // namespace corvel
