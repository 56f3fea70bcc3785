/*
 * Converts photo library items into page records and gives a page builder two functions that fetch
 * a picture or a video on demand. Both functions look the item up by the identifier that its page
 * record carries, so records made by pageAsset() lead back to their library items.
 */
#include "CorvelRender/Pages/PageMedia.h"

#include <map>
#include <memory>
#include <string>

#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel::PageMedia {

PageMediaAsset pageAsset(const PhotoAsset& asset)
{
    PageMediaAsset page;
    page.identifier = asset.localIdentifier;
    page.isVideo = asset.mediaType == PhotoMediaType::video;
    page.media = PhotoLibraryService::mediaIdentity(asset);
    page.captureDate = asset.creationDate;
    // Without a location, latitude and longitude keep the record's defaults.
    if (asset.location) {
        page.latitude = asset.location->latitude;
        page.longitude = asset.location->longitude;
    }
    return page;
}

std::vector<PageMediaAsset> pageAssets(std::span<const PhotoAsset> assets)
{
    std::vector<PageMediaAsset> pages;
    pages.reserve(assets.size());
    for (const PhotoAsset& asset : assets)
        pages.push_back(pageAsset(asset));
    return pages;
}

void readFromLibrary(PageSources& sources, const PhotoLibrary& library, std::vector<PhotoAsset> assets)
{
    // The map is shared by both lambdas and their copies, so it lives as long as one of them does.
    auto byIdentifier = std::make_shared<std::map<std::string, PhotoAsset>>();
    for (PhotoAsset& asset : assets) {
        // The identifier is copied out first because its asset is moved in the same call. If two
        // assets share an identifier, the first one stays.
        std::string id = asset.localIdentifier;
        byIdentifier->emplace(std::move(id), std::move(asset));
    }
    sources.fullImage = [byIdentifier](const PageMediaAsset& page) -> std::optional<QImage> {
        const auto it = byIdentifier->find(page.identifier);
        if (it == byIdentifier->end())
            return std::nullopt;
        const int side = PhotoLibraryService::fullImageSide;
        return PhotoImages::load(it->second, QSize(side, side), PhotoImages::ContentMode::aspectFit);
    };
    // The library is captured by reference, while the assets are owned by the shared map.
    sources.exportVideo = [byIdentifier, &library](const PageMediaAsset& page) -> std::optional<QByteArray> {
        const auto it = byIdentifier->find(page.identifier);
        if (it == byIdentifier->end())
            return std::nullopt;
        return PhotoLibraryService::exportVideoNow(library, it->second);
    };
}

} // namespace corvel::PageMedia
