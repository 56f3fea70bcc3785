#pragma once
// Where a recorder stood still: stretches of at least two minutes whose
// positions stay within a receiver's scatter (a phone left logging at a café
// or on a table, its fixes wandering a few metres). Their steps are drift,
// no ground: the one distance along a track (ElevationProfileBuilder::
// distancesAcross, so the figures, the profile, the pages and the films)
// counts none of them. Only the figures of a recording whose device counted
// its own distance take its positions as that device measured them. Drift goes nowhere: its steps add up to at least twice
// the way from its first position to its last, or that way is slower than
// 0.1 m/s. A walk, a hike or a climb goes on along its way, however slowly,
// and keeps its ground. Pure.

#include <cstddef>
#include <span>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::StillStretches {

/// The longest diagonal, in metres, of the box the positions of a still stretch stay in.
inline constexpr double scatterMetres = 30.0;
/// The shortest still stretch, in seconds.
inline constexpr double shortestSeconds = 120.0;

/// One entry per point: true for point i (i ≥ 1) when the step into it lies
/// within a still stretch. A stretch runs over consecutive timed points and
/// never across one of `breaks` (ascending point indexes that open a part).
std::vector<bool> stillSteps(std::span<const TrackPoint> track, std::span<const std::size_t> breaks);

} // namespace corvel::StillStretches
