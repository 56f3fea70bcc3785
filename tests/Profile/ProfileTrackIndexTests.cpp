/*
 * Checks both directions of the mapping between a slope profile's samples and the points of its
 * track. The first test turns samples into track indices, with repeated coordinates, gaps and
 * strays among them; the second starts from such a list of indices and asks which sample stands
 * nearest to a track point.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Profile/ProfileTrackIndex.h"

using namespace corvel;
namespace PTI = corvel::ProfileTrackIndex;

namespace {

// One step of k moves the point 0.0001° north, about 11 m, so the whole numbers used below give
// clearly separate coordinates.
Coordinate c(double k) { return {45.0 + k * 1e-4, 6.0}; }

std::vector<SlopeHoverSample> samplesAt(std::initializer_list<std::optional<double>> ks)
{
    std::vector<SlopeHoverSample> samples;
    for (const auto& k : ks) {
        SlopeHoverSample s;
        if (k)
            s.coordinate = c(*k);
        samples.push_back(s);
    }
    return samples;
}

} // namespace

TEST(ProfileTrackIndex, ThinnedSamplesFindTheirTrackPointsInOneWalk)
{
    // A track that stops at point 3 (3 and 4 share a coordinate) and comes back over point 1 at its end.
    const std::vector<Coordinate> track{c(0), c(1), c(2), c(3), c(3), c(5), c(6), c(1)};
    struct Case {
        const char* what;
        std::vector<SlopeHoverSample> samples;
        std::vector<std::size_t> indices;
    };
    const Case cases[] = {
        {"every point", samplesAt({0, 1, 2, 3, 3, 5, 6, 1}), {0, 1, 2, 3, 3, 5, 6, 7}},
        {"thinned, the return over point 1 found after the walk passed it", samplesAt({0, 3, 6, 1}), {0, 3, 6, 7}},
        {"a sample without coordinate or off the track keeps its predecessor's", samplesAt({0, std::nullopt, 2, 9, 5}),
         {0, 0, 2, 2, 5}},
        {"no sample", {}, {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(PTI::trackIndices(k.samples, track), k.indices) << k.what;
    EXPECT_EQ(PTI::trackIndices(samplesAt({0, 1}), {}), (std::vector<std::size_t>{0, 0}));
}

TEST(ProfileTrackIndex, ATrackPointGivesTheNearestSampleByIndexTheEarlierOnATie)
{
    const std::vector<std::size_t> indices{0, 4, 10, 10, 20};
    struct Case {
        std::size_t trackIndex;
        std::size_t sample;
    };
    // Ties: 2 lies as far from 0 as from 4 and gives sample 0, 7 lies between 4 and 10 and gives
    // sample 1. Past the last index, 99 gives the last sample.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {7, 1}, {8, 2}, {10, 2}, {15, 2}, {16, 4}, {99, 4}};
    for (const auto& k : cases)
        EXPECT_EQ(PTI::sampleForTrackIndex(indices, k.trackIndex), k.sample) << k.trackIndex;
    EXPECT_FALSE(PTI::sampleForTrackIndex({}, 3));
}
