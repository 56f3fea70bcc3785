#include "strava/StravaAuthService.h"

#include <QDesktopServices>
#include <QPromise>
#include <QUrl>

#include <utility>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/SecretsOffMain.h"
#include "strava/StravaError.h"

namespace corvel {

namespace {

constexpr const char* scope = "activity:read_all";
constexpr const char* refreshFailure = "Échec du rafraîchissement du token Strava : ";

bool openInDesktopBrowser(const std::string& url)
{
    // Whether a browser then shows it is not known here; the sign-in's time
    // limit ends a wait that no browser answers.
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

} // namespace

StravaAuthService::StravaAuthService() : StravaAuthService(StravaOAuth::fromConfiguration()) {}

StravaAuthService::StravaAuthService(StravaOAuth oauth, StravaTokenStore store, Browser browser)
    : oauth_(std::move(oauth)), store_(std::move(store)), browser_(browser ? std::move(browser) : openInDesktopBrowser)
{
}

void StravaAuthService::readStoredTokens()
{
    if (readingBegun_)
        return;
    readingBegun_ = true;
    loading_ = offMainThread(secretsThread(), [reader = store_] { return reader.load(); });
    adoptStoredTokens();
}

StravaAuthService::~StravaAuthService()
{
    *alive_ = false;
    if (listener_)
        listener_->cancel();
}

QCoro::Task<> StravaAuthService::adoptStoredTokens()
{
    const auto alive = alive_;
    auto loading = loading_;
    auto stored = co_await loading;
    if (!*alive || tokensTouched_ || !stored)
        co_return;
    setTokens(std::move(*stored.value));
}

QCoro::Task<> StravaAuthService::loaded()
{
    readStoredTokens();
    auto loading = loading_;
    co_await loading;
}

void StravaAuthService::setTokens(std::optional<StravaTokens> tokens)
{
    tokensTouched_ = true;
    if (tokens == tokens_)
        return;
    tokens_ = std::move(tokens);
    notify();
}

void StravaAuthService::setIsConnecting(bool value)
{
    if (value == isConnecting_)
        return;
    isConnecting_ = value;
    notify();
}

void StravaAuthService::setError(std::optional<std::string> error)
{
    if (error == error_)
        return;
    error_ = std::move(error);
    notify();
}

void StravaAuthService::cancelConnect() noexcept
{
    if (listener_)
        listener_->cancel();
}

QCoro::Task<std::optional<std::string>> StravaAuthService::save(StravaTokens tokens)
{
    auto saving = offMainThread(secretsThread(), [writer = store_, tokens = std::move(tokens)] { writer.save(tokens); });
    auto saved = co_await saving;
    if (saved)
        co_return std::nullopt;
    co_return stravaFailureDescription(saved.error);
}

QCoro::Task<> StravaAuthService::connect()
{
    if (!oauth_.isConfigured()) {
        setError(std::string("Identifiants Strava absents (CORVEL_STRAVA_CLIENT_ID / CORVEL_STRAVA_CLIENT_SECRET)."));
        co_return;
    }
    const auto alive = alive_;
    // A second press while a sign-in waits starts it afresh: the first one's
    // listener ends, and only this one's code is ever exchanged.
    const std::uint64_t signIn = ++signIns_;
    if (listener_)
        listener_->cancel();
    listener_.reset();
    setIsConnecting(true);
    setError(std::nullopt);

    answeredListener_.reset();
    auto listener = std::make_shared<LoopbackAuthServer>();
    const std::string state = Uuid::random().toString();
    std::uint16_t port = 0;
    try {
        port = listener->listen();
    } catch (const std::exception& e) {
        setError(std::string(e.what()));
        setIsConnecting(false);
        co_return;
    }
    listener_ = listener;
    if (!browser_(oauth_.authorizeURL("http://localhost:" + std::to_string(port), scope, state))) {
        // No browser to answer: nothing is waited for.
        listener->cancel();
        listener_.reset();
        setError(std::string("Le navigateur n’a pas pu être ouvert pour la connexion à Strava."));
        setIsConnecting(false);
        co_return;
    }
    auto waiting = offMainThread([listener, limit = signInTimeLimit_, state] {
        return listener->waitForCallback(limit, state);
    });
    auto received = co_await waiting;
    if (!*alive || signIn != signIns_)
        co_return;
    if (listener_ == listener)
        listener_.reset();
    // It goes on telling a second tab, or the browser's icon request, that
    // the sign-in is done, until its time runs out or the next sign-in.
    if (received)
        answeredListener_ = listener;
    const auto fail = [this](std::string text) {
        setError(std::move(text));
        setIsConnecting(false);
    };
    if (!received) {
        fail(stravaFailureDescription(received.error));
        co_return;
    }
    const LoopbackAuthServer::Parameters parameters = std::move(*received.value);
    // The state is checked before anything else of the answer is read.
    if (const auto s = parameters.find("state"); s == parameters.end() || s->second != state) {
        fail("Réponse Strava incohérente (state).");
        co_return;
    }
    if (const auto code = parameters.find("code"); code != parameters.end()) {
        auto exchanging = offMainThread([oauth = oauth_, code = code->second] { return oauth.exchangeCode(code); });
        auto exchanged = co_await exchanging;
        if (!*alive || signIn != signIns_)
            co_return;
        if (!exchanged) {
            fail(stravaFailureDescription(exchanged.error));
            co_return;
        }
        auto failure = co_await save(*exchanged.value);
        if (!*alive)
            co_return;
        if (failure) {
            fail(std::move(*failure));
            co_return;
        }
        receive(*exchanged.value);
        setTokens(std::move(*exchanged.value));
        setIsConnecting(false);
        co_return;
    }
    // What Strava puts in the redirect is outside text (markup, any
    // character): the log has it, the user reads our sentence.
    if (const auto refusal = parameters.find("error"); refusal != parameters.end())
        consoleLine("Corvel: Strava sign-in refused: " + refusal->second.substr(0, 200));
    fail("Autorisation Strava refusée.");
}

QCoro::Task<std::optional<std::string>> StravaAuthService::validAccessToken(std::optional<std::string> refusedToken)
{
    const auto alive = alive_;
    co_await loaded();
    if (!*alive || !tokens_ || tokens_->renewalNeeded)
        co_return std::nullopt;
    // A token refused before its expiry (revoked, or a clock ahead of
    // Strava's) is worth one refresh before a new sign-in is asked.
    const bool refreshNow = refusedToken && *refusedToken == tokens_->accessToken;
    // A token received here is good by Strava's clock, whatever this one
    // says, up to a minute before its end, or half its life when it was
    // given less than two (else every call would refresh it).
    const auto margin = [&] {
        return std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(60), *received_->life / 2);
    };
    const bool received = received_ && received_->accessToken == tokens_->accessToken
        && (!received_->life || std::chrono::steady_clock::now() + margin() < received_->at + *received_->life);
    if (!refreshNow && (received || !tokens_->isExpired()))
        co_return std::string(tokens_->accessToken);

