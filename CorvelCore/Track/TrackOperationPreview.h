#pragma once
// What the track-operation sheets show before the hub runs the operation: the
// split point along the track's distance and its text, the simplification of
// any tolerance from one tree built once, the reduction in percent, the
// joining order and the joined points of a merge. Pure; any thread. A slider
// step costs a binary search (split) or a few walks of the kept points, each
// with their climb counted (simplify).

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::TrackOperationPreview {

/// The index of the cut for a slider position `fraction` (0…1 of the total
/// distance, `cumulative` the track's: ElevationProfileBuilder::trackDistances, so
/// that the split sheet's "À … km" is the position the maps and the profile show) on `count` points: the first point at or beyond that distance,
/// kept within 1 … count − 2; count / 2 (1 below two points) when the track has
/// fewer than 3 points or no distance.
std::size_t splitIndex(std::span<const double> cumulative, std::size_t count, double fraction);

/// "À 12.35 km — point 450 sur 1200" for the cut at `index`.
std::string splitPositionText(std::span<const double> cumulative, std::size_t index, std::size_t count);

/// The share of points a simplification removes, truncated toward zero; 0 for no point.
int reductionPercent(std::size_t original, std::size_t simplified);

/// "Points : 1200 → 341 (réduction 71 %)".
std::string simplifyCountsText(std::size_t original, std::size_t simplified);

/// The simplification of one track in parts for every tolerance, built once
/// when the sheet loads: what `TrackOperations::simplifyParts` keeps, by the same object.
using SimplificationLadder = TrackOperations::Simplification;

/// The order in which a merge joins its activities at first: by start date,
/// earliest first, equal dates in the order given. Indices into `activities`.
std::vector<std::size_t> chronologicalOrder(const std::vector<ActivitySummary>& activities);

/// One track of a merge in its joining direction.
struct JoinPart {
    const Track* points = nullptr;
    bool reversed = false;
    /// Where the recording resumed within `points` (none: one part).
    const std::vector<std::size_t>* partStarts = nullptr;
};
/// The parts one after the other, a reversed part through
/// `TrackOperations::reverse` (its times laid out again); nothing added at the joins.
Track join(std::span<const JoinPart> parts);
/// Where the pieces of join(parts) begin, after the first, and the parts of
/// each piece within it (a reversed piece's taken backwards), ascending.
std::vector<std::size_t> joinedPartStarts(std::span<const JoinPart> parts);

} // namespace corvel::TrackOperationPreview
