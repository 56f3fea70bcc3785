#pragma once
// What the screens that publish to the web share: the upload of a set of
// files to the storage zone from a worker, its progress reported on the main
// thread as the client moves, and never after the upload ended.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

class HttpClient;

/// The client's line and its fraction of the upload (0 to 1), on the main thread.
using UploadProgress = std::function<void(const QString& text, double fraction)>;

/// Sends `files` into `remoteFolder` through `client` (none: the shared
/// client). Throws what the storage client throws.
QCoro::Task<> uploadToZone(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                           std::vector<PublishedFile> files, std::string remoteFolder, UploadProgress report);

/// The files of a built page; without `report`, the shared web export
/// progress moves from 0.6 to 1.0.
QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder,
                              UploadProgress report = {});

} // namespace corvel
