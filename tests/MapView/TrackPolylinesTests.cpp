/*
 * Checks how tracks are cut into lines and how each line gets its colour. Colours given per point
 * cut a track into runs when their count matches the points; otherwise the whole track takes one
 * colour, by activity type or from the palette. The starts of a track's parts break the line in
 * both cases. Lines come out in track order, so the tests compare them by position.
 */
#include <gtest/gtest.h>

#include "CorvelMapKit/View/TrackPolylines.h"

using namespace corvel;

namespace {

const QColor kRunning(239, 108, 0), kHiking(109, 76, 65), kBlue(30, 136, 229), kRed(229, 57, 53);

TrackColoring coloring()
{
    // The four colours differ, so a line's colour tells which function chose it. Every palette
    // number other than 0 gives red.
    return {[](ActivityType t) { return t == ActivityType::running ? kRunning : kHiking; },
            [](int i) { return i == 0 ? kBlue : kRed; }};
}

// No two points of a line are equal, which the comparisons of boundary points rely on. A count of
// 0 gives an empty track.
std::vector<Coordinate> line(int n, double lat = 45)
{
    std::vector<Coordinate> out;
    for (int i = 0; i < n; ++i)
        out.push_back({lat, 6 + 0.01 * i});
    return out;
}

} // namespace

TEST(TrackPolylines, PerPointColoursCutIntoRunsSharingTheirBoundaryPoint)
{
    const QColor r(Qt::red), b(Qt::blue);
    // A point's colour belongs to the step that leaves it: steps 0-1 and 1-2 are red, 2-3 and 3-4
    // blue. The cut falls at point 2, which both runs hold so that no gap shows between them.
    const std::vector<TrackLine> tracks{{Uuid::random(), ActivityType::running, line(5), std::vector<QColor>{r, r, b, b, r}}};
    const auto lines = buildPolylines(tracks, coloring());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points.size(), 3u); // points 0 to 2
    EXPECT_EQ(lines[0].color, r);
    EXPECT_EQ(lines[1].points.size(), 3u); // points 2 to 4; the last point's red starts nothing
    EXPECT_EQ(lines[1].color, b);
    EXPECT_EQ(lines[0].points.back(), lines[1].points.front());
    for (const auto& l : lines) {
        EXPECT_EQ(l.activityId, tracks[0].activityId);
        EXPECT_FALSE(l.activityType);
    }
}

TEST(TrackPolylines, WholeTrackColourByTypeOrPalette)
{
    struct Case {
        const char* what;
        std::vector<TrackLine> tracks;
        std::vector<QColor> expected;
    };
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // In the last case two colours do not match three points, and a single point has no step to
    // colour. Both tracks fall back to a whole colour and, sharing a type, take palette 0 and 1.
    const std::vector<Case> cases{
        {"one track: its type", {{a, ActivityType::running, line(3), std::nullopt}}, {kRunning}},
        {"same type: palette 0 and 1",
         {{a, ActivityType::hiking, line(3), std::nullopt}, {b, ActivityType::hiking, line(3, 46), std::nullopt}},
         {kBlue, kRed}},
        {"different types: their colours",
         {{a, ActivityType::running, line(3), std::nullopt}, {b, ActivityType::hiking, line(3), std::nullopt}},
         {kRunning, kHiking}},
        {"an empty track neither draws nor counts for the shared type",
         {{a, ActivityType::running, {}, std::nullopt}, {b, ActivityType::hiking, line(3), std::nullopt}},
         {kHiking}},
        {"colours of another count, or a single one, are ignored",
         {{a, ActivityType::running, line(3), std::vector<QColor>{Qt::red, Qt::blue}},
          {c, ActivityType::running, line(1), std::vector<QColor>{Qt::red}}},
         {kBlue, kRed}},
    };
    for (const auto& cs : cases) {
        const auto lines = buildPolylines(cs.tracks, coloring());
        ASSERT_EQ(lines.size(), cs.expected.size()) << cs.what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].color, cs.expected[i]) << cs.what;
            // A line in one whole colour carries its activity type, while the runs coloured by
            // point leave it unset.
            EXPECT_TRUE(lines[i].activityType) << cs.what;
        }
    }
}

TEST(TrackPolylines, EachPartOfATrackIsALineOfItsOwn)
{
    // Eight points in three parts (0-2, 3-4, 5-7): the steps 2→3 and 4→5 are never drawn.
    const Uuid id = Uuid::random();
    // The closing list holds the index of the first point of each part after the first, which
    // starts at 0 without being listed.
    TrackLine whole{id, ActivityType::hiking, line(8), std::nullopt, {3, 5}};
    auto lines = buildPolylines(std::vector<TrackLine>{whole}, coloring());
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::size_t> counts{3, 2, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].points.size(), counts[i]);
        EXPECT_EQ(lines[i].color, kHiking);
        EXPECT_EQ(lines[i].activityId, id);
    }
    // Parts share no point, unlike colour runs; a shared one would draw the step between them.
    EXPECT_NE(lines[0].points.back(), lines[1].points.front());

    // Coloured by point, the runs stop at the step too.
    const QColor r(Qt::red), b(Qt::blue);
    TrackLine coloured = whole;
    // Blue begins at point 4, the last of the middle part, so it starts no step there. Step 3-4
    // keeps the red of point 3, and the only cuts are those between parts.
    coloured.segmentColors = std::vector<QColor>{r, r, r, r, b, b, b, b};
    lines = buildPolylines(std::vector<TrackLine>{coloured}, coloring());
    std::vector<std::size_t> sizes;
    for (const auto& l : lines)
        sizes.push_back(l.points.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 2, 3}));

    // A start at 0, a repeated one and one past the last point add no range. Of these only 3 cuts
    // the eight points, and both ends of a range are included.
    EXPECT_EQ(partRanges(8, std::vector<std::size_t>{0, 3, 3, 9}),
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {3, 7}}));
    EXPECT_TRUE(partRanges(0, {}).empty());
}
