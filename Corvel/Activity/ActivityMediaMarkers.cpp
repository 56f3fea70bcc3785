#include "Corvel/Activity/ActivityMediaMarkers.h"

#include <algorithm>
#include <utility>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel::ActivityMediaMarkers {

namespace {

// A photo taken where the track was at its capture time agrees with it,
// however near another stretch of the track passes (the way back of an out
// and back); only one taken elsewhere is measured along the track from its
// nearest point.
bool disagrees(const MediaTrackResolver& resolver, const PhotoAsset& asset)
{
    if (asset.creationDate) {
        if (const auto place = resolver.timePlace(*asset.creationDate)) {
            const MediaTrackResolver::Coordinate then = resolver.coordinate(*place);
            const double apart = GeoMath::haversine(asset.location->latitude, asset.location->longitude,
                                                    then.latitude, then.longitude);
            if (apart <= disagreementMeters)
                return false;
        }
    }
    const std::optional<double> gap =
        resolver.positionGap(asset.creationDate, asset.location->latitude, asset.location->longitude);
    return gap && *gap > disagreementMeters;
}

} // namespace

Markers build(const Track& points, std::span<const std::size_t> partStarts, const std::vector<PhotoAsset>& assets,
              const std::vector<std::optional<double>>& manual)
{
    Markers built;
    const MediaTrackResolver resolver(points, partStarts);
    std::optional<std::pair<Date, Date>> span;
    for (const std::optional<Date>& time : resolver.times())
        if (time)
            span = span ? std::pair{std::min(span->first, *time), std::max(span->second, *time)} : std::pair{*time, *time};
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const PhotoAsset& asset = assets[i];
        const std::optional<double> byHand = i < manual.size() ? manual[i] : std::nullopt;
        if (!byHand && asset.location && disagrees(resolver, asset))
            built.incoherent.insert(asset.localIdentifier);
        // Without a position of its own, an item taken long before or after
        // the track (a camera's clock at 1970, a date in 2099) is only pinned
        // to one of its ends: that is said too.
        if (!byHand && !asset.location && asset.creationDate && span
            && (*asset.creationDate < span->first - Seconds(outsideTrackSeconds)
                || *asset.creationDate > span->second + Seconds(outsideTrackSeconds)))
            built.incoherent.insert(asset.localIdentifier);
        const std::optional<Coordinate> at = PhotoLibraryService::trackCoordinate(asset, resolver, byHand);
        if (!at)
            continue;
        PhotoMapItem item;
        item.id = QString::fromStdString(asset.localIdentifier);
        item.coordinate = *at;
        item.isVideo = asset.mediaType == PhotoMediaType::video;
        built.items.push_back(std::move(item));
    }
    return built;
}

} // namespace corvel::ActivityMediaMarkers
