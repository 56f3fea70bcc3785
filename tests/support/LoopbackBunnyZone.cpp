/*
 * Answers HTTPS requests on a loopback port from maps kept in memory, so that a client can be
 * tested against scripted trouble. The route handlers hand each fully read request to answer(),
 * which records it and passes it through ordered gates (key, Content-Type, scripted status, rate,
 * busy, misbehaviour) before it touches the stored files. Setters called by the test's thread and
 * the server's threads share this state under one mutex. Requests made to wait sleep on one
 * condition variable, which gives the mutex up meanwhile. A constructor that cannot set up leaves
 * the port at 0, so isRunning() is to be asked first.
 */
#include "tests/support/LoopbackBunnyZone.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/LoopbackCertificate.h"

namespace corvel::test {

namespace {

// Escapes quotes and backslashes alone, which is enough for names without control characters: a"b
// comes out as "a\"b".
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

constexpr const char* accountKey = "compte-secret";
constexpr const char* unauthorised = R"({"HttpCode":401,"Message":"Unauthorized"})";

/// The Content-Type an upload of `path` must carry, by its extension; empty
/// for any that is given.
std::string typeFor(const std::string& path)
{
    const auto dot = path.rfind('.');
    // A dot counts only in the last path component: in "/zone/v1.2/readme" a slash follows the
    // last dot, so there is no extension.
    std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> types{
        {"html", "text/html; charset=utf-8"}, {"png", "image/png"},      {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},               {"css", "text/css"},       {"js", "application/javascript"},
        {"mp4", "video/mp4"},                 {"mov", "video/quicktime"}};
    const auto found = types.find(extension);
    return found == types.end() ? std::string() : found->second;
}

/// The port of a TCP socket's end (`peer`: the other end), 0 for anything else.
int portOf(int fd, bool peer)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                         : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // A descriptor that is no socket makes the call fail and gives 0; so does a listening socket
    // asked for its peer, which keeps it out of cutConnection's match.
    return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

/// Cuts the connection between the server's `port` and the client's
/// `clientPort` both ways, as a network that drops it does; the server's
/// thread then finds it closed.
void cutConnection(int port, int clientPort)
{
    // The caller knows ports, not descriptors, so the process's own open descriptors are searched.
    // A client in the same process has the two ports the other way round, so the match finds the
    // server's end. It is shut down rather than closed because the server still owns the
    // descriptor and will close it itself.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2 && portOf(fd, false) == port && portOf(fd, true) == clientPort)
            shutdown(fd, SHUT_RDWR);
    }
}

} // namespace

LoopbackBunnyZone::LoopbackBunnyZone(const std::filesystem::path& folder, CertificateFault fault)
{
    const LoopbackCertificate made = makeLoopbackCertificate(folder, fault);
    if (made.certificate.empty())
        return;
    certificate_ = made.certificate;
    key_ = made.key;
    server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
    if (!server_->is_valid())
        return;
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        int status = 200;
        std::string content;
        std::string retryAfter;
        // True means the work is done but the answer must be withheld. answer() has let go of the
        // mutex by then, so it is taken afresh for the wait.
        if (answer(req.method, req.path, req.target, req.get_header_value("AccessKey"),
                   req.get_header_value("Content-Type"), req.body, req.remote_port, status, content, retryAfter)) {
            std::unique_lock lock(mutex_);
            waitForRelease(lock);
        }
        res.status = status;
        if (!retryAfter.empty())
            res.set_header("Retry-After", retryAfter);
        if (!content.empty())
            res.set_content(content, "application/json");
    };
    server_->Get(".*", handler);
    // An upload's body is read as it comes, so that its connection can be cut midway.
    server_->Put(".*", [this, handler](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
        // Asked once per upload, before the body is read, since it uses up one of the cuts asked
        // for.
        const bool cut = cutNext(req.path);
        std::string body;
        const bool whole = reader([&](const char* data, std::size_t size) {
            body.append(data, size);
            if (!cut)
                return true;
            cutConnection(port_, req.remote_port);
            return false;
        });
        // An upload that did not come in whole never reaches answer(), so it is neither stored nor
        // counted by uploads().
        if (cut || !whole) {
            res.status = 400;
            return;
        }
        // With a content reader the request's own body stays empty, and the request is const; a
        // copy carries the collected bytes to the shared handler.
        httplib::Request read = req;
        read.body = std::move(body);
        handler(read, res);
    });
    server_->Delete(".*", handler);
    server_->Post(".*", handler);
    // cpp-httplib closes a connection after 5 requests and lets the kernel
    // hold back small writes (40 ms a TLS handshake); web servers do neither.
    server_->set_keep_alive_max_count(100000);
    server_->set_tcp_nodelay(true);
    // Binding comes before the thread starts, so the chosen port is known here; listening then
    // blocks, hence the thread of its own.
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    serving_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server runs, so that neither a first client nor stop() in the destructor can
    // come before it listens.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port_ = port;
    // Must follow the port's assignment, as host() puts that port into the record.
    zoneRecord_ = R"({"Name":"zone","Password":"mot-de-passe","StorageHostname":")" + host() + R"("})";
}

