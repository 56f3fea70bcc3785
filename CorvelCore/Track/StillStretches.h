#pragma once
// The ground a receiver's positions cover, read as its noise shows it, by
// three rules, each linear in the points:
// - Excursions (an outlier test in the manner of a Hampel filter, judged on
//   the motion itself): a run of fixes reached by a jump and left by the jump
//   back within 20 s, each jump departing from the motion before or after it
//   by over 10 m at over 10 m/s² (about 1 g: no body), undoing the other: a
//   reflected signal among tall buildings, a phone indoors. Its fixes are
//   displaced, not visited: no ground and no speed is measured from them.
// - Still stretches (stay-point detection: a place held within a radius for
//   a least time, the excursions left out as a density clustering leaves its
//   noise): at least two minutes whose positions stay within a box of 30 m
//   across and whose steps go nowhere (they add up to at least twice the way
//   from first to last, or that way is slower than 0.1 m/s), read both ways.
//   A stretch reaches no further out of the stay's median circle (CEP) than
//   its steps stand, so a walk up to a stop and away from it keeps its
//   ground. Its steps are drift, no ground.
// - A distance filter (the minimum displacement of receivers' location
//   services): the ground runs from each position counted to the next at
//   least 5 m from it, read both ways and the two means taken, so that the
//   scatter between consecutive fixes of a slow walk adds nothing of its own;
//   a ride's every step is counted whole.
// The one distance along a track (ElevationProfileBuilder::distancesAcross,
// so the figures, the profile, the pages and the films) is this one. Only the
// figures of a recording whose device counted its own distance take its
// positions as that device measured them. A walk, a hike or a climb goes on
// along its way, however slowly, and keeps its ground. Pure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::StillStretches {

/// The longest diagonal, in metres, of the box the positions of a still stretch stay in.
inline constexpr double scatterMetres = 30.0;
/// The shortest still stretch, in seconds.
inline constexpr double shortestSeconds = 120.0;
/// The longest excursion, in seconds from the fix before it to the fix after it.
inline constexpr double excursionSeconds = 20.0;

/// What the rules read of a track's steps.
struct Ground {
    /// Metres along the track at each point: no step into one of `breaks`, no
    /// still step, and an excursion's fixes taken shifted back.
    std::vector<double> along;
    /// Metres along the track at each point, every step but the breaks
    /// counted, an excursion's fixes taken shifted back: what a step's speed
    /// is judged on.
    std::vector<double> path;
    /// Non-zero for a point i (i ≥ 1) when the step into it lies within a
    /// still stretch (bytes rather than bits: read at every step).
    std::vector<std::uint8_t> still;
    /// Non-zero for a point that an excursion displaced.
    std::vector<std::uint8_t> displaced;
};

/// The rules over consecutive timed points, none across one of `breaks`
/// (ascending point indexes that open a part).
Ground ground(std::span<const TrackPoint> track, std::span<const std::size_t> breaks);

} // namespace corvel::StillStretches
