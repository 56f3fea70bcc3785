/*
 * Reads slope bands at coordinates from the colours of IGN map tiles. locate turns a coordinate
 * into a tile and a pixel within it; sample loads each distinct tile that tileCache_ lacks, then
 * classifies one pixel per coordinate, in input order. fetch downloads and decodes a tile, and its
 * outcome decides whether sample remembers the result or asks again on the next call.
 */
#include "CorvelMapKit/IGNSlopeSampler.h"

#include <cmath>
#include <cstring>

#include <QPainter>

#include <qcoro/qcorofuture.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelMapKit/TileSources.h"
#include "CorvelMapKit/WebMercator.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {
namespace {

// The tile (tx, ty) holding a coordinate and the pixel (px, py) inside it. key is filled only when
// valid is true.
struct Loc {
    std::string key;
    int z = 0, tx = 0, ty = 0, px = 0, py = 0;
    bool valid = false;
};

Loc locate(const Coordinate& c, int zoom)
{
    Loc loc;
    const QPointF p = WebMercator::pixel(c.latitude, c.longitude, zoom);
    // A point off any tile (a longitude that is not a number or far outside
    // the world) reads as gentle ground rather than as a request for nonsense.
    constexpr double limit = 2147483647.0 * 0.5;
    // The bound keeps the conversions to int below defined, as a double outside the range of int
    // must not be cast.
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > limit || std::abs(p.y()) > limit)
        return loc;
    const auto x = static_cast<long long>(p.x()); // truncation, as the tile grid is cut
    const auto y = static_cast<long long>(p.y());
    loc.z = zoom;
    loc.tx = static_cast<int>(p.x() / 256.0);
    loc.ty = static_cast<int>(p.y() / 256.0);
    // At x = 1000.7 the tile is 3 and the pixel 1000 - 768 = 232. Slightly negative positions
    // truncate to tile 0, and the clamp puts them on its first pixel.
    loc.px = static_cast<int>(std::clamp<long long>(x - 256LL * loc.tx, 0, 255));
    loc.py = static_cast<int>(std::clamp<long long>(y - 256LL * loc.ty, 0, 255));
    loc.key = std::to_string(zoom) + "/" + std::to_string(loc.tx) + "/" + std::to_string(loc.ty);
    loc.valid = true;
    return loc;
}

} // namespace

