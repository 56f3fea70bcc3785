#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <unistd.h>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/MediaPlacements.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace corvel {

namespace Service = PhotoLibraryService;

// ---- Sheets

void ActivityMediaState::cancelEditing()
{
    if (!editingMedia_)
        return;
    editingMedia_.reset();
    emit sheetsChanged();
}

std::optional<PhotoAsset> ActivityMediaState::sourceAsset(const std::string& id) const
{
    for (const PhotoAsset& a : photoAssets_)
        if (a.localIdentifier == id)
            return a;
    return std::nullopt;
}

QCoro::Task<> ActivityMediaState::saveCroppedPhoto(QByteArray jpeg)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    std::optional<EditingMedia> source = editingMedia_;
    cancelEditing();
    PhotoLibrary* lib = library();
    if (!lib || !source)
        co_return;
    // The crop keeps what the camera wrote in the photo it came from.
    const bool attached = isAttached(source->id);
    const std::vector<std::filesystem::path> folders = lib->options().folders;
    auto saving = Service::saveImage(*lib, std::move(jpeg), source->asset.creationDate, source->asset.location,
                                     source->asset.path);
    std::optional<std::string> created = co_await saving;
    if (!self)
        co_return;
    if (!created && isCurrent(generation)) {
        const std::string folder = folders.empty() ? std::string() : folders.front().string();
        saveFailure_ = !folders.empty() && ::access(folders.front().c_str(), W_OK) != 0
                           ? QStringLiteral("La photo recadrée n’a pas été enregistrée : le dossier « %1 » est en lecture seule.")
                                 .arg(QString::fromStdString(folder))
                           : QStringLiteral("La photo recadrée n’a pas pu être enregistrée dans la photothèque.");
        emit sheetsChanged();
    }
    auto adopting = adoptCopy(std::move(created), generation, attached);
    co_await adopting;
}

void ActivityMediaState::clearSaveFailure()
{
    saveFailure_.clear();
}

QCoro::Task<> ActivityMediaState::adoptCopy(std::optional<std::string> created, std::uint64_t generation,
                                            bool attached)
{
    QPointer<ActivityMediaState> self(this);
    if (!isCurrent(generation))
        co_return;
    if (created) {
        auto marking = markAppCreated(*created, attached);
        co_await marking;
        if (!self || !self->isCurrent(generation))
            co_return;
    }
    // The section searches again and finds the copy by its source's date and place.
    reloadPhotos();
}

QCoro::Task<> ActivityMediaState::saveEditedVideo(QString path)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    std::optional<EditingMedia> source = editingMedia_;
    cancelEditing();
    const std::filesystem::path file(path.toStdString());
    PhotoLibrary* lib = library();
    if (!lib || !source) {
        consoleLine("Corvel: vidéo modifiée conservée, photothèque indisponible : " + file.string());
        co_return;
    }
    const bool attached = isAttached(source->id);
    auto saving = Service::saveVideo(*lib, file, source->asset.creationDate, source->asset.location);
    std::optional<std::string> created = co_await saving;
    if (!created) {
        // The user's edit is all there is of it: it stays where it is, and the console says where.
        consoleLine("Corvel: la photothèque a refusé la vidéo modifiée, conservée ici : " + file.string());
    } else {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    if (!self)
        co_return;
    auto adopting = adoptCopy(std::move(created), generation, attached);
    co_await adopting;
}

QCoro::Task<> ActivityMediaState::markAppCreated(std::string localIdentifier, bool attached)
{
    QPointer<ActivityMediaState> self(this);
    const std::uint64_t generation = session_.generation();
    auto finding = findAsset(std::move(localIdentifier));
    std::optional<PhotoAsset> asset = co_await finding;
    if (!self || !self->isCurrent(generation) || !asset)
        co_return;
    const MediaIdentity identity = identityOf(asset->localIdentifier).value_or(Service::mediaIdentity(*asset));
    // The copy of an item attached by hand is found as its source was: attached too.
    if (placements_.markAppCreated(identity, attached))
        persistMediaState();
    emit placementsChanged();
}

void ActivityMediaState::positionSaved(std::optional<double> meters)
{
    if (positioningMedia_) {
        const PhotoAsset asset = positioningMedia_->asset;
        setManualPosition(asset, meters);
    }
    cancelPositioning();
}

void ActivityMediaState::setManualPosition(const PhotoAsset& asset, std::optional<double> meters)
{
    const std::optional<MediaIdentity> identity = identityOf(asset.localIdentifier);
    if (!identity)
        return;
    if (placements_.setManualPosition(*identity, meters))
        persistMediaState();
    emit placementsChanged();
    refreshPhotoMapItems(photoAssets_);
}

void ActivityMediaState::cancelPositioning()
{
    if (!positioningMedia_)
        return;
    positioningMedia_.reset();
    emit sheetsChanged();
}

QString ActivityMediaState::durationText(double seconds)
{
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::fromStdString(fmt::format("{}:{:02}", whole / 60, whole % 60));
}

} // namespace corvel
