#pragma once
// The HTTP session of map tiles: Qt's network stack (HTTP/2 where the server
// offers it) behind a disk cache that is consulted before the network, the
// User-Agent of the application, a request time-out and a bound on the
// requests in flight to each host (4, and 2 for the OpenStreetMap servers).
// The HTTP caching rules (freshness, validators) are Qt's.
//
// A session lives on the thread that creates it, which runs an event loop
// (the main thread); its coroutines run there. Addresses are never logged:
// some carry an access key.

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "CorvelMapKit/WaitQueue.h"

class QNetworkAccessManager;
class QNetworkRequest;

namespace corvel {

struct TileSessionConfiguration {
    /// Folder of the disk cache; empty: no disk cache.
    QString cacheFolder;
    qint64 diskCacheBytes = 256LL * 1024 * 1024;
    /// Qt's transfer time-out: a request ends once no byte has come for this long.
    std::chrono::milliseconds timeout{30'000};
    int maxConnectionsPerHost = 4;
    /// Hosts (a host or a parent domain) that get `restrictedHostConnections` at most.
    QStringList restrictedHosts{QStringLiteral("openstreetmap.org"), QStringLiteral("openstreetmap.fr")};
    int restrictedHostConnections = 2;

    /// The shared session of map views and exports: `$XDG_CACHE_HOME/Corvel/tiles`, 256 MiB, 30 s.
    static TileSessionConfiguration standard();
};

/// Lets a caller give up on a request, queued or in flight. Main thread only.
class TileCancellation : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const noexcept { return cancelled_; }
signals:
    void cancelled();

private:
    bool cancelled_ = false;
};

struct TileResponse {
    enum class Kind {
        transportError, ///< no answer: connection refused or reset, time-out, TLS failure
        notHttp,        ///< an answer that is not HTTP (another scheme)
        http,           ///< an HTTP answer, whatever its status
        cancelled,      ///< given up by the caller
    };
    Kind kind = Kind::transportError;
    int status = 0;
    QByteArray body;
    /// The "Retry-After" header as sent, when there is one.
    std::optional<QByteArray> retryAfter;
    bool fromCache = false;
};

class TileSession : public QObject {
    Q_OBJECT
public:
    /// The one User-Agent of the map module.
    static constexpr const char* userAgent = "Corvel/1.0 (Linux; com.velmont.Corvel)";

    explicit TileSession(TileSessionConfiguration configuration, QObject* parent = nullptr);
    ~TileSession() override;

    /// The session that map exports and map views share, created on first use
    /// on the calling thread (the main thread) and kept for the process.
    static TileSession& shared();

    const TileSessionConfiguration& configuration() const noexcept { return configuration_; }

    /// One GET, from the cache when it holds the answer, else from the server.
    /// Waits first while the host has its limit of requests in flight. Never throws.
    /// `idleTimeout` (zero: the session's) ends it when no byte has come for that long.
    QCoro::Task<TileResponse> get(QUrl url, std::shared_ptr<TileCancellation> cancellation = {},
                                  std::chrono::milliseconds idleTimeout = {});

    /// How many requests this host may have in flight.
    int connectionLimit(const QString& host) const;
    /// Requests in flight to this host now.
    int inFlight(const QString& host) const;

    /// The request `get` sends, for callers that drive replies themselves.
    QNetworkRequest request(const QUrl& url, std::chrono::milliseconds idleTimeout = {}) const;
    QNetworkAccessManager& network() noexcept { return *network_; }

private:
    TileSessionConfiguration configuration_;
    QNetworkAccessManager* network_ = nullptr;
    std::map<QString, int> inFlight_;
    std::map<QString, detail::WaitQueue> waiting_;
};

} // namespace corvel
