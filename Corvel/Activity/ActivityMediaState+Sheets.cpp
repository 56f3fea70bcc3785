#include "Corvel/Activity/ActivityMediaState.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Track/MediaPlacements.h"

namespace corvel {

namespace Service = PhotoLibraryService;

// ---- What the sheets hand back

QCoro::Task<> ActivityMediaState::adoptCopy(std::optional<std::string> created, bool attached)
{
    QPointer<ActivityMediaState> self(this);
    if (created) {
        auto marking = markAppCreated(*created, attached);
        if (!co_await marking || !self)
            co_return;
    }
    // The section searches again and finds the copy by its source's date and place.
    reloadPhotos();
}

QCoro::Task<bool> ActivityMediaState::markAppCreated(std::string localIdentifier, bool attached)
{
    PhotoLibrary* lib = library();
    auto finding = session_.load(
        this,
        [lib, localIdentifier]() -> std::optional<PhotoAsset> {
            try {
                return lib ? Service::asset(*lib, localIdentifier) : std::nullopt;
            } catch (const std::exception&) {
                // An item that cannot be read is not marked; the section still searches again.
                return std::nullopt;
            }
        },
        [this, attached](std::optional<PhotoAsset> asset) {
            if (!asset)
                return;
            const MediaIdentity identity =
                identityOf(asset->localIdentifier).value_or(Service::mediaIdentity(*asset));
            // The copy of an item attached by hand is found as its source was: attached too.
            if (placements_.markAppCreated(identity, attached))
                persistMediaState();
            emit placementsChanged();
        });
    co_return co_await finding;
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

QString ActivityMediaState::durationText(double seconds)
{
    const long long whole = std::llround(std::max(0.0, seconds));
    return QString::fromStdString(fmt::format("{}:{:02}", whole / 60, whole % 60));
}

} // namespace corvel
