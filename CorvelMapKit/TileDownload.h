#pragma once
// Downloading the tiles of a map export: a whole list with at most k requests
// in flight and a progress report after each tile, and one tile with retries
// and back-off. A tile that cannot be had is simply missing: nothing here throws.
//
// The coroutines run on the thread of the session (the main thread); images
// are decoded on the thread pool. Addresses are never logged (SCAN 25's
// carries its access key).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelMapKit/TileSources.h"

namespace corvel {

/// A tile of an export's canvas in the Web Mercator grid of its zoom (row 0 at the north).
struct TilePos {
    int x = 0; ///< column
    int y = 0; ///< row

    friend bool operator==(const TilePos&, const TilePos&) = default;
};

struct TileResult {
    TilePos pos;
    std::optional<QImage> image; ///< none when the tile could not be had
};

namespace MapImageExporter {

/// A step of an export as the progress callback receives it.
struct Progress {
    double fraction = 0; ///< 0 … 1
    QString label;       ///< French
    std::size_t tilesDone = 0;  ///< while tiles download: how many have come (or failed)…
    std::size_t tilesTotal = 0; ///< …out of how many; 0 in the other steps

    friend bool operator==(const Progress&, const Progress&) = default;
};
using ProgressCallback = std::function<void(const Progress&)>;

/// A pause between attempts; tests hand one that records and returns at once.
using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

/// Tells a tile server out of reach from a slow one, for the tiles of one
/// picture: once `limit` requests have had no answer at all (refused, reset,
/// silent for their idle time-out) while no server has answered, every tile
/// still asked, queued or waiting to retry is given up. Main thread only.
class TileReach {
public:
    explicit TileReach(std::size_t limit) : limit_(limit) {}
    /// An HTTP answer came, whatever its status: the server is there.
    void answered() noexcept { answered_ = true; }
    /// A request had no answer.
    void unanswered();
    /// Cancelled once the server is taken as out of reach.
    const std::shared_ptr<TileCancellation>& giveUp() const noexcept { return giveUp_; }
    bool gaveUp() const noexcept { return giveUp_->isCancelled(); }

private:
    std::size_t limit_;
    std::size_t unanswered_ = 0;
    bool answered_ = false;
    std::shared_ptr<TileCancellation> giveUp_ = std::make_shared<TileCancellation>();
};

/// What the downloads run over: the session (none: the shared one) and the pause.
struct TileDownloadContext {
    TileSession* session = nullptr;
    Sleep sleep;
    /// How long one tile may take, every layer and attempt included; zero: as
    /// long as its attempts take (each bound by the session's time-out).
    std::chrono::milliseconds tileTimeout{0};
    /// Each request ends once no byte has come for this long (zero: the
    /// session's time-out); a transfer that keeps moving is never cut.
    std::chrono::milliseconds idleTimeout{0};
    /// When set, the downloads give up together once it takes the server as out of reach.
    std::shared_ptr<TileReach> reach = {};
    /// When set and cancelled (a picture's time is up), every tile still
    /// asked, queued or waiting to retry is given up, its requests aborted.
    std::shared_ptr<TileCancellation> stop = {};

    TileSession& sessionOrShared() const { return session ? *session : TileSession::shared(); }
};

/// "Retry-After" is obeyed up to this many seconds.
inline constexpr double maxRetryAfterSeconds = 30;

/// "Téléchargement des tuiles 3/10…"
QString downloadLabel(std::size_t done, std::size_t count);

/// Downloads the list with k = clamp(limit, 1, count) in flight: progress 0
/// first, then 0.9 × done / count after each tile; each result goes to `sink`
/// (awaited before the next one is taken) in the order the tiles finish. A
/// sink that throws ends the download as a failed fetch does: nothing more
/// starts, the fetches in flight are waited for, then its exception is rethrown.
using TileSink = std::function<QCoro::Task<>(TileResult)>;
QCoro::Task<> downloadTilesInto(std::vector<TilePos> tiles, int z, TileAddressFunction address, int limit,
                                ProgressCallback progress, TileDownloadContext context, TileSink sink);
/// The same, keeping every result, in the order the tiles finished.
QCoro::Task<std::vector<TileResult>> downloadTiles(std::vector<TilePos> tiles, int z, TileAddressFunction address,
                                                   int limit, ProgressCallback progress = {},
                                                   TileDownloadContext context = {});

/// One tile: none at once without an address, else each layer with 3 retries;
/// the tile is missing when its bottom layer is, an upper layer that fails is
/// left out, and so is what is still asked when the context's tile time-out
/// ends or its `stop` is cancelled.
QCoro::Task<TileResult> fetchTile(TilePos pos, TileAddress address, TileDownloadContext context);

/// At most retries + 1 requests: a transport error waits 0.3 × 2^a s, status
/// 429/500/502/503/504 waits "Retry-After" or 0.4 × 2^a s; 200 is decoded;
/// anything else gives none at once, as does a `giveUp` cancelled.
QCoro::Task<std::optional<QImage>> downloadTile(QUrl url, int retries, TileDownloadContext context,
                                                std::shared_ptr<TileCancellation> giveUp = {});

/// The wait a "Retry-After" value asks for: a decimal number of seconds,
/// clamped to 0 … 30; a negative or non-finite number, a date or anything else
/// counts as no value.
std::optional<std::chrono::milliseconds> retryAfterDelay(const QByteArray& value);

} // namespace MapImageExporter

/// The retry rule of every tile request, export or view: after attempt
/// `attempt` (0 for the first) gave `response`, the wait before asking again,
/// or none to stop. A transport error (time-out included) waits 0.3 × 2^a s;
/// status 429/500/502/503/504 waits "Retry-After" or 0.4 × 2^a s; at most
/// `retries` retries; 200, another status, a non-HTTP answer or a cancelled
/// request stop (`cancelledRetries` says whether a cancellation by the
/// session counts as a transport error, as it does for exports).
std::optional<std::chrono::milliseconds> tileRetryWait(const TileResponse& response, int attempt, int retries,
                                                       bool cancelledRetries = false);

} // namespace corvel
