// Addresses: percent-encoding, the reading of a service's address, the
// joining of a base, a path and a query.
#include "CorvelCore/Platform/HttpClient.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "CorvelCore/Platform/CurlLibrary.h"

#include "CorvelCore/Platform/HttpFields.h"

namespace corvel {

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". A space becomes "%20", not a plus
// sign.
std::string HttpClient::percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte above 0x7F would be negative and index before the start of
        // the digit table.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

namespace {

// Lets unique_ptr release the parsed address on each early return.
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl::api().curl_url_cleanup(url); }
};

/// The part of `url`, or nothing when it has none.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* value = nullptr;
    if (curl::api().curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    // Copied before the release, because libcurl allocated the value and only its own free may
    // take it back.
    std::string text(value);
    curl::api().curl_free(value);
    return text;
}

// Touches ASCII letters alone and ignores the process's locale.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// Lets libcurl split the address, then accepts only http or https with a host, a port and a path.
// Scheme and host come back in lower case, which suits the exact comparisons of isLoopbackHost.
std::optional<HttpClient::Address> HttpClient::serviceAddress(std::string_view text)
{
    if (text.empty() || holdsControl(text) || text.find_first_of(" \\") != std::string_view::npos)
        return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl::api().curl_url());
    if (!url)
        return std::nullopt;
    const std::string given(text);
    // No guessed scheme: "localhost:1@other.host" alone is no address.
    if (curl::api().curl_url_set(url.get(), CURLUPART_URL, given.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    // The port stays 0 until it is read below.
    Address address{lowerAscii(*scheme), lowerAscii(*host), 0, urlPart(url.get(), CURLUPART_PATH).value_or("/")};
    if (address.scheme != "http" && address.scheme != "https")
        return std::nullopt;
    if (urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD)
        || urlPart(url.get(), CURLUPART_OPTIONS) || urlPart(url.get(), CURLUPART_QUERY)
        || urlPart(url.get(), CURLUPART_FRAGMENT) || text.find('@') != std::string_view::npos)
        return std::nullopt;
    // "[::1]" becomes "::1", the form isLoopbackHost compares with.
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    const auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port)
        return std::nullopt;
    try {
        address.port = std::stoi(*port);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return address;
}

// Judges the text alone and looks up no name. The comparison is exact, so the host must be in
// lower case and without brackets.
bool HttpClient::isLoopbackHost(std::string_view host)
{
    if (host == "localhost" || host == "::1")
        return true;
    // A dotted IPv4 address of 127.0.0.0/8, in its usual four-part form.
    constexpr std::string_view prefix = "127.";
    if (host.substr(0, prefix.size()) != prefix)
        return false;
    // "127" is the first part; the rest holds the other three.
    int parts = 2;
    int digits = 0;
    for (const char c : host.substr(prefix.size())) {
        if (c == '.') {
            // An empty part, as in "127..0.1", is refused.
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4 && digits > 0;
}

std::string HttpClient::url(std::string_view base, std::string_view path, const HttpQuery& query)
{
    std::string out(base);
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    // An empty path adds no slash, and the query then follows the base directly.
    if (!path.empty() && path.front() != '/')
        out.push_back('/');
    out.append(path);
    char separator = '?';
    for (const auto& [key, value] : query) {
        out.push_back(separator);
        out += percentEncode(key);
        out.push_back('=');
        out += percentEncode(value);
        separator = '&';
    }
    return out;
}

} // namespace corvel