LoopbackBunnyZone::~LoopbackBunnyZone()
{
    // Waiting handlers must be let go before the join, which would otherwise wait for them without
    // end. Lifting the hold frees stored uploads, and closing_ also frees a request that begins to
    // wait after the release below.
    holdUploads(false);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    release();
    if (serving_.joinable()) {
        server_->stop();
        serving_.join();
    }
}

std::string LoopbackBunnyZone::host() const { return "127.0.0.1:" + std::to_string(port_); }

BunnyStorageConfiguration LoopbackBunnyZone::configuration() const
{
    // The key and the identifier must agree with accountKey and with the lookup path in answer(),
    // or the lookup fails.
    return {"compte-secret", "4242", "https://" + host(), host(), "https://site.example/"};
}

HttpClient LoopbackBunnyZone::client() const
{
    HttpClient::Options options;
    options.certificateAuthorities = certificate_;
    options.idleTimeout = std::chrono::seconds(5);
    return HttpClient(options);
}

void LoopbackBunnyZone::waitForRelease(std::unique_lock<std::mutex>& lock)
{
    // Releases are counted rather than flagged: a request that starts waiting at count 2 goes on
    // at 3, however late its thread wakes, and one that comes after that release waits for the
    // next.
    const std::size_t before = releases_;
    ++waiting_;
    released_.wait(lock, [&] { return releases_ > before || closing_; });
}

