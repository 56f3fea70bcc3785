// A session's requests: one libcurl multi handle, whose connections serve
// every request of the session, one after another or side by side, driven
// from the calling thread, and whose handles share their TLS sessions and
// host names (a connection opened after the first resumes its TLS session:
// no certificate to check again) and, through the multi handle, the
// authorities read once.
#include "CorvelCore/Platform/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "CorvelCore/Platform/CurlLibrary.h"

#include "CorvelCore/Platform/HttpExchange.h"

namespace corvel {

struct HttpClient::Session::State {
    struct Running {
        std::size_t tag;
        std::unique_ptr<Exchange> exchange;
    };

    State()
    {
        multi = curl::api().curl_multi_init();
        share = curl::api().curl_share_init();
        if (!multi || !share) {
            // No destructor runs for a constructor that throws (both take null).
            curl::api().curl_multi_cleanup(multi);
            curl::api().curl_share_cleanup(share);
            throw HttpError(HttpErrorKind::transferFailed, "curl_multi_init");
        }
        // One thread at a time uses a session: the share needs no lock.
        curl::api().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl::api().curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~State()
    {
        for (const auto& entry : running)
            curl::api().curl_multi_remove_handle(multi, entry.first);
        // The connections close with the multi handle, then the handles go,
        // the share last (it refuses to go while a handle uses it).
        curl::api().curl_multi_cleanup(multi);
        for (const auto& entry : running)
            curl::api().curl_easy_cleanup(entry.first);
        for (CURL* handle : idle)
            curl::api().curl_easy_cleanup(handle);
        curl::api().curl_share_cleanup(share);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    CURL* begin(const HttpClient& client, std::size_t tag, std::unique_ptr<Exchange> exchange, const Request& request)
    {
        CURL* handle = nullptr;
        if (idle.empty()) {
            handle = curl::api().curl_easy_init();
            if (!handle)
                throw HttpError(HttpErrorKind::transferFailed, "curl_easy_init");
        } else {
            handle = idle.back();
            idle.pop_back();
            // A handle forgets the last request's options; the connections are the multi handle's.
            curl::api().curl_easy_reset(handle);
        }
        try {
            curl::api().curl_easy_setopt(handle, CURLOPT_SHARE, share);
            client.prepare(*exchange, request, handle);
            if (curl::api().curl_multi_add_handle(multi, handle) != CURLM_OK)
                throw HttpError(HttpErrorKind::transferFailed, "curl_multi_add_handle");
        } catch (...) {
            idle.push_back(handle);
            throw;
        }
        running.emplace(handle, Running{tag, std::move(exchange)});
        return handle;
    }

    Ended finish(const HttpClient& client, CURL* handle, CURLcode code)
    {
        auto node = running.extract(handle);
        curl::api().curl_multi_remove_handle(multi, handle);
        Ended ended{node.mapped().tag, std::nullopt, std::nullopt};
        try {
            ended.response = client.conclude(*node.mapped().exchange, handle, code);
        } catch (const HttpError& error) {
            ended.error = error;
        } catch (...) {
            idle.push_back(handle);
            throw;
        }
        idle.push_back(handle);
        return ended;
    }

    // Moves the transfers on; the first that ended, when one did.
    std::optional<std::pair<CURL*, CURLcode>> advance()
    {
        int active = 0;
        curl::api().curl_multi_perform(multi, &active);
        int queued = 0;
        while (CURLMsg* message = curl::api().curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE)
                return std::pair{message->easy_handle, message->data.result};
        return std::nullopt;
    }

    // Waits for the transfers' sockets up to `limit` (their own time-outs
    // may end it sooner); at most a second, so that a cancellation is seen
    // as a blocking request sees it.
    void wait(std::chrono::steady_clock::duration limit)
    {
        constexpr std::chrono::milliseconds longest{1000};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(
            std::clamp<std::chrono::steady_clock::duration>(limit, std::chrono::steady_clock::duration::zero(), longest));
        curl::api().curl_multi_poll(multi, nullptr, 0, static_cast<int>(ms.count()), nullptr);
    }

    HttpResponse run(const HttpClient& client, std::unique_ptr<Exchange> exchange, const Request& request)
    {
        CURL* const awaited = begin(client, 0, std::move(exchange), request);
        while (true) {
            if (const auto done = advance()) {
                Ended ended = finish(client, done->first, done->second);
                if (done->first != awaited) {
                    // A request begun by `start`, for `next` to give.
                    others.push_back(std::move(ended));
                    continue;
                }
                if (ended.error)
                    throw *ended.error;
                return std::move(*ended.response);
            }
            wait(std::chrono::seconds(1));
        }
    }

    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;
    std::map<CURL*, Running> running;
    std::deque<Ended> others;
};

HttpClient::Session::Session(const HttpClient& client) : client_(client) {}

HttpClient::Session::~Session() = default;

HttpClient::Session::State& HttpClient::Session::state()
{
    if (!state_)
        state_ = std::make_unique<State>();
    return *state_;
}

HttpResponse HttpClient::Session::send(std::string_view method, const std::string& url,
                                       const std::vector<HttpHeader>& headers, std::chrono::milliseconds timeout)
{
    return state().run(client_, std::make_unique<Exchange>(), sendRequest(method, url, headers, timeout));
}

HttpResponse HttpClient::Session::put(const std::string& url, const std::filesystem::path& file,
                                      const std::vector<HttpHeader>& headers)
{
    auto exchange = std::make_unique<Exchange>();
    const Request request = putRequest(*exchange, url, file, headers);
    return state().run(client_, std::move(exchange), request);
}

HttpResponse HttpClient::Session::put(const std::string& url, std::string_view content,
                                      const std::vector<HttpHeader>& headers)
{
    auto exchange = std::make_unique<Exchange>();
    const Request request = putRequest(*exchange, url, content, headers);
    return state().run(client_, std::move(exchange), request);
}

void HttpClient::Session::start(std::size_t tag, const std::string& url, const std::filesystem::path& file,
                                const std::vector<HttpHeader>& headers)
{
    auto exchange = std::make_unique<Exchange>();
    const Request request = putRequest(*exchange, url, file, headers);
    state().begin(client_, tag, std::move(exchange), request);
}

void HttpClient::Session::start(std::size_t tag, const std::string& url, std::string_view content,
                                const std::vector<HttpHeader>& headers)
{
    auto exchange = std::make_unique<Exchange>();
    const Request request = putRequest(*exchange, url, content, headers);
    state().begin(client_, tag, std::move(exchange), request);
}

std::optional<HttpClient::Session::Ended> HttpClient::Session::next(std::chrono::steady_clock::time_point until)
{
    State& s = state();
    const auto& cancellation = client_.options().cancellation;
    while (true) {
        if (!s.others.empty()) {
            Ended ended = std::move(s.others.front());
            s.others.pop_front();
            return ended;
        }
        if (!s.running.empty())
            if (const auto done = s.advance())
                return s.finish(client_, done->first, done->second);
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return std::nullopt;
        if (s.running.empty()) {
            // Nothing runs: a wait, in short slices so that a cancellation ends it soon.
            if (cancellation && cancellation->load())
                return std::nullopt;
            constexpr std::chrono::milliseconds slice{50};
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, slice));
            continue;
        }
        s.wait(left);
    }
}

std::size_t HttpClient::Session::running() const noexcept
{
    return state_ ? state_->running.size() + state_->others.size() : 0;
}

} // namespace corvel
