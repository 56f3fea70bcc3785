/*
 * Checks how stage ranges and connectors are turned into coloured map lines. Each colour case
 * builds a straight row of points and a list of stages, passes both to `stageTrack`, and folds the
 * colours it gets back into a string with one letter per point, so a whole colouring is compared
 * at once. The connector test checks which lines are kept and which identifier and colour they
 * carry. Everything runs on plain values, without a store or a widget.
 */
#include <gtest/gtest.h>

#include "Corvel/Map/StageTracks.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"

using namespace corvel;

namespace {

std::vector<Coordinate> points(int n)
{
    std::vector<Coordinate> out;
    for (int i = 0; i < n; ++i)
        out.push_back({45 + 0.001 * i, 6});
    return out;
}

Stage stage(std::int64_t start, std::int64_t end)
{
    Stage s;
    s.startIndex = start;
    s.endIndex = end;
    return s;
}

// One letter per point: B, R, G, O for the palette, g for gray.
std::string letters(const TrackLine& t)
{
    std::string out;
    for (const auto& c : *t.segmentColors) {
        if (c == SystemColors::gray()) out += 'g';
        else if (c == MapTrackPalette::paletteColor(0)) out += 'B';
        else if (c == MapTrackPalette::paletteColor(1)) out += 'R';
        else if (c == MapTrackPalette::paletteColor(2)) out += 'G';
        else if (c == MapTrackPalette::paletteColor(3)) out += 'O';
        else out += '?';
    }
    return out;
}

} // namespace

TEST(StageTracks, StagesColourTheirClampedRanges)
{
    const Uuid id = Uuid::random();
    struct Case {
        const char* what;
        int n;
        std::vector<Stage> stages;
        std::string expected;
    };
    // Both ends of a range are coloured and later stages paint over earlier ones. With (0, 2) then
    // (2, 4), point 2 is first B, then R, which gives "BBRR" for points 0 to 3.
    const std::vector<Case> cases{
        {"five stages reuse the first colour", 10, {stage(0, 2), stage(2, 4), stage(4, 6), stage(6, 8), stage(8, 9)}, "BBRRGGOOBB"},
        {"a gap between stages stays gray", 8, {stage(0, 2), stage(5, 7)}, "BBBggRRR"},
        {"a negative start and an end past the last point", 5, {stage(-3, 1), stage(3, 99)}, "BBgRR"},
        {"an end before its start colours its start only", 5, {stage(3, 1)}, "gggBg"},
        {"a later stage overwrites an earlier one", 5, {stage(0, 4), stage(1, 2)}, "BRRBB"},
    };
    for (const auto& c : cases) {
        const auto coords = points(c.n);
        const TrackLine t = StageTracks::stageTrack(id, ActivityType::hiking, coords, c.stages);
        ASSERT_TRUE(t.segmentColors) << c.what;
        EXPECT_EQ(letters(t), c.expected) << c.what;
    }
    const auto coords = points(4);
    // Without stages or without points there is no colour list at all, rather than an empty or
    // all-gray one.
    EXPECT_FALSE(StageTracks::stageTrack(id, ActivityType::hiking, coords, {}).segmentColors);
    const auto none = StageTracks::stageTrack(id, ActivityType::hiking, {}, std::vector{stage(0, 3)});
    EXPECT_FALSE(none.segmentColors);
    EXPECT_TRUE(none.coordinates.empty());
}

TEST(StageTracks, ConnectorsOfTwoPointsOrMoreTakeTheIdentifierOfTheirPosition)
{
    // The single point at position 0 yields no line but still uses up its identifier, so the first
    // line kept has that of position 1. The identifiers repeat every three positions: positions 1
    // and 4 share one.
    const std::vector<std::vector<Coordinate>> connectors{points(1), points(3), points(2), points(2), points(2)};
    const auto tracks = StageTracks::connectorTracks(ActivityType::cyclingRoad, connectors);
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].activityId.toString(), "22222222-2222-2222-2222-222222222222");
    EXPECT_EQ(tracks[1].activityId.toString(), "33333333-3333-3333-3333-333333333333");
    EXPECT_EQ(tracks[2].activityId.toString(), "11111111-1111-1111-1111-111111111111"); // position 3
    EXPECT_EQ(tracks[3].activityId.toString(), "22222222-2222-2222-2222-222222222222");
    for (const auto& t : tracks) {
        EXPECT_EQ(t.activityType, ActivityType::cyclingRoad);
        EXPECT_EQ(*t.segmentColors, std::vector<QColor>(t.coordinates.size(), SystemColors::orange()));
    }
}