bool LoopbackBunnyZone::answer(const std::string& method, const std::string& path, const std::string& target,
                               const std::string& accessKey, const std::string& contentType, const std::string& body,
                               int remotePort, int& status, std::string& content, std::string& retryAfter)
{
    std::unique_lock lock(mutex_);
    // Recorded before any check, so refused and failed requests show up in seen() too.
    seen_.push_back({method, target, accessKey, contentType, body, remotePort});
    const bool accountCall = path.starts_with("/storagezone/") || path == "/purge";
    // The slash after the zone's name keeps "/zone2/a" from passing as part of "zone".
    if (accountCall ? accessKey != accountKey
                    : (!path.starts_with("/" + zoneName_ + "/") || accessKey != zonePassword_)) {
        ++refused_;
        status = 401;
        content = unauthorised;
        return false;
    }
    if (method == "PUT") {
        const std::string wanted = typeFor(path);
        // The type is compared whole: an .html upload sent as "text/html" without its charset is
        // refused, while an unknown extension needs just some type.
        if (contentType.empty() || (!wanted.empty() && contentType != wanted)) {
            ++refused_;
            status = 400;
            content = R"({"HttpCode":400,"Message":"Content-Type"})";
            return false;
        }
    }
    // A scripted status stays until clearFailures(), and comes before the rate limit, so such
    // uploads take no place in its window.
    if (const auto failure = failures_.find({method, path}); failure != failures_.end()) {
        status = failure->second;
        return false;
    }
    if (method == "PUT" && uploadLimit_ > 0) {
        const auto now = std::chrono::steady_clock::now();
        // A sliding window of one second that also holds refused uploads. With a limit of 2,
        // uploads at 0 and 0.1 s pass and one at 0.2 s is refused; at 1.05 s the first has left
        // but two remain, so that one is refused as well.
        while (!recentUploads_.empty() && now - recentUploads_.front() >= std::chrono::seconds(1))
            recentUploads_.pop_front();
        const bool over = recentUploads_.size() >= uploadLimit_;
        recentUploads_.push_back(now);
        if (over) {
            ++busyAnswers_;
            status = 429;
            retryAfter = limitRetryAfter_;
            return false;
        }
    }
    if (const auto busy = busy_.find({method, path}); busy != busy_.end() && busy->second.first > 0) {
        --busy->second.first;
        if (method == "PUT")
            ++busyAnswers_;
        status = 503;
        retryAfter = busy->second.second;
        return false;
    }
    std::optional<Misbehaviour> way;
    if (const auto found = misbehaviours_.find({method, path}); found != misbehaviours_.end()) {
        way = found->second;
        // Erased before any wait, so that a retry sent while this request is still held is treated
        // normally.
        misbehaviours_.erase(found);
    }
    // After the wait a held request goes on to the ordinary work below, while a swallowed one ends
    // without touching the files.
    if (way == Misbehaviour::hold || way == Misbehaviour::swallow)
        waitForRelease(lock);
    if (way == Misbehaviour::swallow) {
        status = 500;
        return false;
    }
    if (path == "/storagezone/4242") {
        status = lookupStatus_;
        content = zoneRecord_;
    } else if (method == "PUT") {
        // Each stored upload raises the count the others test again on waking. With holdFrom_ at
        // 2, two are stored and the third waits; raising it to 3 lets exactly one more through.
        // These waits do not show in waiting().
        released_.wait(lock, [this] { return uploads_ < holdFrom_; });
        files_[path] = body;
        ++uploads_;
        status = 201;
    } else if (method == "GET" && files_.contains(path)) {
        content = files_.at(path);
    } else if (method == "GET") {
        // The folder's direct entries, files and sub-folders, in name order.
        std::string listing;
        std::string lastFolder;
        // The map is sorted, so paths with a common prefix lie together, and remembering the last
        // folder is enough to name each once. For "/zone/a/", the files "b/1", "b/2" and "c" give
        // folder b and file c.
        for (auto it = files_.lower_bound(path); it != files_.end() && it->first.starts_with(path); ++it) {
            const std::string rest = it->first.substr(path.size());
            const auto slash = rest.find('/');
            const bool folder = slash != std::string::npos;
            const std::string name = folder ? rest.substr(0, slash) : rest;
            if (folder && name == lastFolder)
                continue;
            if (folder)
                lastFolder = name;
            listing += (listing.empty() ? "" : ",") + std::string("{\"ObjectName\":") + jsonString(name)
                + ",\"IsDirectory\":" + (folder ? "true" : "false") + "}";
        }
        // A folder path ending in a slash is answered 200 with "[]" even when nothing lies under
        // it.
        status = listing.empty() && !path.ends_with("/") ? 404 : 200;
        content = "[" + listing + "]";
    } else if (method == "DELETE") {
        std::size_t removed = 0;
        if (path.ends_with("/")) {
            // erase() gives the next entry, since the erased iterator can no longer be advanced.
            for (auto it = files_.lower_bound(path); it != files_.end() && it->first.starts_with(path);) {
                it = files_.erase(it);
                ++removed;
            }
        } else {
            removed = files_.erase(path);
        }
        status = removed > 0 ? 200 : 404;
    } else {
        // Other requests, such as a purge, change nothing and succeed.
        status = 200;
    }
    return way == Misbehaviour::loseAnswer;
}

std::vector<LoopbackBunnyZone::Seen> LoopbackBunnyZone::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> LoopbackBunnyZone::requests() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& s : seen_)
        lines.push_back(s.method + " " + s.target);
    return lines;
}

void LoopbackBunnyZone::clearSeen()
{
    std::lock_guard lock(mutex_);
    seen_.clear();
}

std::map<std::string, std::string> LoopbackBunnyZone::files() const
{
    std::lock_guard lock(mutex_);
    return files_;
}

std::map<std::string, std::string> LoopbackBunnyZone::servedPage(const std::string& folder) const
{
    const std::string under = "/" + zoneName_ + "/" + folder + "/";
    // files() takes the mutex itself and returns a copy, so the work below needs no lock.
    const auto all = files();
    std::string version;
    std::string index;
    if (const auto top = all.find(under + "index.html"); top != all.end()) {
        index = top->second;
        constexpr std::string_view base = "<base href=\"";
        if (const auto at = index.find(base); at != std::string::npos) {
            const auto end = index.find("\">", at);
            // The base address is used as a folder relative to the page, with its closing slash:
            // "v1/" makes the files be read from "/zone/traces/x/v1/". The whole tag, with its
            // closing two characters, then leaves the index.
            version = index.substr(at + base.size(), end - at - base.size());
            index.erase(at, end + 2 - at);
        }
    }
    const std::string page = "https://site.example/" + folder + "/";
    const auto unversioned = [&](std::string text) {
        // Without a version there would be nothing to erase and the same match would be found
        // forever, hence the test for an empty one.
        for (auto at = text.find(page + version); !version.empty() && at != std::string::npos;
             at = text.find(page + version, at))
            text.erase(at + page.size(), version.size());
        return text;
    };
    std::map<std::string, std::string> served;
    const std::string from = under + version;
    for (const auto& [path, bytes] : all)
        if (path.starts_with(from) && (version.empty() || path != under + "index.html"))
            served[path.substr(from.size())] = path.ends_with(".html") ? unversioned(bytes) : bytes;
    if (!version.empty())
        served["index.html"] = unversioned(index);
    return served;
}

