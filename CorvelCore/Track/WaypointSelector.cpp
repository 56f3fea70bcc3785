/*
 * Chooses a track's intermediate points greedily: candidates are ranked by height or by distance
 * from the start, then taken from the top as long as each keeps its spacing from the ends and from
 * those already accepted. select settles whether the track is a loop, which sets the number
 * allowed, and leaves the choice to selectVias. Ranking loses the track order, so the accepted
 * indexes are sorted again before the points are copied.
 */
#include "CorvelCore/Track/WaypointSelector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel::WaypointSelector {

namespace {

// An altitude that is not a number counts as no altitude: it has no place in
// the relief nor in an ordering by height.
bool hasAltitude(const TrackPoint& p) noexcept { return p.altitude && !std::isnan(*p.altitude); }

// A point's index in the track and its rank value in metres, either altitude or distance from the
// start; larger is better.
struct Candidate {
    std::size_t index;
    double key;
};

} // namespace

std::optional<RouteWaypoints> select(const Track& track, int loopViaCount, double loopThreshold,
                                     double minimumRelief, double minimumSpacing)
{
    if (track.size() < 2)
        return std::nullopt;
    const TrackPoint& start = track.front();
    const TrackPoint& end = track.back();
    const bool isLoop = loopThreshold > GeoMath::haversineDistance(start, end);
    auto vias = selectVias(track, start, end, isLoop ? loopViaCount : 1, minimumRelief, minimumSpacing);
    return RouteWaypoints{start, std::move(vias), end, isLoop};
}

std::vector<TrackPoint> selectVias(const Track& track, const TrackPoint& start, const TrackPoint& end,
                                   int maxCount, double minimumRelief, double minimumSpacing)
{
    if (maxCount < 1)
        return {};

    double highest = 0;
    double lowest = 0;
    // Tells the first altitude from the starting zeros: a track between 1200 and 1500 m has a
    // relief of 300, not 1500.
    bool any = false;
    for (const auto& p : track) {
        if (!hasAltitude(p))
            continue;
        highest = any ? std::max(highest, *p.altitude) : *p.altitude;
        lowest = any ? std::min(lowest, *p.altitude) : *p.altitude;
        any = true;
    }
    const double relief = any ? highest - lowest : 0;

    std::vector<Candidate> candidates;
    // Without altitudes the relief is 0, so a positive minimum leads to the ranking by distance.
    // Points without an altitude are left out of the ranking by height.
    if (relief >= minimumRelief) {
        for (std::size_t i = 0; i < track.size(); ++i)
            if (hasAltitude(track[i]))
                candidates.push_back({i, *track[i].altitude});
    } else {
        candidates.reserve(track.size());
        for (std::size_t i = 0; i < track.size(); ++i) {
            const double d = GeoMath::haversineDistance(start, track[i]);
            // A distance that is not a number can never be accepted; it sorts last.
            candidates.push_back({i, std::isnan(d) ? -INFINITY : d});
        }
    }
    // Equal keys keep their track order, so the earlier point is tried first. The keys must not be
    // NaN, which would break the ordering that the sort requires.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key > b.key; });

    const auto limit = static_cast<std::size_t>(maxCount);
    std::vector<std::size_t> accepted;
    for (const auto& c : candidates) {
        if (accepted.size() >= limit)
            break;
        const TrackPoint& p = track[c.index];
        // Written as "not below" so that a distance that is not a number rejects.
        const auto farEnough = [&](const TrackPoint& other) {
            return GeoMath::haversineDistance(p, other) >= minimumSpacing;
        };
        // With a positive spacing this also rules out the start and end themselves, which are
        // among the candidates at distance 0.
        if (!farEnough(start) || !farEnough(end))
            continue;
        if (std::all_of(accepted.begin(), accepted.end(), [&](std::size_t j) { return farEnough(track[j]); }))
            accepted.push_back(c.index);
    }
    std::sort(accepted.begin(), accepted.end());

    std::vector<TrackPoint> vias;
    vias.reserve(accepted.size());
    for (auto i : accepted)
        vias.push_back(track[i]);
    return vias;
}

} // namespace corvel::WaypointSelector
