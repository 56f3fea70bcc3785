#pragma once
// The web exports' builders over the hub's store: the activity page, the
// route page and the raid site, and the photos of a raid's stages. Each is
// blocking and runs on its export's own worker, where it reads the store; the
// sheets and their exports hand over a request and never reach the store.
// A handle: it holds the hub's store, which outlives every export.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "CorvelRender/Pages/RoutePage.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

class PhotoLibrary;
class SqliteActivityRepository;

class PageBuilds {
public:
    explicit PageBuilds(SqliteActivityRepository& store) noexcept : store_(&store) {}

    Pages::Output activityPage(const ActivityPageRequest& request, const PageSources& sources) const;
    Pages::Output routePage(const RoutePageRequest& request, const PageSources& sources,
                            const PageProgress& progress = {}) const;
    Pages::Output raidSite(const RaidSiteRequest& request, const PageSources& sources,
                           const PageProgress& progress = {}) const;

    /// Each stage's photos and videos for a site: the library's items taken
    /// in the stage's time window (±30 min) within 300 m of its track, less
    /// those the user hid from the maps. Every stage has its entry, empty or
    /// not; a stage whose track cannot be read has none.
    std::map<Uuid, std::vector<PhotoAsset>> stagePhotos(const PhotoLibrary& library,
                                                        std::vector<ActivitySummary> stages,
                                                        const std::set<std::string>& hidden) const;

private:
    SqliteActivityRepository* store_;
};

} // namespace corvel
