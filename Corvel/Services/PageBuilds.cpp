/*
 * Supplies the hub's store to the page renderers and gathers the photos of a raid's stages. The
 * page builders add nothing but the store to the caller's arguments, so whatever a renderer
 * returns or throws reaches the caller unchanged. stagePhotos has logic of its own: for each stage
 * it reads the track, asks the photo library for matches and filters them.
 */
#include "Corvel/Services/PageBuilds.h"

#include <algorithm>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

Pages::Output PageBuilds::activityPage(const ActivityPageRequest& request, const PageSources& sources) const
{
    return Pages::renderActivityPage(request, *store_, sources);
}

Pages::Output PageBuilds::routePage(const RoutePageRequest& request, const PageSources& sources,
                                    const PageProgress& progress) const
{
    return Pages::renderRoutePage(request, *store_, sources, progress);
}

Pages::Output PageBuilds::raidSite(const RaidSiteRequest& request, const PageSources& sources,
                                   const PageProgress& progress) const
{
    return Pages::renderRaidSite(request, *store_, sources, progress);
}

std::map<Uuid, std::vector<PhotoAsset>> PageBuilds::stagePhotos(const PhotoLibrary& library,
                                                                std::vector<ActivitySummary> stages,
                                                                const std::set<std::string>& hidden) const
{
    // Sorts the by-value copy, so the caller's list keeps its order. The result is keyed by id;
    // the sort sets the sequence in which stages are read.
    std::stable_sort(stages.begin(), stages.end(),
                     [](const ActivitySummary& a, const ActivitySummary& b) { return a.startDate < b.startDate; });
    std::map<Uuid, std::vector<PhotoAsset>> photos;
    for (const ActivitySummary& stage : stages) {
        std::vector<PhotoAsset> found;
        try {
            // A track that cannot be read finds no photos.
            if (auto blob = store_->fetchTrackData(stage.id))
                found = PhotoLibraryService::fetchOutingAssets(library, stage.startDate, stage.endDate,
                                                               TrackPointCodec::decodePointsOnly(*blob));
        } catch (const std::exception&) {
            // A failure stays with its stage: the loop goes on and the other stages keep their
            // photos.
            found.clear();
        }
        std::erase_if(found, [&](const PhotoAsset& a) { return hidden.count(a.localIdentifier) > 0; });
        photos[stage.id] = std::move(found);
    }
    return photos;
}

} // namespace corvel
