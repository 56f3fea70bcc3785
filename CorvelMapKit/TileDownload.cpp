/*
 * Downloads map tiles with a bounded number in flight, retries and shared give-up rules.
 * downloadTilesInto keeps a window of fetches going; each runs fetchTile, which asks for a tile's
 * layers one by one through downloadTile and has several composed into one. Cancellation comes
 * from the other side: the tile time-out, the reach and the stop all feed one deadline that every
 * layer and attempt of the tile checks. tileRetryWait decides after a failed attempt whether to
 * ask again, and when.
 */
#include "CorvelMapKit/TileDownload.h"

#include <exception>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelMapKit/TileComposer.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel::MapImageExporter {

QString downloadLabel(std::size_t done, std::size_t count)
{
    return QStringLiteral("Téléchargement des tuiles %1/%2…").arg(done).arg(count);
}

std::optional<std::chrono::milliseconds> retryAfterDelay(const QByteArray& value)
{
    const auto seconds = Numbers::parseDouble(std::string_view(value.constData(), static_cast<std::size_t>(value.size())));
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
        return std::nullopt;
    // Clamping before the conversion keeps a huge number from overflowing the integer: 1e300 gives
    // 30000 ms, 1.5 gives 1500 ms.
    const double clamped = std::min(*seconds, maxRetryAfterSeconds);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(clamped * 1000.0)));
}

namespace {

/// What one request told of the server's reach.
void noteReach(const TileDownloadContext& context, const TileResponse& response)
{
    if (!context.reach)
        return;
    // Even a 404 or 503 counts as an answer. Cancelled and non-HTTP responses count neither way,
    // so requests that were given up do not add to the silence.
    if (response.kind == TileResponse::Kind::http)
        context.reach->answered();
    else if (response.kind == TileResponse::Kind::transportError)
        context.reach->unanswered();
}

Sleep sleepOf(const TileDownloadContext& context)
{
    if (context.sleep)
        return context.sleep;
    return [](std::chrono::milliseconds duration) -> QCoro::Task<> {
        co_await QCoro::sleepFor(duration);
    };
}

} // namespace

QCoro::Task<std::optional<QImage>> downloadTile(QUrl url, int retries, TileDownloadContext context,
                                                std::shared_ptr<TileCancellation> giveUp)
{
    TileSession& session = context.sessionOrShared();
    const Sleep sleep = sleepOf(context);
    for (int attempt = 0;; ++attempt) {
        // The task is named, not awaited as a temporary, because of the g++ 12 fault described in
        // OnPool.h.
        auto pending = session.get(url, giveUp, context.idleTimeout);
        TileResponse response = co_await pending;
        noteReach(context, response);
        // Tested after noteReach, since this very response may have been the one that made the
        // reach give up.
        if (giveUp && giveUp->isCancelled())
            co_return std::nullopt;
        if (response.kind == TileResponse::Kind::http && response.status == 200) {
            // The body is moved out, so response must not be read after this. The path returns
            // whatever decoding gives: a 200 is not asked for again.
            auto decoding = offMainThread([body = std::move(response.body)] { return decodeTile(body); });
            auto decoded = co_await decoding;
            co_return std::move(decoded).valueOrThrow();
        }
        // A cancellation through giveUp has already returned above, so one seen here came from
        // elsewhere and is retried like a transport error.
        const auto wait = tileRetryWait(response, attempt, retries, true);
        if (!wait)
            co_return std::nullopt;
        auto pause = sleep(*wait);
        co_await pause;
        // The pause is not told of a cancellation, so giveUp is tested again before the next
        // request.
        if (giveUp && giveUp->isCancelled())
            co_return std::nullopt;
    }
}

QCoro::Task<TileResult> fetchTile(TilePos pos, TileAddress address, TileDownloadContext context)
{
    TileResult result{pos, std::nullopt};
    if (address.empty())
        co_return result;
    // The tile's time-out, or a server taken as out of reach, cancels what is
    // queued or in flight, and no attempt follows.
    if ((context.reach && context.reach->gaveUp()) || (context.stop && context.stop->isCancelled()))
        co_return result;
    // Stays null when nothing can cut the tile short; downloadTile accepts that.
    std::shared_ptr<TileCancellation> deadline;
    if (context.tileTimeout.count() > 0 || context.reach || context.stop)
        deadline = std::make_shared<TileCancellation>();
    // The deadline is the context object here and the receiver below, so a late timer or signal
    // does nothing once the tile is done and the deadline destroyed.
    if (context.tileTimeout.count() > 0)
        QTimer::singleShot(context.tileTimeout, deadline.get(), &TileCancellation::cancel);
    // A cancellation made before connecting would go unnoticed; the test at the top covers it, as
    // nothing suspends in between.
    for (TileCancellation* over : {context.reach ? context.reach->giveUp().get() : nullptr, context.stop.get()})
        if (over)
            QObject::connect(over, &TileCancellation::cancelled, deadline.get(), &TileCancellation::cancel);
    std::vector<std::optional<QImage>> layers;
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Layers run one after another under the same deadline. If every attempt at a layer meets
        // a transport error, its pauses add up to 0.3 + 0.6 + 1.2 = 2.1 s.
        auto download = downloadTile(address[i], 3, context, deadline);
        layers.push_back(co_await download);
        if (!layers.front())
            co_return result; // no base: no tile, the labels are not asked
    }
    if (layers.size() == 1) {
        result.image = std::move(layers.front());
        co_return result;
    }
    // mutable lets the captured layers be moved into compose instead of copied.
    auto composing = offMainThread([layers = std::move(layers)]() mutable { return TileComposer::compose(std::move(layers)); });
    auto composed = co_await composing;
    result.image = std::move(composed).valueOrThrow();
    co_return result;
}

