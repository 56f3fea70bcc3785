#pragma once
// A raid as a small web site: a shell page with a side navigation, an
// overview with the raid's figures, its map of every stage and its
// participants, one activity page per stage and the raid's pictures. The
// raid, its stages and their photos come in as plain values (the raid screen
// gathers them); the stage tracks are read from the store. Synchronous.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvelCore/Track/Raid.h"
#include "CorvelRender/Pages/RoutePage.h"

namespace corvel {

struct RaidSiteRequest {
    Raid raid;
    /// The stages in stage order (numbered as given, never sorted here).
    std::vector<ActivitySummary> activities;
    MapLayer layer = MapLayer::ignScan25;
    /// Handed on to the stage pages, always written as a folder.
    WebExportOptions options;
    /// Activity → its photos and videos, in page order; may be empty.
    std::map<Uuid, std::vector<PageMediaAsset>> photosByActivity;
    PauseRule pauses;
    PageConfiguration config;
};

namespace Pages {

struct RaidStage {
    int index = 1;
    std::string title;
    std::string dateText;
    double distance = 0;
    double gain = 0;
    std::vector<std::pair<double, double>> coords;
    std::string color;
    std::vector<std::size_t> partStarts; ///< where in `coords` the recording resumed
};

/// The colour of stage number `index` (from 1), thirteen in turn.
std::string raidStageColor(int index);

/// Throws the first failure of a stage page unchanged; nothing is returned then.
Output renderRaidSite(const RaidSiteRequest& request, SqliteActivityRepository& repository,
                      const PageSources& sources = {}, const PageProgress& progress = {});

std::string raidShellPage(const Raid& raid, const std::optional<std::string>& coverPath,
                          const std::vector<RaidStage>& stages, const std::string& accent);
/// The raid's notes are shown only when `includeNotes` is set. `stagePages`:
/// the figures of the stage pages, in stage order.
std::string raidOverviewPage(const Raid& raid, const std::vector<PageFigures>& stagePages,
                             const LeafletTileLayer& tiles, const std::vector<std::string>& avatarPaths,
                             const std::vector<RaidStage>& stages, const std::string& accent, bool includeNotes,
                             const PageConfiguration& config = {});
std::string raidNavItem(const RaidStage& stage);
std::string raidOverviewNavItem(const std::vector<RaidStage>& stages);
std::string raidLegendItem(const RaidStage& stage);
std::string raidStageGroup(const RaidStage& stage);
std::string raidMapScript(const std::vector<RaidStage>& stages, const LeafletTileLayer& tiles);
std::string participantItem(std::size_t position, const RaidParticipant& participant,
                            const std::vector<std::string>& avatarPaths);
/// The overview's six cards: the stage count, then the sums of the stages'
/// stored figures (`raidPageTotals`), as the raid screen adds them.
std::vector<std::string> raidStatCards(const std::vector<PageFigures>& stagePages);
/// The overview's totals, each the sum of the stages' figures rounded once
/// (metres, seconds), so that any surface giving the raid's figures gives these.
struct RaidPageTotals {
    std::int64_t distance = 0;
    std::int64_t elevationGain = 0;
    std::int64_t elevationLoss = 0;
    std::int64_t duration = 0;
    std::int64_t movingTime = 0;
};
RaidPageTotals raidPageTotals(const std::vector<PageFigures>& stagePages);
std::string raidDateRange(const Raid& raid);
/// The accent of both pages: the first stage's track colour, else the system blue.
std::string raidAccent(const std::vector<ActivitySummary>& activities);

} // namespace Pages
} // namespace corvel
