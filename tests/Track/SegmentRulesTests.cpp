/*
 * Pins the rules that lead from a typed cut value to a track segment and back to metres. A track
 * is given here as a list of distances in metres; a requested distance snaps to a point index, two
 * indices make a segment, and a segment's indices lead back to two distances. Input that yields no
 * result gives an empty optional.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Track/SegmentRules.h"

using namespace corvel;
namespace SR = corvel::SegmentRules;

// Comma and point both serve as decimal mark, once per text. The value must be finite and above
// zero, so "-0" and "1e999", which overflows a double, give nothing.
TEST(SegmentRules, CustomCutValueFollowsTheStrictGrammar)
{
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"2,5", 2.5},   {"2.5", 2.5},     {"10", 10},      {"+3", 3},         {"1e3", 1000},
        {".5", 0.5},    {"5.", 5},        {"0,25", 0.25},  {"", std::nullopt}, {"0", std::nullopt},
        {"-1", std::nullopt},   {" 2", std::nullopt},   {"2 ", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt},  {"0x10", std::nullopt}, {"abc", std::nullopt}, {"2,5,1", std::nullopt},
        {"1e", std::nullopt},   {"e5", std::nullopt},   {".", std::nullopt},  {"1e999", std::nullopt},
        {"-0", std::nullopt},   {"2km", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SR::parseCutValue(c.text), c.value) << "«" << c.text << "»";
}

TEST(SegmentRules, NearestPointSnapsByBisectionATieGoingToTheLaterPoint)
{
    const std::vector<double> d = {0, 10, 20, 40};
    struct Case {
        double metres;
        std::size_t index;
    };
    // 5 lies midway between 0 and 10 and goes to index 1; distances outside the list take the
    // first or last point.
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{6, 1}, Case{15, 2}, Case{29, 2},
                         Case{30, 3}, Case{40, 3}, Case{1e9, 3}})
        EXPECT_EQ(SR::nearestPointIndex(d, c.metres), c.index) << c.metres;
    EXPECT_EQ(SR::nearestPointIndex(std::vector<double>{}, 3), std::nullopt);
    EXPECT_EQ(SR::nearestPointIndex(std::vector<double>{0}, 3), 0u);
}

TEST(SegmentRules, RangeMakesASegmentOnlyWhenTheStartSnapsBeforeTheEnd)
{
    const std::vector<double> d = {0, 500, 1000, 1500, 3000};
    // 1400 is nearer to 1500 than to 1000, so the start index is 3, yet the name keeps the
    // requested 1,4.
    const auto s = SR::segmentForRange(d, 1400, 3000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "Km 1,4 – 3");
    EXPECT_EQ(s->startIndex, 3);
    EXPECT_EQ(s->endIndex, 4);
    EXPECT_FALSE(s->phase);
    EXPECT_NE(SR::segmentForRange(d, 1400, 3000)->id, s->id);
    EXPECT_EQ(SR::segmentForRange(d, 1500, 3000)->name, "Km 1,5 – 3");
    EXPECT_FALSE(SR::segmentForRange(d, 1000, 1100));   // both on point 2
    EXPECT_FALSE(SR::segmentForRange(d, 2000, 600));    // start after end
    EXPECT_FALSE(SR::segmentForRange(std::vector<double>{}, 0, 100));
}

TEST(SegmentRules, DistanceRangeClampsStoredIndicesToTheTrack)
{
    const std::vector<double> d = {0, 100, 250};
    EXPECT_EQ(SR::distanceRange(d, TrackSegment(Uuid::random(), "a", 1, 2)), (std::pair{100.0, 250.0}));
    TrackSegment beyond(Uuid::random(), "b", 1, 9);
    EXPECT_EQ(SR::distanceRange(d, beyond), (std::pair{100.0, 250.0}));
    // Indices 7 and 3 are both cut to 2, the last point.
    TrackSegment stale;
    stale.startIndex = 7;
    stale.endIndex = 3;
    EXPECT_EQ(SR::distanceRange(d, stale), (std::pair{250.0, 250.0}));
    EXPECT_FALSE(SR::distanceRange(std::vector<double>{}, beyond));
}
