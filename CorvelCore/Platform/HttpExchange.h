#pragma once
// One request's state while libcurl runs it, for the HTTP client's files: what
// its callbacks write to and read from, which must outlive the transfer
// (a blocking one, or one of a session's run side by side).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/CurlLibrary.h"

#include "CorvelCore/Platform/HttpClient.h"

namespace corvel {

// The answer's body, up to its limit.
struct BodySink {
    std::string& body;
    std::size_t limit;
    bool overflowed = false;
};

// A request's cancellation: raised, it ends the request, unless its body
// has all left and the client waits for answers after that (`grace`).
struct CancelWatch {
    const std::atomic<bool>* flag;
    std::chrono::milliseconds grace;
    std::optional<std::chrono::steady_clock::time_point> since; // raised with the body all sent
};

// What an upload reads its body from: a file, or bytes in memory.
struct UploadSource {
    std::FILE* file = nullptr;
    std::string_view content = {};
    std::size_t offset = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl::api().curl_slist_free_all(list); }
};

struct HttpClient::Request {
    const std::string& url;
    std::string_view method; // "GET", "POST", "PUT", "DELETE"...
    const Body* body = nullptr; // a POST's fields
    bool upload = false; // a PUT, whose body the exchange's upload source gives
    curl_off_t uploadSize = 0;
    const std::vector<HttpHeader>& headers;
    std::chrono::milliseconds timeout{};
    bool followRedirects = true;
};

// Not movable: libcurl holds pointers into it while the request runs.
struct HttpClient::Exchange {
    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    /// Opens `path` as the upload's body; its size, or nothing when it cannot be read.
    std::optional<std::uintmax_t> uploadFrom(const std::filesystem::path& path);

    std::string url;
    std::unique_ptr<std::FILE, FileCloser> file;
    UploadSource upload;
    std::unique_ptr<curl_slist, ListDeleter> list;
    HttpResponse response;
    BodySink sink{response.body, 0};
    CancelWatch watch{nullptr, {}, std::nullopt};
    curl_off_t bodySize = -1; // what the request sends after its headers; -1 for none
    char failureText[CURL_ERROR_SIZE] = {};
};

} // namespace corvel
