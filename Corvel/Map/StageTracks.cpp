/*
 * Turns a staged route and its connectors into track lines with one colour per point. The
 * functions keep no state apart from the fixed identifiers, which are built on first use and give
 * connectors the same identity from one call to the next.
 */
#include "Corvel/Map/StageTracks.h"

#include <algorithm>

#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel::StageTracks {

const std::array<Uuid, 3>& connectorIds()
{
    static const std::array<Uuid, 3> ids{*Uuid::parse("11111111-1111-1111-1111-111111111111"),
                                         *Uuid::parse("22222222-2222-2222-2222-222222222222"),
                                         *Uuid::parse("33333333-3333-3333-3333-333333333333")};
    return ids;
}

TrackLine stageTrack(const Uuid& activityId, ActivityType type, std::span<const Coordinate> coords,
                     std::span<const Stage> stages, std::span<const std::size_t> partStarts,
                     std::span<const std::pair<std::size_t, std::size_t>> lines)
{
    TrackLine track{activityId, type, {coords.begin(), coords.end()}, std::nullopt};
    track.partStarts.assign(partStarts.begin(), partStarts.end());
    track.lines.assign(lines.begin(), lines.end());
    // Returning before `segmentColors` is set leaves the track without colours per point. It also
    // ensures n - 1 is at least 0 below.
    if (stages.empty() || coords.empty())
        return track;
    const auto n = static_cast<std::int64_t>(coords.size());
    std::vector<QColor> colors(coords.size(), SystemColors::gray());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const QColor c = MapTrackPalette::paletteColor(static_cast<int>(i % 4));
        // Signed arithmetic lets a negative index clamp to 0. With 100 points, -5 to 250 becomes 0
        // to 99, and 120 to 130 becomes 99 to 99. An end before its start still colours one point:
        // 40 to 30 becomes 40 to 40.
        const std::int64_t lo = std::max<std::int64_t>(0, std::min(stages[i].startIndex, n - 1));
        const std::int64_t hi = std::max(lo, std::min(stages[i].endIndex, n - 1));
        // The end is included, so a point shared by two stages takes the later one's colour.
        for (std::int64_t k = lo; k <= hi; ++k)
            colors[static_cast<std::size_t>(k)] = c;
    }
    track.segmentColors = std::move(colors);
    return track;
}

std::vector<TrackLine> connectorTracks(ActivityType type, std::span<const std::vector<Coordinate>> connectors)
{
    std::vector<TrackLine> out;
    for (std::size_t i = 0; i < connectors.size(); ++i) {
        const auto& c = connectors[i];
        // A skipped connector still uses up its position: if the second of three has one point,
        // the others keep the first and third identifiers.
        if (c.size() < 2)
            continue;
        out.push_back({connectorIds()[i % 3], type, c, std::vector<QColor>(c.size(), SystemColors::orange())});
    }
    return out;
}

} // namespace corvel::StageTracks
