#include "Corvel/Shell/PagePublishing.h"

#include <atomic>
#include <vector>

#include <QApplication>

#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder)
{
    std::vector<PublishedFile> sent;
    sent.reserve(files.size());
    for (auto& [path, bytes] : files)
        sent.push_back({path, bytes.toStdString()});
    files.clear();

    // The client reports from its worker; the toolbar moves on the main
    // thread, from 0.6 to 1.0, and no report lands after the run ended.
    auto live = std::make_shared<std::atomic<bool>>(true);
    BunnyStorageService::Progress report = [live](const std::string& text, double fraction) {
        QMetaObject::invokeMethod(
            qApp,
            [live, line = QString::fromStdString(text), fraction] {
                if (*live)
                    webExportProgress().report(line, 0.6 + 0.4 * fraction);
            },
            Qt::QueuedConnection);
    };
    auto sending = offMainThread([zone, client, sent = std::move(sent), remoteFolder, report] {
        BunnyStorageService::publish(zone, client ? *client : BunnyStorageService::sharedClient(), sent, remoteFolder,
                                     report);
    });
    auto outcome = co_await sending;
    *live = false;
    outcome.valueOrThrow();
}

} // namespace corvel