namespace {

/// A tile's fetch, or the exception it ended with: a detached fetch that
/// throws would otherwise never be counted, and the download would wait for it for ever.
struct FetchedTile {
    TileResult result;
    std::exception_ptr error;
};

// Takes its arguments by value, as it runs detached and they must live in its own frame.
QCoro::Task<FetchedTile> fetchCarrying(TilePos pos, TileAddress address, TileDownloadContext context)
{
    FetchedTile out{TileResult{pos, std::nullopt}, nullptr};
    try {
        auto fetching = fetchTile(pos, std::move(address), context);
        out.result = co_await fetching;
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

} // namespace

QCoro::Task<> downloadTilesInto(std::vector<TilePos> tiles, int z, TileAddressFunction address, int limit,
                                ProgressCallback progress, TileDownloadContext context, TileSink sink)
{
    const std::size_t count = tiles.size();
    // A limit of zero or less counts as 1, and 8 for 3 tiles gives 3. An empty list also gives 1,
    // but the test against count below then starts nothing.
    const std::size_t k = std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(std::max(limit, 0))));
    if (progress)
        progress({0.0, downloadLabel(0, count), 0, count});

    TileSession& session = context.sessionOrShared();
    detail::WaitQueue nextFinished;
    std::deque<FetchedTile> finished;
    std::exception_ptr failure;
    std::size_t started = 0;
    // Call only while started < count, as tiles is indexed unchecked. Without an address function
    // the address is empty, and fetchTile returns a result with no image.
    auto startNext = [&] {
        const TilePos pos = tiles[started++];
        TileAddress where = address ? address(z, pos.x, pos.y) : TileAddress{};
        QCoro::connect(fetchCarrying(pos, std::move(where), context), &session,
                       [&finished, &nextFinished, &session](FetchedTile f) {
                           // Queued before the wake-up, so the loop finds the tile when it
                           // resumes.
                           finished.push_back(std::move(f));
                           nextFinished.wakeOne(&session);
                       });
    };
    while (started < std::min(k, count))
        startNext();

    // After a failure nothing more starts; the fetches in flight are waited
    // for (they write into this frame), then the failure ends the download.
    for (std::size_t done = 0; done < (failure ? started : count);) {
        if (finished.empty()) {
            co_await nextFinished.wait();
            continue;
        }
        FetchedTile fetched = std::move(finished.front());
        finished.pop_front();
        ++done;
        // Only the first failure is kept. It also lowers the loop's bound from count to started:
        // with 4 of 10 tiles started and one taken, the other three are drained and the loop ends.
        if (fetched.error && !failure)
            failure = fetched.error;
        if (failure)
            continue;
        // The fraction ends at 0.9, not 1: 5 of 10 tiles give 0.45.
        if (progress)
            progress({0.9 * static_cast<double>(done) / static_cast<double>(count), downloadLabel(done, count), done, count});
        // Refilled before the sink is awaited, so a slow sink does not leave a slot idle. One
        // start for each tile taken also keeps the fetches in flight and the results still queued
        // to k together.
        if (started < count)
            startNext();
        if (sink) {
            // A sink's exception must not leave this frame while fetches in flight still write into it.
            try {
                auto taking = sink(std::move(fetched.result));
                co_await taking;
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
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

namespace corvel {

void MapImageExporter::TileReach::unanswered()
{
    // The count is a running total, not a streak. With a limit of 3, the third silence cancels,
    // but a single answer before it rules out giving up for good.
    if (!answered_ && ++unanswered_ >= limit_)
        giveUp_->cancel();
}

namespace {

std::chrono::milliseconds backOff(double base, int attempt)
{
    // Doubles with each attempt: a base of 0.4 gives 400, 800 and 1600 ms for attempts 0, 1 and 2.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(base * std::ldexp(1.0, attempt) * 1000.0)));
}

bool isRetryableStatus(int status) { return status == 429 || status == 500 || status == 502 || status == 503 || status == 504; }

} // namespace

std::optional<std::chrono::milliseconds> tileRetryWait(const TileResponse& response, int attempt, int retries,
                                                       bool cancelledRetries)
{
    // With 3 retries, attempts 0, 1 and 2 may be followed by another and attempt 3 may not.
    if (attempt >= retries)
        return std::nullopt;
    switch (response.kind) {
    case TileResponse::Kind::cancelled:
        if (!cancelledRetries)
            return std::nullopt;
        return backOff(0.3, attempt);
    case TileResponse::Kind::transportError: return backOff(0.3, attempt);
    case TileResponse::Kind::notHttp: return std::nullopt;
    case TileResponse::Kind::http:
        if (!isRetryableStatus(response.status))
            return std::nullopt;
        // An unusable header falls back to the back-off, while "0" is a valid value and means
        // asking again without a wait.
        return (response.retryAfter ? MapImageExporter::retryAfterDelay(*response.retryAfter) : std::nullopt)
            .value_or(backOff(0.4, attempt));
    }
    return std::nullopt;
}

} // namespace corvel
