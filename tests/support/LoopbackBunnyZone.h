#pragma once
// A storage zone of the web publication on 127.0.0.1 for the publishing tests:
// one cpp-httplib TLS server, with a certificate made by openssl, that plays
// the account API (zone lookup, purge) and the storage endpoint (PUT of a
// file, GET of a folder's listing, DELETE of a file or a folder) over files
// it keeps in memory, as the zone would. As the service does, it answers 401
// to an account call without the account key and to a storage call without
// the zone's password (the one its zone record gives) or outside the zone,
// and 400 to an upload whose Content-Type is missing or does not fit its
// extension. It records every request; a status can be scripted per path,
// and uploads can be held to see a publication while it runs; a request can
// be taught to lose its answer (done, then never answered), to be swallowed
// (neither done nor answered), to wait, or to have its connection cut while
// its body comes in. Like a busy service, it can limit the uploads it takes
// a second, answering 429 with a "Retry-After" to those over the limit. A GET
// of a file answers its bytes, as the storage endpoint does. Like the
// service, it keeps a connection open for many requests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"
#include "tests/support/LoopbackCertificate.h"

namespace httplib {
class SSLServer;
}

namespace corvel::test {

class LoopbackBunnyZone {
public:
    struct Seen {
        std::string method;
        std::string target; ///< path and query as sent
        std::string accessKey;
        std::string contentType;
        std::string body;
        int remotePort = 0; ///< the client's end of the connection it came on
    };

    /// The certificate goes into `folder`. The zone is "zone" (password
    /// "mot-de-passe") of the account key "compte-secret", identifier 4242.
    /// A `fault` of the certificate makes a zone a client must refuse.
    explicit LoopbackBunnyZone(const std::filesystem::path& folder,
                               CertificateFault fault = CertificateFault::none);
    ~LoopbackBunnyZone();
    LoopbackBunnyZone(const LoopbackBunnyZone&) = delete;
    LoopbackBunnyZone& operator=(const LoopbackBunnyZone&) = delete;

    bool isRunning() const noexcept { return port_ > 0; }
    /// "127.0.0.1:<port>".
    std::string host() const;
    /// The zone as the program is configured for it; the public site is "https://site.example/".
    BunnyStorageConfiguration configuration() const;
    /// A client that trusts the server's certificate.
    HttpClient client() const;
    const std::string& certificateFile() const noexcept { return certificate_; }

    std::vector<Seen> seen() const;
    /// "METHOD target" of every request, in order.
    std::vector<std::string> requests() const;
    void clearSeen();

    /// Zone path ("/zone/traces/x/index.html") → bytes.
    std::map<std::string, std::string> files() const;
    /// The page a visitor of `folder` ("traces/x") is served, by path
    /// relative to it: its files in place, or, when its index reads them from
    /// a version's folder (a base address), that folder's, with the version
    /// taken out of the index and of the page's own addresses, as built.
    std::map<std::string, std::string> servedPage(const std::string& folder) const;
    void putFile(const std::string& path, std::string bytes);

    void setZoneRecord(std::string json);
    void setLookupStatus(int status);
    /// The status of requests of `method` to `path` (exactly as sent, without query).
    void failRequest(const std::string& method, const std::string& path, int status);
    void clearFailures();
    /// The next `times` requests of `method` to `path` are answered 503, with
    /// "Retry-After: `retryAfter`" unless it is empty, as a busy zone answers.
    void answerBusy(const std::string& method, const std::string& path, int times, std::string retryAfter);
    /// At most `perSecond` uploads arrive in any second (those refused
    /// count); one more is answered 429 with "Retry-After: `retryAfter`".
    /// Zero: no limit.
    void limitUploads(std::size_t perSecond, std::string retryAfter);
    /// Uploads answered busy (429 or 503) so far.
    std::size_t busyAnswers() const;
    /// The next `times` uploads to `path` (as `failRequest` names it) have
    /// their connection cut once their body has begun to come in.
    void cutUploads(const std::string& path, int times);
    /// Uploads whose connection was cut so far.
    std::size_t cuts() const;
    /// While held, uploads wait before they are stored.
    void holdUploads(bool held);
    /// Uploads past the first `answered` (counted from the zone's start) wait
    /// until `holdUploads(false)`.
    void holdUploadsAfter(std::size_t answered);
    /// Uploads answered so far.
    std::size_t uploads() const;

    enum class Misbehaviour {
        loseAnswer, ///< does what is asked, then answers nothing until `release`
        swallow,    ///< does nothing and answers nothing until `release`
        hold,       ///< waits until `release`, then does what is asked
    };
    /// The next request of `method` to `path` (as `failRequest` names it) misbehaves so.
    void misbehave(const std::string& method, const std::string& path, Misbehaviour way);
    /// Lets every request held or left unanswered go (its client may be gone).
    void release();
    /// Requests held or left unanswered since the last `release`.
    std::size_t waiting() const;
    /// Requests refused for their key, their zone or their Content-Type.
    std::size_t refused() const;

private:
    /// Whether the answer is to be lost (the caller waits for `release`).
    bool answer(const std::string& method, const std::string& path, const std::string& target,
                const std::string& accessKey, const std::string& contentType, const std::string& body, int remotePort,
                int& status, std::string& content, std::string& retryAfter);
    void waitForRelease(std::unique_lock<std::mutex>& lock);
    /// Whether the next upload to `path` is to be cut (the cut is then counted).
    bool cutNext(const std::string& path);

    std::string certificate_, key_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread serving_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t holdFrom_ = SIZE_MAX; ///< uploads answered before the others wait
    std::size_t uploads_ = 0;
    std::size_t uploadLimit_ = 0;
    std::string limitRetryAfter_;
    std::deque<std::chrono::steady_clock::time_point> recentUploads_;
    std::size_t busyAnswers_ = 0;
    std::size_t cuts_ = 0;
    std::map<std::string, int> cutsAsked_;
    std::vector<Seen> seen_;
    std::map<std::string, std::string> files_;
    std::map<std::pair<std::string, std::string>, int> failures_;
    std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> busy_;
    std::map<std::pair<std::string, std::string>, Misbehaviour> misbehaviours_;
    std::size_t releases_ = 0;
    std::size_t waiting_ = 0;
    bool closing_ = false;
    std::string zoneRecord_;
    std::string zoneName_ = "zone";
    std::string zonePassword_ = "mot-de-passe";
    std::size_t refused_ = 0;
    int lookupStatus_ = 200;
};

} // namespace corvel::test
