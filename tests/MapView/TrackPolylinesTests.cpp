#include <gtest/gtest.h>

#include "CorvelMapKit/View/TrackPolylines.h"

using namespace corvel;

namespace {

const QColor kRunning(239, 108, 0), kHiking(109, 76, 65), kBlue(30, 136, 229), kRed(229, 57, 53);

TrackColoring coloring()
{
    return {[](ActivityType t) { return t == ActivityType::running ? kRunning : kHiking; },
            [](int i) { return i == 0 ? kBlue : kRed; }};
}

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
            EXPECT_TRUE(lines[i].activityType) << cs.what;
        }
    }
}
