/*
 * Runs one edit from its open sheet to the end of its save. Both save methods follow the same
 * path: close() tells the owner to drop the sheet, the library task is started, and adopt() waits
 * for it and passes the new identifier to the media state. finished() is the signal on which the
 * owner deletes the model, so it has to come last, when no work on the members is left.
 */
#include "Corvel/Photos/MediaEditModel.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {
namespace {

namespace Service = PhotoLibraryService;

QString cropFailureText(const std::vector<std::filesystem::path>& folders)
{
    // Only the first folder is probed, for write permission at the moment of the call. An empty
    // list or a writable folder gives the general text below.
    if (!folders.empty() && ::access(folders.front().c_str(), W_OK) != 0)
        return QStringLiteral("La photo recadrée n’a pas été enregistrée : le dossier « %1 » est en lecture seule.")
            .arg(QString::fromStdString(folders.front().string()));
    return QStringLiteral("La photo recadrée n’a pas pu être enregistrée dans la photothèque.");
}

// The user's edit is all there is of it: a file the library refused stays
// where it is, and the console says where. Whatever screen is shown by then.
QCoro::Task<std::optional<std::string>> saveVideoKeepingRefused(PhotoLibrary& library, std::filesystem::path file,
                                                                PhotoAsset source)
{
    // file and source are taken by value, so they live in the coroutine's frame across the wait;
    // library is a reference and has to outlast it.
    auto saving = Service::saveVideo(library, file, source.creationDate, source.location);
    std::optional<std::string> created = co_await saving;
    if (!created) {
        consoleLine("Corvel: la photothèque a refusé la vidéo modifiée, conservée ici : " + file.string());
    } else {
        std::error_code ignored;
        // This overload reports errors instead of throwing, so a file that cannot be removed does
        // not stop the new identifier from being returned.
        std::filesystem::remove(file, ignored);
    }
    co_return created;
}

} // namespace

MediaEditModel::MediaEditModel(ActivityMediaState& media, PhotoAsset asset, QObject* parent)
    : QObject(parent), media_(media), asset_(std::move(asset))
{
}

void MediaEditModel::close()
{
    if (!open_)
        return;
    open_ = false;
    emit closed();
}

void MediaEditModel::cancel()
{
    // Read before close() clears it. A cancel during a save finds the sheet closed and stays
    // silent, so finished() does not come before the save has ended.
    const bool wasOpen = open_;
    close();
    if (wasOpen)
        emit finished();
}

QCoro::Task<> MediaEditModel::saveCroppedPhoto(QByteArray jpeg)
{
    close();
    PhotoLibrary* lib = media_.library();
    if (!lib) {
        emit finished();
        co_return;
    }
    // The crop keeps what the camera wrote in the photo it came from.
    const bool attached = media_.isAttached(asset_.localIdentifier);
    // Copied so that the refusal text can be built after the wait without going back to the
    // library.
    const std::vector<std::filesystem::path> folders = lib->options().folders;
    auto saving = Service::saveImage(*lib, std::move(jpeg), asset_.creationDate, asset_.location, asset_.path);
    auto adopting = adopt(std::move(saving), attached, [folders] { return cropFailureText(folders); });
    co_await adopting;
}

QCoro::Task<> MediaEditModel::saveEditedVideo(QString path)
{
    close();
    const std::filesystem::path file(path.toStdString());
    PhotoLibrary* lib = media_.library();
    if (!lib) {
        consoleLine("Corvel: vidéo modifiée conservée, photothèque indisponible : " + file.string());
        emit finished();
        co_return;
    }
    // Read before the wait, so it tells how the item stood when the save was asked for.
    const bool attached = media_.isAttached(asset_.localIdentifier);
    auto saving = saveVideoKeepingRefused(*lib, file, asset_);
    auto adopting = adopt(std::move(saving), attached, {});
    co_await adopting;
}

QCoro::Task<> MediaEditModel::adopt(QCoro::Task<std::optional<std::string>> saving, bool attached,
                                    std::function<QString()> refusal)
{
    QPointer<MediaEditModel> self(this);
    // Two levels: the outer one stays empty if the session never delivers the result, while an
    // empty inner one means the library refused.
    std::optional<std::optional<std::string>> landed;
    auto landing = media_.session().land(
        this, std::move(saving), [&landed](std::optional<std::string> created) { landed = std::move(created); });
    co_await landing;
    // The model may have been destroyed during the wait, so its members are out of reach until
    // self is checked. The same holds after the next wait.
    if (!self)
        co_return;
    if (landed) {
        if (!*landed && refusal) {
            saveFailure_ = refusal();
            emit saveFailed();
        }
        // Also reached after a refusal, then with an empty identifier.
        auto adopting = media_.adoptCopy(std::move(*landed), attached);
        co_await adopting;
        if (!self)
            co_return;
    }
    // Emitted even when nothing landed, so that the owner can release the model.
    emit finished();
}

} // namespace corvel
