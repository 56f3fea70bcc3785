#pragma once
// What the screens that publish a web page share: the upload of the built
// page's files to the storage zone from a worker, with the shared web export
// progress moving from 0.6 to 1.0 on the main thread as the client reports.

#include <map>
#include <memory>
#include <string>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

class HttpClient;

/// Sends `files` into `remoteFolder` through `client` (none: the shared
/// client). No progress report lands after the upload ended. Throws what the
/// storage client throws.
QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder);

} // namespace corvel