    if (refreshing_) {
        auto joining = *refreshing_;
        auto joined = co_await joining;
        co_return joined;
    }
    auto promise = std::make_shared<QPromise<std::optional<std::string>>>();
    promise->start();
    refreshing_ = promise->future();
    auto refreshing = refreshTokens();
    std::optional<std::string> token = co_await refreshing;
    if (*alive)
        refreshing_.reset();
    promise->addResult(token);
    promise->finish();
    co_return token;
}

QCoro::Task<std::optional<std::string>> StravaAuthService::refreshTokens()
{
    const auto alive = alive_;
    const StravaTokens sent = *tokens_;
    auto refreshing = offMainThread([oauth = oauth_, sent] { return oauth.refresh(sent); });
    auto refreshed = co_await refreshing;
    if (!*alive)
        co_return std::nullopt;
    // Signed in again or out meanwhile: the answer is for tokens no longer held.
    if (!tokens_ || tokens_->refreshToken != sent.refreshToken || tokens_->renewalNeeded)
        co_return tokens_ && !tokens_->renewalNeeded ? std::optional<std::string>(tokens_->accessToken) : std::nullopt;
    refreshUnavailable_.reset();
    if (!refreshed) {
        bool revoked = false;
        try {
            std::rethrow_exception(refreshed.error);
        } catch (const StravaError& e) {
            revoked = e.kind() == StravaErrorKind::revoked;
            if (e.kind() == StravaErrorKind::unavailable)
                refreshUnavailable_ = RefreshUnavailable{e.retryAfter()};
        } catch (const HttpError& e) {
            // An answer cut on its way is a pause too.
            if (e.kind() == HttpErrorKind::transferFailed)
                refreshUnavailable_ = RefreshUnavailable{};
        } catch (...) {
        }
        if (revoked) {
            auto marking = markRenewalNeeded();
            co_await marking;
        } else if (refreshUnavailable_) {
            // Nothing failed yet: the caller waits and asks again, and says
            // so, then what came of it, in its own line.
            consoleLine("Corvel: the Strava token endpoint does not answer for now");
        } else {
            setError(refreshFailure + stravaFailureDescription(refreshed.error));
        }
        co_return std::nullopt;
    }
    // Strava may have rotated the refresh token: the new tokens are kept even
    // when they cannot be stored, or the old refresh token, now void, would
    // be all that is left. The error says the next start will ask to sign in.
    const StravaTokens fresh = std::move(*refreshed.value);
    receive(fresh);
    auto failure = co_await save(fresh);
    if (!*alive)
        co_return std::nullopt;
    // A sign-in or a disconnection made while they were saved stands.
    if (!tokens_ || tokens_->refreshToken != sent.refreshToken)
        co_return tokens_ && !tokens_->renewalNeeded ? std::optional<std::string>(tokens_->accessToken) : std::nullopt;
    setTokens(fresh);
    if (failure)
        setError(refreshFailure + *failure);
    else if (error_ && error_->starts_with(refreshFailure))
        setError(std::nullopt);
    co_return std::string(fresh.accessToken);
}

void StravaAuthService::receive(const StravaTokens& tokens)
{
    const auto left = tokens.expiresAt - Date(std::chrono::system_clock::now());
    received_ = Received{tokens.accessToken, std::chrono::steady_clock::now(), std::nullopt};
    if (left > Date::duration::zero())
        received_->life = std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
}

std::string StravaAuthService::unreachableText()
{
    return "Strava n’a pas pu être joint (service momentanément indisponible).";
}

std::string StravaAuthService::renewalText() { return StravaError(StravaErrorKind::revoked).description(); }

QCoro::Task<> StravaAuthService::markRenewalNeeded()
{
    if (!tokens_ || tokens_->renewalNeeded)
        co_return;
    // Kept, as the connection's tokens are, with the mark: after a restart
    // the pane still asks for a new sign-in instead of saying "Connecté".
    StravaTokens marked = *tokens_;
    marked.renewalNeeded = true;
    setError(std::nullopt);
    setTokens(marked);
    auto saving = save(marked);
    co_await saving;
    // A store that refuses the mark costs a refused refresh at the next
    // start, which marks them again: nothing more to say.
}

QCoro::Task<> StravaAuthService::disconnect()
{
    const auto alive = alive_;
    auto removing = offMainThread(secretsThread(), [store = store_] { store.remove(); });
    co_await removing;
    if (!*alive)
        co_return;
    setTokens(std::nullopt);
}

int StravaAuthService::addObserver(Observer observer)
{
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void StravaAuthService::removeObserver(int token) { observers_.erase(token); }

void StravaAuthService::notify()
{
    // A copy, so that an observer may remove itself.
    std::vector<Observer> observers;
    for (const auto& [token, observer] : observers_)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

} // namespace corvel
