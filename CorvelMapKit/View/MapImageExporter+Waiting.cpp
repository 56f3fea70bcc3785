/*
 * Lets a caller that must block get a picture from the coroutine export, with failure and time-out
 * both turned into an empty result. A document's request goes through documentPictureIn to
 * exportImageWaiting, which starts exportInto on the application's thread and waits for it there
 * with a nested event loop, or on another thread with a condition variable. Both sides hold the
 * WaitedPicture through a shared_ptr, so an export that outlasts its caller still has somewhere to
 * write.
 */
#include "CorvelMapKit/View/MapImageExporter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

// The pictures a blocking caller waits for: a page's or a report's map.

namespace corvel::MapImageExporter {

ExportEnvironment documentEnvironment()
{
    ExportEnvironment environment;
    environment.downloads.idleTimeout = documentIdleTimeout;
    // Two separate limits: this one sizes the TileReach shared by the picture's downloads, the
    // next counts tiles that came back without an image while none had arrived.
    environment.giveUpAfterUnanswered = 4;
    environment.giveUpAfterFailures = 4;
    environment.pictureTimeout = documentPictureTimeout;
    return environment;
}

DocumentMap documentPicture(MapLayer layer, MapRect region, const TrackOverlayInput& track, int pixelSize,
                            QColor color)
{
    return documentPictureIn(layer, region, track, pixelSize, color, documentEnvironment());
}

DocumentMap documentPictureIn(MapLayer layer, MapRect region, const TrackOverlayInput& track, int pixelSize,
                              QColor color, ExportEnvironment environment)
{
    // Atomic because the export writes them on the application's thread while the caller reads
    // them on its own. They are shared because the callback may still run after a caller has timed
    // out and returned.
    struct Counts {
        std::atomic<std::size_t> missing{0}, requested{0};
    };
    auto counts = std::make_shared<Counts>();
    environment.missingTiles = [counts](std::size_t missing, std::size_t requested) {
        counts->missing = missing;
        counts->requested = requested;
    };
    // The bound is for a picture that never comes: its tiles have their own
    // time, well within it, and drawing the rest takes a moment.
    const auto bound = std::max(std::chrono::milliseconds(std::chrono::minutes(1)), 3 * environment.pictureTimeout);
    // The braces copy the track into a vector the export owns, so the caller's reference need not
    // outlive a wait that ends early. For the document environment the bound is max(60 s, 3 × 20
    // s) = 60 s.
    DocumentMap map(exportImageWaiting(layer, region, {track}, pixelSize, false, color, bound, std::move(environment)));
    if (map.png) {
        map.missingTiles = counts->missing;
        map.requestedTiles = counts->requested;
    }
    return map;
}

namespace {

/// Where a blocking caller's picture lands.
struct WaitedPicture {
    // Guards done and png. The loop pointer needs no lock, since it is set, used and cleared on
    // the application's thread alone.
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<QByteArray> png;
    QPointer<QEventLoop> loop;
};

QCoro::Task<> exportInto(std::shared_ptr<WaitedPicture> waited, MapLayer layer, MapRect rect,
                         std::vector<TrackOverlayInput> tracks, int pixelSize, bool fullDetail,
                         std::optional<QColor> trackColor, ExportEnvironment environment)
{
    std::optional<QByteArray> png;
    try {
        auto exporting = exportImage(layer, rect, std::move(tracks), pixelSize, fullDetail, trackColor, {},
                                     std::move(environment));
        png = co_await exporting;
    } catch (...) {
        // The starter discards this task, so an exception would reach no one; a failure becomes
        // done with no picture, which wakes the waiter at once.
        png.reset();
    }
    {
        std::lock_guard lock(waited->mutex);
        waited->png = std::move(png);
        waited->done = true;
    }
    waited->ready.notify_all();
    if (waited->loop)
        waited->loop->quit();
}

} // namespace

std::optional<QByteArray> exportImageWaiting(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks,
                                             int pixelSize, bool fullDetail, std::optional<QColor> trackColor,
                                             std::chrono::milliseconds timeout, ExportEnvironment environment)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return std::nullopt;
    // A caller that stops waiting leaves no request behind holding the
    // host's places in the shared session.
    if (timeout.count() > 0)
        environment.pictureTimeout = environment.pictureTimeout.count() > 0
            ? std::min(environment.pictureTimeout, timeout)
            : timeout;
    auto waited = std::make_shared<WaitedPicture>();
    if (QThread::currentThread() == app->thread()) {
        // Blocking this thread would hold back the very tiles waited for: the
        // export's network replies and its resumptions come through this loop.
        QEventLoop loop;
        waited->loop = &loop;
        exportInto(waited, layer, rect, std::move(tracks), pixelSize, fullDetail, trackColor, std::move(environment));
        // The task runs at once up to its first suspension, so a rectangle refused straight away
        // is already done here. Its quit would have come before exec and been lost, leaving the
        // loop to run until the time-out.
        if (!waited->done) {
            QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // After a time-out the export may still be running, and must find no loop to quit when it
        // ends.
        waited->loop = nullptr;
    } else {
        QMetaObject::invokeMethod(
            app,
            [waited, layer, rect, tracks = std::move(tracks), pixelSize, fullDetail, trackColor,
             environment = std::move(environment)]() mutable {
                exportInto(waited, layer, rect, std::move(tracks), pixelSize, fullDetail, trackColor,
                           std::move(environment));
            },
            Qt::QueuedConnection);
        std::unique_lock lock(waited->mutex);
        // The predicate covers a picture finished before the wait began as well as spurious
        // wake-ups.
        waited->ready.wait_for(lock, timeout, [&] { return waited->done; });
    }
    std::lock_guard lock(waited->mutex);
    return waited->done ? waited->png : std::nullopt;
}

} // namespace corvel::MapImageExporter