TileSessionConfiguration IGNSlopeSampler::defaultSessionConfiguration()
{
    TileSessionConfiguration c;
    c.cacheFolder = QString::fromStdString((AppFolders::cacheFolder() / "slope-tiles").string());
    c.diskCacheBytes = 128LL * 1024 * 1024;
    c.timeout = std::chrono::milliseconds(20'000);
    return c;
}

IGNSlopeSampler::IGNSlopeSampler(TileServers servers, std::shared_ptr<TileSession> session)
    : servers_(std::move(servers)),
      session_(session ? std::move(session) : std::make_shared<TileSession>(defaultSessionConfiguration()))
{
}

IGNSlopeSampler& IGNSlopeSampler::shared()
{
    // Never destroyed: its session must not outlive the application object.
    static IGNSlopeSampler* const sampler = new IGNSlopeSampler();
    return *sampler;
}

// The coordinates are taken by value because the coroutine may still need them after the caller's
// own list is gone.
QCoro::Task<std::vector<SlopeBand>> IGNSlopeSampler::sample(std::vector<Coordinate> coordinates, int zoom)
{
    if (coordinates.empty())
        co_return std::vector<SlopeBand>{};
    std::vector<Loc> locs;
    locs.reserve(coordinates.size());
    // Keyed by tile, so many points on one tile cause a single request.
    std::map<std::string, std::pair<int, int>> tiles;
    for (const Coordinate& c : coordinates) {
        const Loc& loc = locs.emplace_back(locate(c, zoom));
        if (loc.valid)
            tiles.try_emplace(loc.key, loc.tx, loc.ty);
    }
    for (const auto& [key, tile] : tiles) {
        if (tileCache_.contains(key))
            continue;
        auto fetching = fetch(zoom, tile.first, tile.second);
        // Tiles are awaited one after another. No reference into tileCache_ is held across this
        // suspension, since another call may insert meanwhile.
        Fetched fetched = co_await fetching;
        // A tile that failed only for now is not remembered: the next call asks again.
        if (fetched.outcome != Outcome::unavailable)
            tileCache_[key] = std::move(fetched.bytes);
    }
    std::vector<SlopeBand> bands;
    bands.reserve(locs.size());
    for (const Loc& loc : locs) {
        const auto it = loc.valid ? tileCache_.find(loc.key) : tileCache_.end();
        if (it == tileCache_.end() || it->second.size() != tileBytes) {
            bands.push_back(SlopeBand::below30);
            continue;
        }
        // Rows of 256 pixels of four bytes: pixel 232 of row 10 starts at (2560 + 232) * 4 =
        // 11168.
        const std::size_t offset = (static_cast<std::size_t>(loc.py) * 256 + static_cast<std::size_t>(loc.px)) * 4;
        const auto* px = it->second.data() + offset;
        bands.push_back(classify(px[0], px[1], px[2], px[3]));
    }
    co_return bands;
}

// Goes straight to fetch without reading or filling tileCache_, and gives nothing for refused and
// unavailable tiles alike.
QCoro::Task<std::optional<std::vector<std::uint8_t>>> IGNSlopeSampler::fetchTile(int zoom, int column, int row)
{
    auto fetching = fetch(zoom, column, row);
    Fetched fetched = co_await fetching;
    if (fetched.outcome != Outcome::decoded)
        co_return std::nullopt;
    co_return std::move(fetched.bytes);
}

QCoro::Task<IGNSlopeSampler::Fetched> IGNSlopeSampler::fetch(int zoom, int column, int row)
{
    const QUrl url = ignTileURL(MapLayer::ignSlopes, zoom, column, row, servers_);

    // The local copy keeps the session alive while the request is suspended.
    std::shared_ptr<TileSession> session = session_;
    auto pending = session->get(url);
    TileResponse response = co_await pending;
    // No HTTP answer or a server error may pass, so it counts as unavailable. Another status than
    // 200, such as 404, counts as refused and is remembered by sample.
    if (response.kind != TileResponse::Kind::http || response.status >= 500)
        co_return Fetched{Outcome::unavailable, {}};
    if (response.status != 200)
        co_return Fetched{Outcome::refused, {}};
    // The body moves into the closure, which captures nothing of the sampler. The qualified call
    // is needed because the member decodeTile hides the namespace function.
    auto decoding = offMainThread([body = std::move(response.body)]() -> std::optional<std::vector<std::uint8_t>> {
        const auto image = corvel::decodeTile(body);
        if (!image)
            return std::nullopt;
        return decodeTile(*image);
    });
    auto decoded = co_await decoding;
    std::optional<std::vector<std::uint8_t>> bytes = std::move(decoded).valueOrThrow();
    if (!bytes)
        co_return Fetched{Outcome::refused, {}};
    co_return Fetched{Outcome::decoded, std::move(*bytes)};
}

std::optional<std::vector<std::uint8_t>> IGNSlopeSampler::decodeTile(const QImage& image)
{
    // Redraws the image at 256 by 256 whatever its own size, since sample's offsets assume that
    // grid. Colours are premultiplied by alpha, and that is the form classify receives.
    QImage canvas(256, 256, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    // A new QImage holds undefined pixels, which would show through transparent parts of the tile.
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 256, 256), image);
    }
    std::vector<std::uint8_t> bytes(tileBytes, 0);
    // Copies row by row, 256 pixels of four bytes each, so the result does not depend on the
    // canvas's row stride. tileBytes must cover 256 rows of 1024 bytes.
    for (int row = 0; row < 256; ++row)
        std::memcpy(bytes.data() + static_cast<std::size_t>(row) * 1024, canvas.constScanLine(row), 1024);
    return bytes;
}

} // namespace corvel
