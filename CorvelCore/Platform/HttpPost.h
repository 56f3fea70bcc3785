#pragma once
// POST requests with headers for the web services that take a body (the
// OpenRouteService directions), with the same guarantees as HttpClient::get:
// connection and total time-outs, redirects limited to the web protocols, TLS
// verification, the client's user agent.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"

namespace corvel {

struct HttpHeader {
    std::string name;
    std::string value;
};

/// POSTs `body` to `url` with `headers` and the options of `client`. Any HTTP
/// status is an answer; transport failures throw HttpError, and so does a
/// header holding a control character (it could start another header).
/// `timeout` replaces the client's total time-out when positive.
HttpResponse httpPost(const HttpClient& client, const std::string& url, std::string_view body,
                      const std::vector<HttpHeader>& headers, std::chrono::milliseconds timeout = {});

} // namespace corvel
