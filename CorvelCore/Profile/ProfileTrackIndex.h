#pragma once
// Between a chart's samples and the points of the track they were taken from,
// so a chart and a map that share one highlighted point can each find it in
// their own series. Both lists run along the track, so one walk pairs them
// and each lookup after it is a binary search. Pure.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Profile/ProfileChartTypes.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel::ProfileTrackIndex {

/// For each sample, the index of the first track point at or after the
/// previous sample's whose coordinate is the sample's. A sample without a
/// coordinate, or one the rest of the track does not hold, takes its
/// predecessor's index (0 for the first). The result never decreases.
std::vector<std::size_t> trackIndices(std::span<const SlopeHoverSample> samples, std::span<const Coordinate> track);

/// The sample nearest a track point by index, the earlier one on a tie; none
/// when there is no sample. `indices` is `trackIndices`' result.
std::optional<std::size_t> sampleForTrackIndex(std::span<const std::size_t> indices, std::size_t trackIndex);

} // namespace corvel::ProfileTrackIndex
