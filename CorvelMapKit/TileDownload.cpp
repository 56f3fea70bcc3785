#include "CorvelMapKit/TileDownload.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPointer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelMapKit/IGNTileOverlay.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel::MapImageExporter {

std::optional<QUrl> templateTileURL(std::string_view urlTemplate, int z, int x, int y)
{
    const std::string text = fillTemplate(urlTemplate, z, x, y);
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl ignTileURL(MapLayer layer, int z, int x, int y, const TileServers& servers)
{
    return IGNTileOverlay(layer, servers).tileURL(x, y, z);
}

TileAddressFunction tileAddresses(MapLayer layer, const TileServers& servers)
{
    if (isIGN(layer)) {
        IGNTileOverlay overlay(layer, servers);
        return [overlay](int z, int x, int y) { return TileAddress{overlay.tileURL(x, y, z)}; };
    }
    return [templates = tileTemplates(layer, servers)](int z, int x, int y) {
        TileAddress address;
        for (const std::string& t : templates) {
            auto url = templateTileURL(t, z, x, y);
            if (!url)
                return TileAddress{};
            address.push_back(std::move(*url));
        }
        return address;
    };
}

QString downloadLabel(std::size_t done, std::size_t count)
{
    return QStringLiteral("Téléchargement des tuiles %1/%2…").arg(done).arg(count);
}

std::optional<std::chrono::milliseconds> retryAfterDelay(const QByteArray& value)
{
    const auto seconds = Numbers::parseDouble(std::string_view(value.constData(), static_cast<std::size_t>(value.size())));
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    const double clamped = std::min(*seconds, maxRetryAfterSeconds);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(clamped * 1000.0)));
}

std::optional<QImage> decodeTile(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read from the header before anything is decoded: a body
    // that does not announce it, or announces more than a tile, is refused.
    const QSize announced = reader.size();
    if (!announced.isValid() || announced.width() > maxTileSide || announced.height() > maxTileSide)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxTileSide || image.height() > maxTileSide)
        return std::nullopt;
    return image;
}

namespace {

Sleep sleepOf(const TileDownloadContext& context)
{
    if (context.sleep)
        return context.sleep;
    return [](std::chrono::milliseconds duration) -> QCoro::Task<> {
        co_await QCoro::sleepFor(duration);
    };
}

std::chrono::milliseconds backOff(double base, int attempt)
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(base * std::ldexp(1.0, attempt) * 1000.0)));
}

bool isRetryableStatus(int status) { return status == 429 || status == 500 || status == 502 || status == 503 || status == 504; }

} // namespace

QCoro::Task<std::optional<QImage>> downloadTile(QUrl url, int retries, TileDownloadContext context)
{
    TileSession& session = context.sessionOrShared();
    const Sleep sleep = sleepOf(context);
    for (int attempt = 0;; ++attempt) {
        auto pending = session.get(url);
        TileResponse response = co_await pending;
        std::chrono::milliseconds wait{0};
        switch (response.kind) {
        case TileResponse::Kind::transportError:
        case TileResponse::Kind::cancelled:
            if (attempt >= retries)
                co_return std::nullopt;
            wait = backOff(0.3, attempt);
            break;
        case TileResponse::Kind::notHttp:
            co_return std::nullopt;
        case TileResponse::Kind::http:
            if (response.status == 200) {
                auto decoding = offMainThread([body = std::move(response.body)] { return decodeTile(body); });
                auto decoded = co_await decoding;
                co_return std::move(decoded).valueOrThrow();
            }
            if (!isRetryableStatus(response.status) || attempt >= retries)
                co_return std::nullopt;
            wait = (response.retryAfter ? retryAfterDelay(*response.retryAfter) : std::nullopt)
                       .value_or(backOff(0.4, attempt));
            break;
        }
        auto pause = sleep(wait);
        co_await pause;
    }
}

QCoro::Task<TileResult> fetchTile(TilePos pos, TileAddress address, TileDownloadContext context)
{
    TileResult result{pos, std::nullopt};
    if (address.empty())
        co_return result;
    std::vector<QImage> layers;
    for (std::size_t i = 0; i < address.size(); ++i) {
        auto download = downloadTile(address[i], 3, context);
        std::optional<QImage> image = co_await download;
        if (!image) {
            if (i == 0)
                co_return result;
            continue;
        }
        layers.push_back(std::move(*image));
    }
    if (layers.size() == 1) {
        result.image = std::move(layers.front());
        co_return result;
    }
    auto composing = offMainThread([layers = std::move(layers)] {
        QImage tile(maxTileSide, maxTileSide, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::white);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const QImage& layer : layers)
            painter.drawImage(QRect(0, 0, maxTileSide, maxTileSide), layer);
        painter.end();
        return tile;
    });
    auto composed = co_await composing;
    result.image = std::move(composed).valueOrThrow();
    co_return result;
}

QCoro::Task<> downloadTilesInto(std::vector<TilePos> tiles, int z, TileAddressFunction address, int limit,
                                ProgressCallback progress, TileDownloadContext context, TileSink sink)
{
    const std::size_t count = tiles.size();
    const std::size_t k = std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(std::max(limit, 0))));
    if (progress)
        progress({0.0, downloadLabel(0, count)});

    TileSession& session = context.sessionOrShared();
    detail::WaitQueue nextFinished;
    std::deque<TileResult> finished;
    std::size_t started = 0;
    auto startNext = [&] {
        const TilePos pos = tiles[started++];
        TileAddress where = address ? address(z, pos.x, pos.y) : TileAddress{};
        QCoro::connect(fetchTile(pos, std::move(where), context), &session, [&finished, &nextFinished, &session](TileResult r) {
            finished.push_back(std::move(r));
            nextFinished.wakeOne(&session);
        });
    };
    while (started < std::min(k, count))
        startNext();

    for (std::size_t done = 0; done < count;) {
        if (finished.empty()) {
            co_await nextFinished.wait();
            continue;
        }
        TileResult result = std::move(finished.front());
        finished.pop_front();
        ++done;
        if (progress)
            progress({0.9 * static_cast<double>(done) / static_cast<double>(count), downloadLabel(done, count)});
        if (started < count)
            startNext();
        if (sink) {
            auto taking = sink(std::move(result));
            co_await taking;
        }
    }
}

QCoro::Task<std::vector<TileResult>> downloadTiles(std::vector<TilePos> tiles, int z, TileAddressFunction address,
                                                   int limit, ProgressCallback progress, TileDownloadContext context)
{
    auto results = std::make_shared<std::vector<TileResult>>();
    auto downloading = downloadTilesInto(std::move(tiles), z, std::move(address), limit, std::move(progress), context,
                                         [results](TileResult r) -> QCoro::Task<> {
                                             results->push_back(std::move(r));
                                             co_return;
                                         });
    co_await downloading;
    co_return std::move(*results);
}

} // namespace corvel::MapImageExporter