void LoopbackBunnyZone::putFile(const std::string& path, std::string bytes)
{
    // Bypasses answer(), so the file is neither checked nor counted as an upload.
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
}

void LoopbackBunnyZone::setZoneRecord(std::string json)
{
    std::lock_guard lock(mutex_);
    // The storage endpoint takes the zone and the password the record gives.
    const auto record = nlohmann::json::parse(json, nullptr, false);
    if (record.is_object()) {
        if (const auto name = record.find("Name"); name != record.end() && name->is_string())
            zoneName_ = name->get<std::string>();
        if (const auto password = record.find("Password"); password != record.end() && password->is_string())
            zonePassword_ = password->get<std::string>();
    }
    zoneRecord_ = std::move(json);
}

void LoopbackBunnyZone::setLookupStatus(int status)
{
    std::lock_guard lock(mutex_);
    lookupStatus_ = status;
}

void LoopbackBunnyZone::failRequest(const std::string& method, const std::string& path, int status)
{
    std::lock_guard lock(mutex_);
    failures_[{method, path}] = status;
}

void LoopbackBunnyZone::answerBusy(const std::string& method, const std::string& path, int times, std::string retryAfter)
{
    std::lock_guard lock(mutex_);
    busy_[{method, path}] = {times, std::move(retryAfter)};
}

void LoopbackBunnyZone::clearFailures()
{
    std::lock_guard lock(mutex_);
    // Clears scripted statuses only; busy answers, misbehaviours and the upload limit stay in
    // force.
    failures_.clear();
}

void LoopbackBunnyZone::limitUploads(std::size_t perSecond, std::string retryAfter)
{
    std::lock_guard lock(mutex_);
    uploadLimit_ = perSecond;
    limitRetryAfter_ = std::move(retryAfter);
    // Uploads taken under an earlier limit do not count against the new one.
    recentUploads_.clear();
}

std::size_t LoopbackBunnyZone::busyAnswers() const
{
    std::lock_guard lock(mutex_);
    return busyAnswers_;
}

std::size_t LoopbackBunnyZone::cuts() const
{
    std::lock_guard lock(mutex_);
    return cuts_;
}

void LoopbackBunnyZone::cutUploads(const std::string& path, int times)
{
    std::lock_guard lock(mutex_);
    cutsAsked_[path] = times;
}

bool LoopbackBunnyZone::cutNext(const std::string& path)
{
    std::lock_guard lock(mutex_);
    const auto found = cutsAsked_.find(path);
    if (found == cutsAsked_.end() || found->second <= 0)
        return false;
    --found->second;
    // answer() never sees a cut upload, so it is recorded here, without key, type, body or port.
    seen_.push_back({"PUT", path, {}, {}, {}, 0});
    ++cuts_;
    return true;
}

void LoopbackBunnyZone::holdUploads(bool held)
{
    {
        std::lock_guard lock(mutex_);
        // The count of stored uploads is never below 0, so 0 holds each new one; SIZE_MAX holds
        // none.
        holdFrom_ = held ? 0 : SIZE_MAX;
    }
    released_.notify_all();
}

void LoopbackBunnyZone::holdUploadsAfter(std::size_t answered)
{
    {
        std::lock_guard lock(mutex_);
        // The count is absolute: with 5 already stored, 7 lets two more through and 3 holds the
        // next at once.
        holdFrom_ = answered;
    }
    released_.notify_all();
}

std::size_t LoopbackBunnyZone::uploads() const
{
    std::lock_guard lock(mutex_);
    return uploads_;
}

void LoopbackBunnyZone::misbehave(const std::string& method, const std::string& path, Misbehaviour way)
{
    std::lock_guard lock(mutex_);
    misbehaviours_[{method, path}] = way;
}

void LoopbackBunnyZone::release()
{
    {
        std::lock_guard lock(mutex_);
        ++releases_;
        // What waited is let go now, whenever its thread wakes.
        waiting_ = 0;
    }
    released_.notify_all();
}

std::size_t LoopbackBunnyZone::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t LoopbackBunnyZone::refused() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

} // namespace corvel::test
