/*
 * Turns stages, a track and stored points into the ordered lines of the outline. build() first
 * drops what was kept for another track, then snaps the points of interest to track indexes and
 * walks the stages once. Figures go through stats(), which reuses an entry while the stage's range
 * and connectors match and otherwise has statsText() walk the stage's points. Both caches compare
 * the track by pointer, so changed points must arrive as a new track object.
 */
#include "Corvel/Route/RouteOutline.h"

#include <cmath>

#include <fmt/format.h>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"

namespace corvel {

// Set from the start because build() calls it without a check, unlike offTrack_, which may stay
// empty.
RouteOutline::RouteOutline() : dateText_(&RouteMath::stageDateText) {}

std::string RouteOutline::statsText(const Stage& stage, const Track& points)
{
    const auto stats = ActivityStatsCalculator::compute(
        RouteMath::stagePoints(stage, points), {}, ActivityStatsCalculator::routeFigureRule);
    // llround() has no defined result for NaN or infinity, so such a climb shows as 0.
    const long long gain = std::isfinite(stats.elevationGain) ? std::llround(stats.elevationGain) : 0;
    return fmt::format("{:.1f} km · +{} m", stats.distance / 1000.0, gain);
}

// The returned reference points into the map and lasts until the entry is erased or the map
// cleared, so build() copies the text at once.
const std::string& RouteOutline::stats(const Stage& stage, const Track& points)
{
    auto found = stats_.find(stage.id);
    if (found != stats_.end()) {
        const StatsEntry& e = found->second;
        if (e.startIndex == stage.startIndex && e.endIndex == stage.endIndex
            && e.startConnector == stage.startConnectorData && e.endConnector == stage.endConnectorData)
            return e.text;
    }
    StatsEntry entry{stage.startIndex, stage.endIndex, stage.startConnectorData, stage.endConnectorData,
                     statsText(stage, points)};
    auto& slot = stats_[stage.id];
    slot = std::move(entry);
    return slot.text;
}

std::vector<OutlineItem> RouteOutline::build(const std::vector<Stage>& stages,
                                             const std::shared_ptr<const Track>& points,
                                             const std::vector<RouteWaypoint>& extraWaypoints)
{
    std::vector<OutlineItem> items;
    if (stages.empty() || !points || points->empty())
        return items;
    if (snapper_.track() != points)
        snapper_ = StageLookups::TrackSnapper(points);
    // Holding the track, not a bare address, keeps a new track from being allocated at the old
    // one's address and passing for it.
    if (statsTrack_ != points) {
        statsTrack_ = points;
        stats_.clear();
    }

    struct Snapped {
        Uuid id;
        std::int64_t index;
    };
    std::vector<Snapped> pois;
    for (const RouteWaypoint& w : extraWaypoints)
        if (w.role == RouteWaypoint::Role::poi)
            pois.push_back({w.id, snapper_.index(w.latitude, w.longitude)});

    OutlineItem start;
    start.id = "start";
    start.kind = OutlineItem::Kind::departure;
    items.push_back(std::move(start));

    const bool several = stages.size() > 1;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const Stage& stage = stages[i];
        for (const Snapped& p : pois) {
            // The start is excluded and the end included, so a point on a shared boundary is
            // listed once: with stages 0–100 and 100–250, index 100 belongs to the first.
            if (stage.startIndex < p.index && p.index <= stage.endIndex) {
                OutlineItem item;
                item.id = "poi-" + p.id.toString();
                item.kind = OutlineItem::Kind::poi;
                item.poiId = p.id;
                items.push_back(std::move(item));
            }
        }
        const std::string stageText = stage.id.toString();
        if (several) {
            OutlineItem header;
            header.id = "stage-" + stageText;
            header.kind = OutlineItem::Kind::stageHeader;
            header.number = static_cast<int>(i) + 1;
            header.stats = stats(stage, *points);
            if (stage.plannedDate)
                header.date = dateText_(*stage.plannedDate);
            if (offTrack_)
                header.offTrack = offTrack_(stage);
            header.stageId = stage.id;
            items.push_back(std::move(header));
        }
        OutlineItem end;
        end.id = "stop-" + stageText;
        end.kind = i + 1 == stages.size() ? OutlineItem::Kind::arrival : OutlineItem::Kind::stop;
        end.stageId = stage.id;
        items.push_back(std::move(end));
    }
    // Stages that are gone keep no figures.
    if (stats_.size() > stages.size())
        std::erase_if(stats_, [&](const auto& entry) {
            // Reached only when entries outnumber stages; a stale entry below that count stays,
            // but stats() compares it before use.
            for (const Stage& s : stages)
                if (s.id == entry.first)
                    return false;
            return true;
        });
    return items;
}

} // namespace corvel
