/*
 * Runs HTTP requests over libcurl and turns each outcome into an HttpResponse or a thrown
 * HttpError. The public calls build a Request and an Exchange; `prepare` sets up the handle from
 * both, the transfer fills the Exchange through callbacks, and `conclude` reads the result back.
 * libcurl keeps raw pointers into the Exchange, so it must stay in place from `prepare` until the
 * transfer ends. `conclude` tests cancellation, then size, then certificates, then other failures,
 * because a general libcurl code can hide a more precise cause. What changes during a request
 * lives in its Exchange, not in the client.
 */
#include "CorvelCore/Platform/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/socket.h>

#include "CorvelCore/Platform/CurlLibrary.h"

#include "CorvelCore/Platform/HttpExchange.h"
#include "CorvelCore/Platform/HttpFields.h"

namespace corvel {

// The views returned point to string literals, so they stay valid for the whole run and a caller
// may keep them.
std::string_view errorKindName(HttpErrorKind kind) noexcept
{
    switch (kind) {
    case HttpErrorKind::invalidUrl: return "invalidUrl";
    case HttpErrorKind::timedOut: return "timedOut";
    case HttpErrorKind::connectionFailed: return "connectionFailed";
    case HttpErrorKind::transferFailed: return "transferFailed";
    case HttpErrorKind::tooLarge: return "tooLarge";
    case HttpErrorKind::cancelled: return "cancelled";
    case HttpErrorKind::certificateExpired: return "certificateExpired";
    case HttpErrorKind::certificateOtherHost: return "certificateOtherHost";
    case HttpErrorKind::certificateUntrusted: return "certificateUntrusted";
    }
    // Reached only by a value outside the enumerators. Without a `default` label, a compiler that
    // checks enum switches can point out a kind added later and forgotten here.
    return "unknown";
}

std::string_view localizedDescription(HttpErrorKind kind) noexcept
{
    switch (kind) {
    case HttpErrorKind::invalidUrl: return "L’adresse du service n’est pas valide.";
    case HttpErrorKind::timedOut: return "Le service n’a pas répondu à temps.";
    case HttpErrorKind::connectionFailed: return "Impossible de joindre le service.";
    case HttpErrorKind::transferFailed: return "La connexion au service a été interrompue.";
    case HttpErrorKind::tooLarge: return "La réponse du service dépasse la taille admise.";
    case HttpErrorKind::cancelled: return "Envoi annulé.";
    case HttpErrorKind::certificateExpired:
        return "Le certificat du service a expiré : la connexion a été refusée. Vérifiez la date et l’heure de "
               "l’ordinateur ; sinon, le service doit renouveler son certificat.";
    case HttpErrorKind::certificateOtherHost:
        return "Le certificat présenté n’est pas celui du service : la connexion a été refusée. Vérifiez l’adresse "
               "du service dans les réglages.";
    case HttpErrorKind::certificateUntrusted:
        return "Le certificat du service n’est pas reconnu (autorité inconnue) : la connexion a été refusée. Si le "
               "service utilise une autorité privée, indiquez son fichier dans le réglage « caBundle ».";
    }
    // As in errorKindName, this answers only for a value that is none of the enumerators.
    return "Erreur réseau.";
}

std::string localizedDescription(const HttpError& error)
{
    // The detail of this kind is the host that `conclude` took from the address with hostOf. When
    // it is empty the general sentence of the kind is used, so the user never sees empty quotation
    // marks.
    if (error.kind() == HttpErrorKind::certificateOtherHost && !error.detail().empty())
        return "Le certificat présenté n’est pas celui de « " + error.detail()
            + " » : la connexion a été refusée. Vérifiez l’adresse du service dans les réglages.";
    return std::string(localizedDescription(error.kind()));
}

namespace {

// Lets a unique_ptr own the handle, so that it is also released when `prepare` or `conclude`
// throws. unique_ptr does not call it for a null handle.
struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl::api().curl_easy_cleanup(handle); }
};

