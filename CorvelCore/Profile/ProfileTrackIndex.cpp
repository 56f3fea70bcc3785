#include "CorvelCore/Profile/ProfileTrackIndex.h"

#include <algorithm>

namespace corvel::ProfileTrackIndex {

std::vector<std::size_t> trackIndices(std::span<const SlopeHoverSample> samples, std::span<const Coordinate> track)
{
    std::vector<std::size_t> indices;
    indices.reserve(samples.size());
    std::size_t next = 0;  // where the search of the next sample starts
    std::size_t last = 0;
    for (const SlopeHoverSample& s : samples) {
        if (s.coordinate) {
            const auto begin = track.begin() + static_cast<std::ptrdiff_t>(std::min(next, track.size()));
            const auto found = std::find(begin, track.end(), *s.coordinate);
            if (found != track.end()) {
                last = static_cast<std::size_t>(found - track.begin());
                // A track that stands still repeats a coordinate: the next sample may be the same point.
                next = last;
            }
        }
        indices.push_back(last);
    }
    return indices;
}

std::optional<std::size_t> sampleForTrackIndex(std::span<const std::size_t> indices, std::size_t trackIndex)
{
    if (indices.empty())
        return std::nullopt;
    const auto after = std::lower_bound(indices.begin(), indices.end(), trackIndex);
    if (after == indices.begin())
        return 0;
    if (after == indices.end())
        return indices.size() - 1;
    const std::size_t i = static_cast<std::size_t>(after - indices.begin());
    // Between two samples: the nearer, the earlier on a tie.
    if (*after == trackIndex)
        return i;
    if (trackIndex - indices[i - 1] > *after - trackIndex)
        return i;
    // Samples on one point (a stop): the first of them.
    return static_cast<std::size_t>(std::lower_bound(indices.begin(), after, indices[i - 1]) - indices.begin());
}

} // namespace corvel::ProfileTrackIndex
