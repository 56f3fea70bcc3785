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
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

class HttpClient;

/// The client's line and its fraction of the upload (0 to 1), on the main thread.
using UploadProgress = std::function<void(const QString& text, double fraction)>;

/// What an upload shows and what it may leave behind.
struct UploadControl {
    /// The window over which the upload's sheet shows the files sent out of
    /// the total with "Annuler", which stops the upload at once
    /// (HttpError cancelled); none: no sheet.
    QPointer<QWidget> window = {};
    /// The remote folder was made for this upload: a failed or cancelled one
    /// removes what it sent (BunnyStorageService::PublishOptions::newFolder).
    bool newFolder = false;
};

/// Sends `files` into `remoteFolder` through `client` (none: the shared
/// client). Throws what the storage client throws.
QCoro::Task<> uploadToZone(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                           std::vector<PublishedFile> files, std::string remoteFolder, UploadProgress report,
                           UploadControl control = {});

/// The files of a built page; without `report`, the shared web export
/// progress moves from 0.6 to 1.0.
QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder,
                              UploadProgress report = {}, UploadControl control = {});

/// The window of the widget that owns `owner` (its parent), for the upload's
/// sheet; none when it has no widget above it.
QWidget* publicationWindow(const QObject& owner);

/// Asks whether a stored address that names no page folder of the site (so
/// that nothing can be removed there) is to be forgotten.
bool askForgetUntrustedAddress(const std::string& address);

} // namespace corvel
