/*
 * Sends files to the storage zone from a worker and brings the progress back to the main thread.
 * `uploadPageFiles` turns a page's map into the list that `uploadToZone` takes, and supplies a
 * progress report when the caller gives none.
 */
#include "Corvel/Shell/PagePublishing.h"

#include <atomic>

#include <QApplication>

#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

QCoro::Task<> uploadToZone(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                           std::vector<PublishedFile> files, std::string remoteFolder, UploadProgress report)
{
    // The client reports from its worker; the report moves to the main
    // thread, and none lands after the upload ended.
    auto live = std::make_shared<std::atomic<bool>>(true);
    BunnyStorageService::Progress forward = [live, report](const std::string& text, double fraction) {
        if (!report)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [live, report, line = QString::fromStdString(text), fraction] {
                // Tested on delivery, not when queued: a report still waiting in the event queue
                // when the upload ends is dropped.
                if (*live)
                    report(line, fraction);
            },
            Qt::QueuedConnection);
    };
    auto sending = offMainThread([zone, client, files = std::move(files), remoteFolder, forward] {
        BunnyStorageService::publish(zone, client ? *client : BunnyStorageService::sharedClient(), files, remoteFolder,
                                     forward);
    });
    // The outcome is held while `live` is cleared and only then unwrapped, so a failed upload
    // silences late reports too.
    auto outcome = co_await sending;
    *live = false;
    outcome.valueOrThrow();
}

QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder,
                              UploadProgress report)
{
    std::vector<PublishedFile> sent;
    sent.reserve(files.size());
    for (auto& [path, bytes] : files)
        sent.push_back({path, bytes.toStdString()});
    // The bytes were copied into `sent`; clearing the map keeps it from holding them through the
    // upload.
    files.clear();
    // The upload fills the last 0.4 of the shared progress: half sent shows as 0.6 + 0.4 * 0.5 =
    // 0.8.
    if (!report)
        report = [](const QString& line, double fraction) { webExportProgress().report(line, 0.6 + 0.4 * fraction); };
    auto sending = uploadToZone(std::move(zone), std::move(client), std::move(sent), std::move(remoteFolder),
                                std::move(report));
    co_await sending;
}

} // namespace corvel
