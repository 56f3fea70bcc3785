/*
 * Keeps a layer's tiles in step with the camera. update() works out the visible keys, cancels the
 * requests that left the view and starts one fetch() for each key neither cached, requested nor
 * failed. A fetch downloads the tile's images, composes them off the main thread, then moves its
 * key from requests_ to cache_ or failed_; updateState() derives the state from these three. A
 * fetch can outlive the layer or its request, so after a suspension it checks both before touching
 * a member.
 */
#include "CorvelMapKit/View/MapTileLayer.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "CorvelQt/OffMainThread.h"
#include "CorvelMapKit/TileComposer.h"
#include "CorvelMapKit/TileDownload.h"

namespace corvel {

namespace {

constexpr int kCacheBytes = 96 * 1024 * 1024;

// A retry's wait, cut short when the tile is given up (the view moved or
// closed): no fetch then stays suspended on a timer after its layer is gone.
QCoro::Task<> waitUnlessGivenUp(std::chrono::milliseconds wait, std::shared_ptr<TileCancellation> cancellation)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so repeated short waits do not add up to more than the wait
    // asked for.
    const auto until = Clock::now() + wait;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // Giving up restarts the timer at zero, which wakes the coroutine on the next turn of the
    // event loop. A cancellation made before this connection is caught by the loop's own test.
    QObject::connect(cancellation.get(), &TileCancellation::cancelled, &timer, [&timer] { timer.start(0); });
    // A coarse timer may fire a little early: wait again for what is left.
    for (auto left = until - Clock::now(); left > Clock::duration::zero() && !cancellation->isCancelled();
         left = until - Clock::now()) {
        // Rounded up: a remainder of 0.4 ms cut down to 0 would make the loop spin until the
        // deadline.
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        co_await timer;
    }
}

// QCache deletes at once an object that costs more than its whole budget, so the cost stops at the
// budget. The cap also keeps the cast within int.
int costOf(const QImage& image) { return static_cast<int>(std::min<qsizetype>(image.sizeInBytes(), kCacheBytes)); }

} // namespace

MapTileLayer::MapTileLayer(TileAddressFunction address, int maxZoom, TileSession& session, QObject* parent,
                           Pause pause)
    : QObject(parent), address_(std::move(address)), maxZoom_(maxZoom), session_(session), cache_(kCacheBytes),
      pause_(std::move(pause))
{
}

MapTileLayer::~MapTileLayer()
{
    // Fetches still suspended hold their own share of the cancellation and end when they next look
    // at it.
    for (auto& [key, cancellation] : requests_)
        cancellation->cancel();
}

int MapTileLayer::tileZoom(double cameraZoom, double devicePixelRatio, int maxZoom) noexcept
{
    // Each doubling of the pixel ratio asks for one level more: camera zoom 12.3 at ratio 2 gives
    // 13.3, hence level 13. Ratios under 1 count as 1.
    const double wanted = cameraZoom + std::log2(std::max(1.0, devicePixelRatio));
    return std::clamp(static_cast<int>(std::lround(wanted)), 0, std::max(0, maxZoom));
}

std::vector<MapTileLayer::Key> MapTileLayer::visibleTiles(const MapCamera& camera, int z)
{
    std::vector<Key> keys;
    if (!camera.hasSize())
        return keys;
    // Level z has 2^z tiles a side, 8 at level 3.
    const int n = 1 << z;
    const double tile = MapProjection::worldSize / n;
    const MapBounds view = camera.visibleMapRect();
    // A view reaching past the world's edge is held to the tiles along that edge; columns do not
    // wrap round.
    const int x0 = std::clamp(static_cast<int>(std::floor(view.x / tile)), 0, n - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor(view.maxX() / tile)), 0, n - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(view.y / tile)), 0, n - 1);
    const int y1 = std::clamp(static_cast<int>(std::floor(view.maxY() / tile)), 0, n - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            keys.push_back({z, x, y});
    const MapPoint c = camera.center();
    // Squared distance from the tile's middle (hence the 0.5) to the camera's centre; the root
    // would not change the order.
    auto distance = [&](const Key& k) {
        const double dx = (k.x + 0.5) * tile - c.x;
        const double dy = (k.y + 0.5) * tile - c.y;
        return dx * dx + dy * dy;
    };
    // Stable, so tiles equally far away stay in row order.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return distance(a) < distance(b); });
    return keys;
}

