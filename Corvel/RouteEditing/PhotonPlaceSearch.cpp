/*
 * Looks up places over HTTP: completions and text searches at a Photon server, coordinates at a
 * Nominatim one. Completions pass through a debounce timer and a cache and are reported by
 * signals, with one request current at a time. The other searches are coroutines that return their
 * results directly, and reverse lookups are spaced out by a shared time slot. A failed request
 * yields an empty list, and for completions a failure signal as well.
 */
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <utility>

#include "CorvelQt/Pause.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace {

// The body of a finished reply when it is a 200 answer; nothing otherwise.
std::optional<std::string> okBody(QNetworkReply* reply)
{
    if (!reply || reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    return reply->readAll().toStdString();
}

} // namespace

PhotonPlaceSearch::PhotonPlaceSearch(QObject* parent) : PhotonPlaceSearch(Configuration{}, parent) {}

PhotonPlaceSearch::PhotonPlaceSearch(Configuration configuration, QObject* parent)
    : PlaceSearchService(parent), configuration_(std::move(configuration))
{
    // Single shot, so restarting it at each keystroke postpones the request until typing pauses.
    debounce_.setSingleShot(true);
    debounce_.setInterval(configuration_.debounce);
    connect(&debounce_, &QTimer::timeout, this, &PhotonPlaceSearch::askCompletions);
}

PhotonPlaceSearch::~PhotonPlaceSearch()
{
    if (completionReply_)
        completionReply_->abort();
}

QNetworkReply* PhotonPlaceSearch::get(const std::string& url)
{
    // fromEncoded() takes the text as already percent-encoded, so callers must pass a finished
    // URL.
    QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(url)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(configuration_.userAgent));
    // A stalled transfer is aborted and its reply finishes with an error, which okBody() turns
    // into no body.
    request.setTransferTimeout(static_cast<int>(configuration_.timeout.count()));
    return network_.get(request);
}

// The region is part of the key because the same text may find other places elsewhere; a text
// without a region has a key of its own.
std::string PhotonPlaceSearch::cacheKey(const QString& text, const std::optional<PlaceRegion>& region) const
{
    std::string key = text.toStdString();
    if (region)
        key += "\n" + Numbers::format(region->center.latitude) + "," + Numbers::format(region->center.longitude)
            + "," + Numbers::format(region->latitudeMetres) + "," + Numbers::format(region->longitudeMetres);
    return key;
}

// Keeps just the latest text and region: \"Gre\" then \"Gren\" within one interval leads to a
// single request, for \"Gren\".
void PhotonPlaceSearch::setQueryFragment(const QString& text, const std::optional<PlaceRegion>& region)
{
    pendingText_ = text;
    pendingRegion_ = region;
    debounce_.start();
}

void PhotonPlaceSearch::askCompletions()
{
    // The request for an earlier text is superseded, whatever comes now.
    if (completionReply_) {
        QNetworkReply* superseded = completionReply_;
        // Cleared before abort(), which emits finished() at once: the handler below must see that
        // the reply is no longer current, or it would report a failure for it.
        completionReply_ = nullptr;
        superseded->abort();
    }
    const QString text = pendingText_.trimmed();
    if (text.isEmpty()) {
        emit completionsChanged({});
        return;
    }
    const std::string key = cacheKey(text, pendingRegion_);
    if (const auto cached = completionCache_.find(key); cached != completionCache_.end()) {
        emit completionsChanged(cached->second);
        return;
    }
    QNetworkReply* reply =
        get(PlaceSearchRequests::photonURL(configuration_.photon, text.toStdString(), pendingRegion_,
                                           configuration_.language));
    completionReply_ = reply;
    // The key is captured by value, since the pending text may have changed by the time the answer
    // comes.
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        reply->deleteLater();
        if (completionReply_ != reply)
            return; // superseded, aborted
        completionReply_ = nullptr;
        std::vector<PlaceResult> results;
        bool answered = false;
        if (const auto body = okBody(reply)) {
            if (auto parsed = PlaceSearchRequests::parsePhoton(*body)) {
                results = std::move(*parsed);
                // Only parsed answers are stored, an empty one included, so a failed request is
                // tried again next time.
                completionCache_[key] = results;
                answered = true;
            }
        }
        // Listeners get the list first, empty on failure, and then the failure signal.
        emit completionsChanged(results);
        if (!answered)
            emit completionsFailed();
    });
}

QCoro::Task<std::vector<PlaceResult>> PhotonPlaceSearch::searchCompletion(PlaceResult completion)
{
    // A Photon completion is a place already.
    co_return std::vector<PlaceResult>{std::move(completion)};
}

// Takes its arguments by value because the coroutine may outlive the caller's. It leaves the
// completion state alone, so it can run beside a completion request.
QCoro::Task<std::vector<PlaceResult>> PhotonPlaceSearch::searchText(QString text, std::optional<PlaceRegion> region)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return std::vector<PlaceResult>{};
    // This object or the reply may be destroyed while the coroutine is suspended; both pointers
    // are tested after the wait before anything is touched.
    QPointer<PhotonPlaceSearch> self(this);
    QPointer<QNetworkReply> reply = get(PlaceSearchRequests::photonURL(
        configuration_.photon, trimmed.toStdString(), region, configuration_.language));
    co_await reply.data();
    if (!self || !reply)
        co_return std::vector<PlaceResult>{};
    reply->deleteLater();
    const auto body = okBody(reply);
    auto parsed = body ? PlaceSearchRequests::parsePhoton(*body) : std::nullopt;
    co_return parsed ? std::move(*parsed) : std::vector<PlaceResult>{};
}

QCoro::Task<std::vector<PlaceResult>> PhotonPlaceSearch::reverse(Coordinate coordinate)
{
    const auto url = PlaceSearchRequests::nominatimReverseURL(configuration_.nominatim, coordinate,
                                                              configuration_.language);
    if (!url)
        co_return std::vector<PlaceResult>{};
    // The public Nominatim service asks for one request a second at most.
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto slot = std::max(now, nextReverse_);
    // The slot is reserved before waiting, so concurrent calls queue up. With an interval of 1 s,
    // three calls at time 0 get the slots 0, 1 and 2 s.
    nextReverse_ = slot + configuration_.reverseInterval;
    QPointer<PhotonPlaceSearch> self(this);
    if (slot > now) {
        // Rounded up, so that a remainder of 999.4 ms waits 1000 and does not end before the slot.
        auto waiting = timerPause(std::chrono::ceil<std::chrono::milliseconds>(slot - now));
        co_await std::move(waiting);
        if (!self)
            co_return std::vector<PlaceResult>{};
    }
    QPointer<QNetworkReply> reply = get(*url);
    co_await reply.data();
    if (!self || !reply)
        co_return std::vector<PlaceResult>{};
    reply->deleteLater();
    const auto body = okBody(reply);
    auto place = body ? PlaceSearchRequests::parseNominatimReverse(*body) : std::nullopt;
    if (!place)
        co_return std::vector<PlaceResult>{};
    co_return std::vector<PlaceResult>{std::move(*place)};
}

} // namespace corvel
