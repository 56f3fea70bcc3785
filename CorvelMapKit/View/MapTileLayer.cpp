#include "CorvelMapKit/View/MapTileLayer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

constexpr int kCacheBytes = 96 * 1024 * 1024;

int costOf(const QImage& image) { return static_cast<int>(std::min<qsizetype>(image.sizeInBytes(), kCacheBytes)); }

} // namespace

MapTileLayer::MapTileLayer(MapImageExporter::TileAddressFunction address, int maxZoom, TileSession& session,
                           QObject* parent)
    : QObject(parent), address_(std::move(address)), maxZoom_(maxZoom), session_(session), cache_(kCacheBytes)
{
}

MapTileLayer::~MapTileLayer()
{
    for (auto& [key, cancellation] : requests_)
        cancellation->cancel();
}

int MapTileLayer::tileZoom(double cameraZoom, double devicePixelRatio, int maxZoom) noexcept
{
    const double wanted = cameraZoom + std::log2(std::max(1.0, devicePixelRatio));
    return std::clamp(static_cast<int>(std::lround(wanted)), 0, std::max(0, maxZoom));
}

std::vector<MapTileLayer::Key> MapTileLayer::visibleTiles(const MapCamera& camera, int z)
{
    std::vector<Key> keys;
    if (!camera.hasSize())
        return keys;
    const int n = 1 << z;
    const double tile = MapProjection::worldSize / n;
    const MapBounds view = camera.visibleMapRect();
    const int x0 = std::clamp(static_cast<int>(std::floor(view.x / tile)), 0, n - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor(view.maxX() / tile)), 0, n - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(view.y / tile)), 0, n - 1);
    const int y1 = std::clamp(static_cast<int>(std::floor(view.maxY() / tile)), 0, n - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            keys.push_back({z, x, y});
    const MapPoint c = camera.center();
    auto distance = [&](const Key& k) {
        const double dx = (k.x + 0.5) * tile - c.x;
        const double dy = (k.y + 0.5) * tile - c.y;
        return dx * dx + dy * dy;
    };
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
        it->second->cancel();
        it = requests_.erase(it);
    }
    for (const Key& key : visible) {
        if (cache_.contains(key) || requests_.count(key) || failed_.count(key))
            continue;
        auto cancellation = std::make_shared<TileCancellation>();
        requests_.emplace(key, cancellation);
        fetch(key, cancellation);
    }
}

QCoro::Task<> MapTileLayer::fetch(Key key, std::shared_ptr<TileCancellation> cancellation)
{
    QPointer<MapTileLayer> self(this);
    const MapImageExporter::TileAddress address = address_(key.z, key.x, key.y);
    TileSession& session = session_;
    std::vector<QByteArray> bodies;
    for (const QUrl& url : address) {
        auto pending = session.get(url, cancellation);
        TileResponse response = co_await pending;
        if (!self || cancellation->isCancelled())
            co_return;
        if (response.kind != TileResponse::Kind::http || response.status != 200) {
            if (bodies.empty())
                break; // the bottom layer is the tile; an upper one is left out
            continue;
        }
        bodies.push_back(std::move(response.body));
    }
    std::optional<QImage> image;
    if (!bodies.empty()) {
        auto decoding = offMainThread([bodies = std::move(bodies)]() -> std::optional<QImage> {
            std::optional<QImage> tile = MapImageExporter::decodeTile(bodies.front());
            for (std::size_t i = 1; tile && i < bodies.size(); ++i) {
                if (auto upper = MapImageExporter::decodeTile(bodies[i])) {
                    QImage composed = tile->convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    QPainter painter(&composed);
                    painter.drawImage(composed.rect(), *upper);
                    painter.end();
                    tile = std::move(composed);
                }
            }
            return tile;
        });
        auto decoded = co_await decoding;
        image = std::move(decoded).valueOrThrow();
    }
    if (!self || cancellation->isCancelled())
        co_return;
    requests_.erase(key);
    if (!image) {
        failed_.insert(key);
        co_return;
    }
    auto* stored = new QImage(std::move(*image));
    cache_.insert(key, stored, costOf(*stored));
    emit tileArrived();
}

void MapTileLayer::reload()
{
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

void MapTileLayer::paint(QPainter& painter, const MapCamera& camera, double dpr, double opacity) const
{
    const int z = tileZoom(camera.zoom(), dpr, maxZoom_);
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    auto screenRect = [&](int tz, int tx, int ty) {
        const double tile = MapProjection::worldSize / (1 << tz);
        const ScreenPoint a = camera.screenPoint({tx * tile, ty * tile});
        const ScreenPoint b = camera.screenPoint({(tx + 1) * tile, (ty + 1) * tile});
        // Edges on whole device pixels, so neighbouring tiles leave no seam.
        auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
        return QRectF(QPointF(snap(a.x), snap(a.y)), QPointF(snap(b.x), snap(b.y)));
    };
    for (const Key& key : visibleTiles(camera, z)) {
        const QRectF target = screenRect(key.z, key.x, key.y);
        if (const QImage* image = cache_.object(key)) {
            painter.drawImage(target, *image);
            continue;
        }
        for (int up = 1; up <= parentLevels && key.z - up >= 0; ++up) {
            const Key parentKey{key.z - up, key.x >> up, key.y >> up};
            const QImage* parentImage = cache_.object(parentKey);
            if (!parentImage)
                continue;
            // The part of the parent that covers this tile.
            const int parts = 1 << up;
            const double side = static_cast<double>(parentImage->width()) / parts;
            const QRectF source((key.x - (parentKey.x << up)) * side, (key.y - (parentKey.y << up)) * side, side, side);
            painter.drawImage(target, *parentImage, source);
            break;
        }
    }
    painter.restore();
}

} // namespace corvel