// Write callback: gathers the answer's body in the sink up to its limit. libcurl hands over data
// already decoded, so the limit counts decompressed bytes.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* sink = static_cast<BodySink*>(target);
    const std::size_t n = size * count;
    // Compares with the room left rather than adding sizes, so nothing can wrap around; the inner
    // min keeps the subtraction at zero or above. With a limit of 100 and 90 bytes held, the room
    // is 10: a piece of 10 is kept, a piece of 11 ends the transfer.
    if (n > sink->limit - std::min(sink->limit, sink->body.size())) {
        // Returning less than was given ends the transfer.
        sink->overflowed = true;
        // libcurl reports this as a write error, which kindOf would call transferFailed;
        // `overflowed` is what lets `conclude` say tooLarge instead.
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

bool headerNameMatches(std::string_view a, std::string_view b)
{
    // Folds only A to Z, whatever the locale, so "Content-Type" matches "content-type" the same
    // way on every system.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal is given no end for `b` and would read past it
    // if `b` were the shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Strips the line ending as well as blanks, since libcurl passes header lines with their CR LF: "
// 42\r\n" gives "42". Text made only of such characters gives an empty view.
std::string_view trimmedHeaderField(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// One header line of the answer; a status line starts a new answer (after a
// redirect or a "100 Continue"), whose headers replace those before it.
std::size_t collectResponseHeader(char* data, std::size_t size, std::size_t count, void* target)
{
    auto* headers = static_cast<std::vector<HttpHeader>*>(target);
    const std::size_t n = size * count;
    // The data carries no terminating zero, so the line is read through a view of exactly n bytes.
    const std::string_view line(data, n);
    // For a redirect followed by a 200, the second status line drops the redirect's headers, and
    // only those of the 200 remain.
    if (line.substr(0, 5) == "HTTP/") {
        headers->clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // Far more than any service sends: a flood of headers is not kept.
        constexpr std::size_t keptHeaders = 200;
        if (headers->size() < keptHeaders)
            headers->push_back({std::string(trimmedHeaderField(line.substr(0, colon))),
                                std::string(trimmedHeaderField(line.substr(colon + 1)))});
    }
    // The full length is returned also for a line that was not kept (the blank line that ends the
    // headers, or one past the limit): any other count would make libcurl fail the transfer.
    return n;
}

// Called by libcurl while a request runs, at least about once a second.
// A connection of a cancellable client is closed with a reset: a request
// cut short then loses what still waits in the system's send buffer, rather
// than the server receiving all of it after the client has gone and acting
// on it unseen.
int resetOnClose(void*, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN) {
        // Lingering switched on with a time of zero makes close() discard unsent data and send a
        // reset, instead of delivering the rest in the background.
        const linger abortive{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    // The result of setsockopt is not looked at: a socket that refuses the option still carries
    // the request, only without the reset on close.
    return CURL_SOCKOPT_OK;
}

// The detail of a cancellation that came once the request had all left.
constexpr std::string_view cancelledOnceSent = "cancelled once sent";

// Progress callback: zero lets the transfer go on, anything else ends it with
// CURLE_ABORTED_BY_CALLBACK. It runs on the thread of the request, while the flag may be raised
// from another, hence the atomic load.
int checkCancellation(void* data, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded)
{
    auto& watch = *static_cast<CancelWatch*>(data);
    if (!watch.flag->load())
        return 0;
    // Ends at once when no grace is set, when there is no body, or while part of the body is still
    // to leave. With 5000 bytes to send and 3000 gone, the request is cut; with all 5000 gone, the
    // grace begins.
    if (watch.grace.count() <= 0 || uploadTotal <= 0 || uploaded < uploadTotal)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    // The grace counts from the first call that saw the flag with the body all sent, and later
    // calls must not move it. With a grace of 5 s first seen at second 12, calls return 0 until
    // second 17.
    if (!watch.since)
        watch.since = now;
    return now - *watch.since >= watch.grace ? 1 : 0;
}

// The host of an address, as it was asked for ("[::1]" without its brackets).
std::string hostOf(std::string_view url)
{
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // An IPv6 address holds colons of its own, so it has to be cut at its bracket before the port
    // is looked for.
    if (!rest.empty() && rest.front() == '[')
        return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

// What a refused certificate says of itself (the verification's own result,
// in OpenSSL's numbering); a certificate the chain accepts but whose names
// miss the host is refused by libcurl's own check, which says so in its text.
HttpErrorKind certificateFault(long verifyResult, std::string_view text)
{
    // The text is tested before the number, because the chain's own result can be 0 when only the
    // name check failed, and the switch would then answer certificateUntrusted.
    if (text.find("host name") != std::string_view::npos)
        return HttpErrorKind::certificateOtherHost;
    switch (verifyResult) {
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
    case 64: // X509_V_ERR_IP_ADDRESS_MISMATCH
        return HttpErrorKind::certificateOtherHost;
    // A certificate not valid yet shares the kind of an expired one; the sentence of that kind
    // asks the user to check the computer's date and time, which can cause either.
    case 9:  // X509_V_ERR_CERT_NOT_YET_VALID
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
        return HttpErrorKind::certificateExpired;
    default:
        return HttpErrorKind::certificateUntrusted;
    }
}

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
    // Whatever is not listed, such as a connection that breaks midway, counts as a failed
    // transfer.
    default:
        return HttpErrorKind::transferFailed;
    }
}

// Read callback: fills libcurl's buffer from the open file or from the memory content, whichever
// the source holds. Returning 0 means the end of the upload.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* source)
{
    auto* from = static_cast<UploadSource*>(source);
    const std::size_t room = size * count;
    if (from->file) {
        const std::size_t got = std::fread(buffer, 1, room, from->file);
        // fread gives 0 both at the end of the file and on a read error. Only the error aborts;
        // without the test, a failing disk would look like a normal end.
        return got == 0 && std::ferror(from->file) ? CURL_READFUNC_ABORT : got;
    }
    // The offset never passes the size, so the subtraction cannot wrap. With 10 bytes of content,
    // an offset of 8 and room for 4, it copies 2, and the next call returns 0.
    const std::size_t n = std::min(room, from->content.size() - from->offset);
    std::memcpy(buffer, from->content.data() + from->offset, n);
    from->offset += n;
    return n;
}

// An upload starts again from its first byte when a kept connection turns
// out to be closed and libcurl sends the request anew.
int seekUpload(void* source, curl_off_t offset, int origin)
{
    auto* from = static_cast<UploadSource*>(source);
    // Only a position counted from the start is served; CANTSEEK tells libcurl that the seek was
    // not done but that it may try another way round.
    if (origin != SEEK_SET || offset < 0)
        return CURL_SEEKFUNC_CANTSEEK;
    if (from->file)
        return std::fseek(from->file, static_cast<long>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK
                                                                                : CURL_SEEKFUNC_FAIL;
    // An offset equal to the size is accepted: it is the end, from which readUpload returns 0.
    // Anything beyond would break the subtraction there.
    if (static_cast<std::size_t>(offset) > from->content.size())
        return CURL_SEEKFUNC_FAIL;
    from->offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

} // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

// libcurl is loaded, and initialised once, by the first request (curl::api()).
HttpClient::HttpClient(Options options) : options_(std::move(options)) {}

const HttpClient& HttpClient::shared()
{
    // A local static is built once even when several threads arrive together, and const keeps its
    // options from changing under them.
    static const HttpClient client;
    return client;
}

bool HttpClient::wasSent(const HttpError& error) noexcept
{
    // The kind alone is not enough: `conclude` throws `cancelled` in both cases and only the
    // detail tells whether the request had all left. Changing that text in one place alone would
    // break this test.
    return error.kind() == HttpErrorKind::cancelled && error.detail() == cancelledOnceSent;
}

HttpResponse HttpClient::get(const std::string& url, std::chrono::milliseconds timeout) const
{
    // With neither headers nor body, this is the form for which `perform` lets redirects be
    // followed.
    return perform(url, nullptr, {}, timeout);
}

HttpResponse HttpClient::get(const std::string& url, const std::vector<HttpHeader>& headers,
                             std::chrono::milliseconds timeout) const
{
    return perform(url, nullptr, headers, timeout);
}

HttpResponse HttpClient::post(const std::string& url, std::string_view body, const std::vector<HttpHeader>& headers,
                              std::chrono::milliseconds timeout) const
{
    // Holds only a view of the caller's bytes. That is enough because `perform` returns after the
    // transfer has ended.
    const Body content{body};
    return perform(url, &content, headers, timeout);
}

HttpResponse HttpClient::send(std::string_view method, const std::string& url,
                              const std::vector<HttpHeader>& headers, std::chrono::milliseconds timeout) const
{
    Exchange exchange;
    return perform(sendRequest(method, url, headers, timeout), exchange);
}

HttpResponse HttpClient::put(const std::string& url, const std::filesystem::path& file,
                             const std::vector<HttpHeader>& headers) const
{
    // The exchange comes first because putRequest opens the file into it, and the file must stay
    // open until the transfer ends.
    Exchange exchange;
    return perform(putRequest(exchange, url, file, headers), exchange);
}

HttpResponse HttpClient::put(const std::string& url, std::string_view content,
                             const std::vector<HttpHeader>& headers) const
{
    Exchange exchange;
    return perform(putRequest(exchange, url, content, headers), exchange);
}

// Opens the file and gives its size, which must be known before sending because it is announced as
// the upload's length. Returns nothing when either the size or the file cannot be had.
std::optional<std::uintmax_t> HttpClient::Exchange::uploadFrom(const std::filesystem::path& path)
{
    std::error_code error;
    // The overload with an error code does not throw a filesystem error, so the failure comes out
    // of putRequest as an HttpError like the others.
    const auto size = std::filesystem::file_size(path, error);
    file.reset(error ? nullptr : std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    // The upload source only borrows the FILE pointer; `file` keeps it, and must outlive the
    // reading.
    upload = UploadSource{.file = file.get()};
    return size;
}

HttpClient::Request HttpClient::sendRequest(std::string_view method, const std::string& url,
                                            const std::vector<HttpHeader>& headers, std::chrono::milliseconds timeout)
{
    return Request{.url = url, .method = method, .headers = headers, .timeout = timeout, .followRedirects = false};
}

HttpClient::Request HttpClient::putRequest(Exchange& exchange, const std::string& url,
                                           const std::filesystem::path& file, const std::vector<HttpHeader>& headers)
{
    const auto size = exchange.uploadFrom(file);
    // Tests whether there is a size, not its value: an empty file gives 0 and is sent as an upload
    // of zero bytes.
    if (!size)
        throw HttpError(HttpErrorKind::transferFailed, "upload file");
    return Request{.url = url,
                   .method = "PUT",
                   .upload = true,
                   .uploadSize = static_cast<curl_off_t>(*size),
                   .headers = headers,
                   .followRedirects = false};
}

HttpClient::Request HttpClient::putRequest(Exchange& exchange, const std::string& url, std::string_view content,
                                           const std::vector<HttpHeader>& headers)
{
    // The content is not copied here: the caller's bytes must stay in place until the request
    // ends.
    exchange.upload = UploadSource{.content = content};
    return Request{.url = url,
                   .method = "PUT",
                   .upload = true,
                   .uploadSize = static_cast<curl_off_t>(content.size()),
                   .headers = headers,
                   .followRedirects = false};
}

HttpResponse HttpClient::perform(const std::string& url, const Body* body, const std::vector<HttpHeader>& headers,
                                 std::chrono::milliseconds timeout) const
{
    // A header of the caller's (a key, a bearer token) or a body (a client
    // secret, a code) would be sent again to wherever the answer points.
    Exchange exchange;
    // The pointer decides the method, not the length of the body: an empty body is still a POST,
    // and a null one a GET.
    return perform(Request{.url = url,
                           .method = body ? "POST" : "GET",
                           .body = body,
                           .headers = headers,
                           .timeout = timeout,
                           .followRedirects = !body && headers.empty()},
                   exchange);
}

HttpResponse HttpClient::perform(const Request& request, Exchange& exchange) const
{
    // A new handle for each call means that nothing is shared between threads here; its connection
    // closes with it at the end of this method.
    const std::unique_ptr<CURL, EasyDeleter> handle(curl::api().curl_easy_init());
    if (!handle)
        throw HttpError(HttpErrorKind::transferFailed, "curl_easy_init");
    prepare(exchange, request, handle.get());
    return conclude(exchange, handle.get(), curl::api().curl_easy_perform(handle.get()));
}

// Copies what `conclude` needs into the exchange, checks the headers, then sets the options. The
// handle must be fresh or reset, since several options are set only in some cases and an older
// value would stay in force.
void HttpClient::prepare(Exchange& exchange, const Request& request, void* handle) const
{
    const std::string& url = request.url;
    exchange.url = url;
    auto& list = exchange.list;
    for (const auto& header : request.headers) {
        // A line break in a name or value would begin another header, and a colon in the name
        // would move the point where it is split from its value. Such a header is refused before
        // anything is sent.
        if (header.name.empty() || holdsControl(header.name) || header.name.find(':') != std::string::npos
            || holdsControl(header.value))
            throw HttpError(HttpErrorKind::invalidUrl, "header");
        const std::string line = header.name + ": " + header.value;
        curl_slist* extended = curl::api().curl_slist_append(list.get(), line.c_str());
        // On failure libcurl leaves the old list as it was, and `list` still owns it, so throwing
        // here does not leak.
        if (!extended)
            throw HttpError(HttpErrorKind::transferFailed, "curl_slist_append");
        (void)list.release();
        // The append returns the same head for a list that already has entries. Without the
        // release just before, this reset would free the very list it is about to keep.
        list.reset(extended);
    }

    auto* h = static_cast<CURL*>(handle);
    // A positive time-out of the request wins over the client's. This value serves only clients
    // without an idle time-out.
    const auto total = request.timeout.count() > 0 ? request.timeout : options_.timeout;

    curl::api().curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const std::string method(request.method);
    if (request.upload) {
        // The upload option by itself makes the request a PUT, so the method's text is not passed
        // on in this branch.
        curl::api().curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl::api().curl_easy_setopt(h, CURLOPT_READFUNCTION, &readUpload);
        curl::api().curl_easy_setopt(h, CURLOPT_READDATA, &exchange.upload);
        curl::api().curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &seekUpload);
        curl::api().curl_easy_setopt(h, CURLOPT_SEEKDATA, &exchange.upload);
        // The size announces the length to the server and also lets checkCancellation know when
        // the whole body has left.
        curl::api().curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, request.uploadSize);
    } else if (method == "POST") {
        const std::string_view content = request.body ? request.body->content : std::string_view();
        curl::api().curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the bytes, unlike the strings given to its
        // other options here. The body must therefore live until the transfer ends.
        curl::api().curl_easy_setopt(h, CURLOPT_POSTFIELDS, content.data());
        curl::api().curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
    } else {
        // Starts from a request without a body and, for DELETE and the like, replaces only the
        // word sent as the method.
        curl::api().curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (method != "GET")
            curl::api().curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (list)
        curl::api().curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // Only the web protocols, also after a redirect.
    curl::api().curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request begun over https is never carried on in the clear: a
    // redirect to http would send what it asks, and accept what it gets,
    // where anyone on the way can read and change it.
    constexpr std::string_view https = "https://";
    const bool secure = url.size() >= https.size()
        && std::equal(https.begin(), https.end(), url.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
    curl::api().curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // A private certificate authority, as curl's own tool takes it:
    // CURL_CA_BUNDLE, else SSL_CERT_FILE, and SSL_CERT_DIR; the client's
    // own file comes first.
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    std::string authorities = options_.certificateAuthorities;
    if (authorities.empty())
        authorities = variable("CURL_CA_BUNDLE");
    if (authorities.empty())
        authorities = variable("SSL_CERT_FILE");
    // The folder is read from the environment even when a file was found there, and both are then
    // set. A file given in the options leaves the environment out altogether.
    const std::string authorityFolder = options_.certificateAuthorities.empty() ? variable("SSL_CERT_DIR") : "";
    if (!authorities.empty())
        curl::api().curl_easy_setopt(h, CURLOPT_CAINFO, authorities.c_str());
    if (!authorityFolder.empty())
        curl::api().curl_easy_setopt(h, CURLOPT_CAPATH, authorityFolder.c_str());
    curl::api().curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl::api().curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // The two checks complete each other: the first wants a chain up to a trusted authority, the
    // second wants the certificate to name the host asked for.
    curl::api().curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl::api().curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.idleTimeout.count() > 0) {
        // Less than a byte a second for the whole idle time ends the request;
        // a host that does not take the connection is given up sooner.
        curl::api().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(options_.connectTimeout, options_.idleTimeout).count()));
        curl::api().curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl takes whole seconds here, so the time is rounded up: 1500 ms gives (1500 + 999)
        // / 1000 = 2 s. Rounding down would turn 500 ms into 0, which switches the check off.
        curl::api().curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<std::int64_t>(1, (options_.idleTimeout.count() + 999) / 1000)));
        // Zero means no total limit for libcurl, so a long upload that keeps moving goes on unless
        // the request set a time-out itself.
        curl::api().curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                     static_cast<long>(std::max<std::int64_t>(0, request.timeout.count())));
    } else {
        curl::api().curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
        curl::api().curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    }
    // Never echo the exchange: its headers may hold an access key.
    curl::api().curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    // Worker threads: time-outs must not rely on signals.
    curl::api().curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl::api().curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl::api().curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, options_.acceptEncoding.c_str());
    exchange.sink.limit = options_.maximumResponseSize;
    curl::api().curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl::api().curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange.sink);
    curl::api().curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectResponseHeader);
    curl::api().curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange.response.headers);
    // An announced length over the limit is refused before any of it comes
    // (the sink still counts what a compressed or unannounced body gives).
    curl::api().curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maximumResponseSize));

    // The watch borrows the flag from the options' shared pointer, so the client must outlive the
    // request. Without a flag the pointer is null, and the callback that reads it is not
    // installed.
    exchange.watch = CancelWatch{options_.cancellation.get(), options_.answerAfterCancel, std::nullopt};
    if (options_.cancellation) {
        // Raised before it begins, a request sends nothing.
        if (options_.cancellation->load())
            throw HttpError(HttpErrorKind::cancelled, "cancelled");
        // libcurl calls the progress callback only when progress is switched on, which it is not
        // by default.
        curl::api().curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl::api().curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &checkCancellation);
        curl::api().curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange.watch);
        curl::api().curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &resetOnClose);
    }
    // Keeps -1 for a request without a body apart from 0 for an empty one, as `conclude` judges by
    // it whether all had left.
    exchange.bodySize = request.upload ? request.uploadSize
        : method == "POST" ? static_cast<curl_off_t>(request.body ? request.body->content.size() : 0)
                           : -1;
    curl::api().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, exchange.failureText);
}

