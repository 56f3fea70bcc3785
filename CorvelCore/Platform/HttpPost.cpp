/*
 * Sends one blocking POST through a libcurl easy handle made for the call and freed at its end.
 * The headers are checked and chained into a list before the handle exists; then the options are
 * set and the transfer runs on the calling thread while a callback gathers the body. A libcurl
 * failure becomes an HttpError whose kind comes from the result code, whereas an HTTP error status
 * is returned in the response.
 */
#include "CorvelCore/Platform/HttpPost.h"

#include <algorithm>
#include <memory>

#include <curl/curl.h>

namespace corvel {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// libcurl may call this several times for one answer. Returning a count other than the one
// received would make it abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Failures to resolve, connect or verify the certificate share one kind. Codes not listed, such as
// CURLE_TOO_MANY_REDIRECTS after the tenth redirect, count as transferFailed.
HttpErrorKind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorKind::invalidUrl;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpErrorKind::connectionFailed;
    default:
        return HttpErrorKind::transferFailed;
    }
}

bool holdsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is
        // signed, and would pass for control characters.
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

} // namespace

HttpResponse httpPost(const HttpClient& client, const std::string& url, std::string_view body,
                      const std::vector<HttpHeader>& headers, std::chrono::milliseconds timeout)
{
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& header : headers) {
        // A colon inside the name would end it early and push the rest into the value.
        if (header.name.empty() || holdsControl(header.name) || header.name.find(':') != std::string::npos
            || holdsControl(header.value))
            throw HttpError(HttpErrorKind::invalidUrl, "header");
        const std::string line = header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        // On failure the old chain is untouched and still owned by `list`, which frees it as the
        // exception leaves.
        if (!extended)
            throw HttpError(HttpErrorKind::transferFailed, "curl_slist_append");
        (void)list.release();
        // Appending to a non-empty chain returns the same head, so ownership is released first: a
        // plain reset would free the chain just extended.
        list.reset(extended);
    }

    // Declared after `list`, so destroyed before it: the handle refers to the headers without
    // owning them.
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw HttpError(HttpErrorKind::transferFailed, "curl_easy_init");
    CURL* h = handle.get();
    const HttpClient::Options& options = client.options();
    HttpResponse response;
    const auto total = timeout.count() > 0 ? timeout : options.timeout;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the caller's bytes must stay in place until
    // the transfer ends. The explicit size is needed because a string_view has no guaranteed
    // terminator and may hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    // Worker threads: time-outs must not rely on signals.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);

    const CURLcode code = curl_easy_perform(h);
    // CURLOPT_FAILONERROR is not set, so a 404 still gives CURLE_OK and reaches the caller as a
    // status.
    if (code != CURLE_OK)
        throw HttpError(kindOf(code), curl_easy_strerror(code));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status == 0)
        throw HttpError(HttpErrorKind::transferFailed, "no HTTP status");
    return response;
}

} // namespace corvel
