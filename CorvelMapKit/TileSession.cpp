/*
 * Downloads map tiles one GET at a time and keeps the number running to each host within a limit.
 * A request over the limit waits in its host's queue, and each request that ends or is given up
 * passes a turn to that queue. Cancelling reaches a request in either state: it wakes a queued one
 * and aborts a running one. The counts and queues are plain maps keyed by lower-case host and
 * changed without a lock, so calls belong on the session's own thread.
 */
#include "CorvelMapKit/TileSession.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "CorvelCore/Platform/AppFolders.h"

namespace corvel {

TileSessionConfiguration TileSessionConfiguration::standard()
{
    TileSessionConfiguration c;
    c.cacheFolder = QString::fromStdString((AppFolders::cacheFolder() / "tiles").string());
    return c;
}

void TileCancellation::cancel()
{
    if (cancelled_)
        return;
    // Set before the signal, so that whatever the signal wakes or aborts already reads
    // isCancelled() as true.
    cancelled_ = true;
    emit cancelled();
}

TileSession::TileSession(TileSessionConfiguration configuration, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), network_(new QNetworkAccessManager(this))
{
    if (!configuration_.cacheFolder.isEmpty()) {
        auto* cache = new QNetworkDiskCache(network_);
        cache->setCacheDirectory(configuration_.cacheFolder);
        cache->setMaximumCacheSize(configuration_.diskCacheBytes);
        network_->setCache(cache);
    }
}

TileSession::~TileSession() = default;

TileSession& TileSession::shared()
{
    // Never destroyed: it would outlive the application object otherwise.
    static TileSession* const session = new TileSession(TileSessionConfiguration::standard());
    return *session;
}

int TileSession::connectionLimit(const QString& host) const
{
    // The added dot limits the match to true subdomains: "a.tile.openstreetmap.org" matches
    // "openstreetmap.org", "myopenstreetmap.org" does not. The result is at least 1, since with a
    // limit of 0 a request would queue with nothing in flight to wake it.
    for (const QString& restricted : configuration_.restrictedHosts)
        if (host.compare(restricted, Qt::CaseInsensitive) == 0
            || host.endsWith(QLatin1Char('.') + restricted, Qt::CaseInsensitive))
            return std::max(1, std::min(configuration_.restrictedHostConnections, configuration_.maxConnectionsPerHost));
    return std::max(1, configuration_.maxConnectionsPerHost);
}

int TileSession::inFlight(const QString& host) const
{
    // The key is lower-cased as in get; find adds no entry for a host never asked.
    const auto it = inFlight_.find(host.toLower());
    return it == inFlight_.end() ? 0 : it->second;
}

QNetworkRequest TileSession::request(const QUrl& url, std::chrono::milliseconds idleTimeout) const
{
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(userAgent));
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    r.setTransferTimeout(static_cast<int>((idleTimeout.count() > 0 ? idleTimeout : configuration_.timeout).count()));
    return r;
}

QCoro::Task<TileResponse> TileSession::get(QUrl url, std::shared_ptr<TileCancellation> cancellation,
                                           std::chrono::milliseconds idleTimeout)
{
    const QString host = url.host().toLower();
    const int limit = connectionLimit(host);
    // A wake-up reserves no slot, so the count is read again each time; a cancelled request leaves
    // the loop whatever the count.
    while (inFlight_[host] >= limit && !(cancellation && cancellation->isCancelled())) {
        auto waiter = std::make_shared<detail::Waiter>();
        QMetaObject::Connection giveUp;
        if (cancellation)
            giveUp = connect(cancellation.get(), &TileCancellation::cancelled, this,
                             [this, waiter] { detail::WaitQueue::wake(this, waiter); });
        co_await waiting_[host].wait(waiter);
        disconnect(giveUp);
    }
    if (cancellation && cancellation->isCancelled()) {
        // The turn this request may have been given passes to the next one.
        waiting_[host].wakeOne(this);
        co_return TileResponse{TileResponse::Kind::cancelled, 0, {}, {}, false};
    }

    // Nothing suspends between the last look at the count and this line, so no other coroutine of
    // this thread can take the slot in between.
    ++inFlight_[host];
    QPointer<QNetworkReply> reply = network_->get(request(url, idleTimeout));
    if (cancellation)
        connect(cancellation.get(), &TileCancellation::cancelled, reply, &QNetworkReply::abort);
    // finished is emitted once per reply, which QCoro's signal awaiting handles.
    auto finished = qCoro(reply.data(), &QNetworkReply::finished);
    co_await finished;
    // Lowered before wakeOne below, so that the request woken finds the slot free.
    --inFlight_[host];

    TileResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Cancellation is tested first because an aborted reply may already carry a status. The status
    // comes before error() because Qt also reports a 404 as an error, and here that is an HTTP
    // answer with its body.
    if (cancellation && cancellation->isCancelled()) {
        response.kind = TileResponse::Kind::cancelled;
    } else if (status.isValid()) {
        response.kind = TileResponse::Kind::http;
        response.status = status.toInt();
        response.body = reply->readAll();
        if (reply->hasRawHeader("Retry-After"))
            response.retryAfter = reply->rawHeader("Retry-After");
        response.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    } else if (reply->error() != QNetworkReply::NoError) {
        response.kind = TileResponse::Kind::transportError;
    } else {
        response.kind = TileResponse::Kind::notHttp;
    }
    // Deletion waits for the event loop, as this code may be running inside the reply's own
    // finished signal.
    reply->deleteLater();
    waiting_[host].wakeOne(this);
    co_return response;
}

} // namespace corvel