void MapTileLayer::update(const MapCamera& camera, double devicePixelRatio)
{
    lastCamera_ = camera;
    lastRatio_ = devicePixelRatio;
    const std::vector<Key> visible = visibleTiles(camera, tileZoom(camera.zoom(), devicePixelRatio, maxZoom_));
    const std::set<Key> wanted(visible.begin(), visible.end());
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // The fetch keeps this same cancellation, so it ends without a result even if the key is
        // requested again meanwhile.
        it->second->cancel();
        it = requests_.erase(it);
    }
    for (const Key& key : visible) {
        // A failed tile is not asked for again as the camera moves; only reload() clears failed_.
        if (cache_.contains(key) || requests_.count(key) || failed_.count(key))
            continue;
        auto cancellation = std::make_shared<TileCancellation>();
        // Entered before the call, because a QCoro task runs at once up to its first suspension
        // and fetch() erases this entry when it ends.
        requests_.emplace(key, cancellation);
        fetch(key, cancellation);
    }
    visible_ = visible;
    updateState();
}

void MapTileLayer::updateState()
{
    bool awaited = false;
    bool atHand = false;
    bool failed = false;
    for (const Key& key : visible_) {
        awaited = awaited || requests_.count(key) > 0;
        atHand = atHand || cache_.contains(key);
        failed = failed || failed_.count(key) > 0;
    }
    // Loading wins over the rest. With nothing awaited, one failed tile beside one cached tile
    // still gives ready.
    const State now = awaited ? State::loading : (failed && !atHand) ? State::unavailable : State::ready;
    if (now == state_)
        return;
    state_ = now;
    emit stateChanged();
}

QCoro::Task<> MapTileLayer::fetch(Key key, std::shared_ptr<TileCancellation> cancellation)
{
    QPointer<MapTileLayer> self(this);
    const TileAddress address = address_(key.z, key.x, key.y);
    // The session and the pause are taken into the coroutine's frame, so the loop reads neither
    // through the layer after a suspension.
    TileSession& session = session_;
    std::vector<QByteArray> bodies;
    const Pause pause = pause_;
    for (const QUrl& url : address) {
        TileResponse response;
        for (int attempt = 0;; ++attempt) {
            auto pending = session.get(url, cancellation);
            response = co_await pending;
            if (!self || cancellation->isCancelled())
                co_return;
            if (response.kind == TileResponse::Kind::http && response.status == 200)
                break;
            // No wait means no further attempt: the last response then decides below whether this
            // image counts as missing.
            const auto wait = tileRetryWait(response, attempt, retries);
            if (!wait)
                break;
            if (pause) {
                auto waiting = pause(*wait);
                co_await waiting;
            } else {
                co_await waitUnlessGivenUp(*wait, cancellation);
            }
            if (!self || cancellation->isCancelled())
                co_return;
        }
        const bool ok = response.kind == TileResponse::Kind::http && response.status == 200;
        if (!ok && bodies.empty())
            break; // no base: no tile, the labels are not asked
        // An image that failed after the base leaves an empty body in its place, which becomes an
        // empty layer: base 200 and labels 404 give two entries, the second empty.
        bodies.push_back(ok ? std::move(response.body) : QByteArray());
    }
    std::optional<QImage> image;
    if (!bodies.empty()) {
        // The work owns the bodies and touches no member, so it may go on after the layer is gone.
        auto decoding = offMainThread([bodies = std::move(bodies)]() -> std::optional<QImage> {
            std::vector<std::optional<QImage>> layers;
            for (const QByteArray& body : bodies)
                layers.push_back(body.isEmpty() ? std::nullopt : decodeTile(body));
            return TileComposer::compose(std::move(layers));
        });
        auto decoded = co_await decoding;
        image = std::move(decoded).valueOrThrow();
    }
    // The key must not be used to tell whether this fetch is still wanted: a newer request may
    // hold it, and erasing that entry would lose it.
    if (!self || cancellation->isCancelled())
        co_return;
    // Erased before updateState(), which would otherwise still count the tile as awaited.
    requests_.erase(key);
    if (!image) {
        failed_.insert(key);
        updateState();
        co_return;
    }
    auto* stored = new QImage(std::move(*image));
    // The cache owns the image from here and may evict others to make room.
    cache_.insert(key, stored, costOf(*stored));
    updateState();
    emit tileArrived();
}

void MapTileLayer::reload()
{
    // Cancelled before the map is cleared, so results under way are dropped instead of landing in
    // the emptied cache.
    for (auto& [key, cancellation] : requests_)
        cancellation->cancel();
    requests_.clear();
    failed_.clear();
    cache_.clear();
    update(lastCamera_, lastRatio_);
}

std::set<MapTileLayer::Key> MapTileLayer::inFlight() const
{
    std::set<Key> keys;
    for (const auto& [key, cancellation] : requests_)
        keys.insert(key);
    return keys;
}

TileImages MapTileLayer::images() const
{
    // The cache keeps ownership: the pointer is null for an absent tile, and a later insert or
    // reload() may delete the image. Looking a tile up also marks it as recently used.
    return [this](const TileKey& key) { return cache_.object(key); };
}

} // namespace corvel