HttpResponse HttpClient::conclude(Exchange& exchange, void* handle, int result) const
{
    auto* h = static_cast<CURL*>(handle);
    const auto code = static_cast<CURLcode>(result);
    const curl_off_t bodySize = exchange.bodySize;
    const std::string& url = exchange.url;
    const char* failureText = exchange.failureText;
    HttpResponse& response = exchange.response;
    // Detaches the buffer so that the handle holds no pointer into the exchange for longer than
    // needed; the text already written stays readable below.
    curl::api().curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // The flag is read again because it may be raised after the last progress call: a transfer
    // that ended well can still count as cancelled.
    if (options_.cancellation && (code == CURLE_ABORTED_BY_CALLBACK || options_.cancellation->load())) {
        // Whether the request had all left: the server may act on it.
        curl_off_t uploaded = 0;
        long requestSize = 0;
        curl::api().curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl::api().curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestSize);
        // With a body, all of it must be out: 3000 of 5000 bytes is not sent, 5000 of 5000 is.
        // Without one (-1), it is enough that the request itself went out.
        const bool sent = bodySize >= 0 ? requestSize > 0 && uploaded >= bodySize : requestSize > 0;
        // A body all sent whose answer came while the client waited for it: that answer holds.
        const bool answered = code == CURLE_OK && options_.answerAfterCancel.count() > 0 && bodySize > 0 && sent;
        if (!answered)
            throw HttpError(HttpErrorKind::cancelled, sent ? std::string(cancelledOnceSent) : "cancelled");
    }
    // Covers both ways to pass the limit, a length announced too large and a body that grew past
    // it while being received. It must come before the general test of the code.
    if (exchange.sink.overflowed || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpError(HttpErrorKind::tooLarge, "answer over " + std::to_string(options_.maximumResponseSize) + " bytes");
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        long verifyResult = 0;
        curl::api().curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        // The error buffer still holds libcurl's text for this failure, which is where a host name
        // mismatch can be recognised.
        const HttpErrorKind fault = certificateFault(verifyResult, failureText);
        throw HttpError(fault, fault == HttpErrorKind::certificateOtherHost ? hostOf(url) : std::string(failureText));
    }
    if (code != CURLE_OK)
        throw HttpError(kindOf(code), curl::api().curl_easy_strerror(code));
    curl::api().curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // A transfer can end without an error and without an HTTP status; an answer with status 0
    // would mean nothing to the caller.
    if (response.status == 0)
        throw HttpError(HttpErrorKind::transferFailed, "no HTTP status");
    // `response` is a reference into the exchange, so without the move the body would be copied.
    // It leaves the exchange's answer emptied out, to be read only once.
    return std::move(response);
}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    // Headers that come several times are kept as separate entries, and this gives the first; the
    // others are found in `headers`.
    for (const HttpHeader& h : headers)
        if (headerNameMatches(h.name, name))
            return h.value;
    return std::nullopt;
}

} // namespace corvel
