/*
 * Decides on each update whether the track lines must be rebuilt and whether the map should be
 * fitted to them, by comparing the inputs with those remembered from the previous call.
 */
#include "CorvelMapKit/View/TrackMapState.h"

#include "CorvelMapKit/View/TrackSignature.h"

namespace corvel {

TrackMapState::TracksUpdate TrackMapState::update(std::span<const TrackLine> tracks, bool fitsOnce,
                                                  const FitTrigger& fitTrigger, const TrackColoring& coloring)
{
    std::set<Uuid> ids;
    for (const auto& t : tracks)
        ids.insert(t.activityId);
    const bool trigger = triggerChanged(lastFitTrigger_, fitTrigger);
    // With fitsOnce, a changed set of tracks alone asks for no further fit after the first.
    const bool fit = fitsOnce ? (trigger || !hasFitted_) : (trigger || ids != lastTrackIds_);

    TracksUpdate result;
    std::string sig = TrackSignature::ofTracks(tracks);
    if (lines_.empty() || sig != lastTracksSig_) {
        lastTracksSig_ = std::move(sig);
        lines_ = buildPolylines(tracks, coloring);
        std::vector<Coordinate> all;
        for (const auto& t : tracks)
            all.insert(all.end(), t.coordinates.begin(), t.coordinates.end());
        fitRect_ = MapProjection::boundingMapRect(all);
        result.redrawn = true;
    }
    // Uses the rectangle kept from the last rebuild when the lines were not rebuilt now.
    if (fit && !fitRect_.isNull())
        result.fit = fitRect_;

    // Stored last, since the decision above compares against the previous values.
    lastTrackIds_ = std::move(ids);
    lastFitTrigger_ = fitTrigger;
    if (fit && !tracks.empty())
        hasFitted_ = true;
    return result;
}

MapBounds TrackMapState::linesBounds() const noexcept
{
    MapBounds r = MapBounds::null();
    for (const auto& l : lines_)
        r = r.united(l.bounds);
    return r;
}

} // namespace corvel
