#include <gtest/gtest.h>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;

namespace {

using LineRanges = std::vector<TrackGeometry::Range>;

/// `count` points 10 m apart at 5 m/s, from `north` metres at `time` seconds.
void ride(Track& track, double north, double time, int count, bool timed = true)
{
    for (int k = 0; k < count; ++k)
        track.push_back(pointAt(north + 10.0 * k, {}, timed ? std::optional<double>(time + 2.0 * k) : std::nullopt));
}

} // namespace

TEST(TrackGeometry, LinesFollowTheBreaksAndTheDistancesTheFigures)
{
    // Two walks 8 km apart an hour between them, a third part opened at the
    // track's own pace (ground covered), and one point 5 km off for 1 s.
    Track track;
    ride(track, 0, 0, 100);
    const std::size_t secondPart = track.size();
    ride(track, 8000, 3600 + 200, 100);
    const std::size_t pacedPart = track.size();
    ride(track, 9000, 3600 + 400, 100);
    const std::size_t spike = 250;
    track[spike].latitude += metresToLatitude(5000);
    const std::vector<std::size_t> parts{secondPart, pacedPart};
    const TrackGeometry g(track, parts);

    EXPECT_EQ(std::vector<std::size_t>(g.breaks().begin(), g.breaks().end()),
              (std::vector<std::size_t>{secondPart, spike, spike + 1}));
    EXPECT_NEAR(g.length(), ActivityStatsCalculator::compute(track, parts, {}).distance, 1e-6);
    // The stray point is on no line; the paced part start joins its neighbours.
    EXPECT_EQ(g.lines(), (LineRanges{{0, 99}, {100, spike - 1}, {spike + 1, 299}}));
    EXPECT_FALSE(g.drawn(spike));
    EXPECT_TRUE(g.drawn(spike + 1));
    EXPECT_EQ(g.lineOf(150), 1U);
    EXPECT_EQ(g.lineOf(spike), g.lines().size());
    EXPECT_EQ(g.drawnLineStarts(), (std::vector<std::size_t>{100, 100 + spike - 100}));
    EXPECT_EQ(g.drawnPoints().size(), track.size() - 1);
    EXPECT_EQ(g.linesWithin(50, 160), (LineRanges{{50, 99}, {100, 160}}));
}

TEST(TrackGeometry, StraysAreFewPointsBetweenJumpsOnly)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> offPoints; ///< moved 6 km east, over 1 s each
        LineRanges lines;
    };
    const std::vector<Case> cases{
        {"a first fix far away", {0}, {{1, 99}}},
        {"a last fix far away", {99}, {{0, 98}}},
        {"three points away", {40, 41, 42}, {{0, 39}, {43, 99}}},
        // Half the track on either side of one jump: neither side is known wrong.
        {"half the track", {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
                            73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
                            96, 97, 98, 99},
         {{0, 49}, {50, 99}}},
    };
    for (const Case& c : cases) {
        Track track;
        ride(track, 0, 0, 100);
        for (const std::size_t i : c.offPoints)
            track[i].longitude += 6000 / 78'846.0;
        const TrackGeometry g(track, {});
        EXPECT_EQ(g.lines(), c.lines) << c.name;
    }
}

TEST(TrackGeometry, AOnePointPartIsALineAndAnUntimedTrackKeepsItsSteps)
{
    Track track;
    ride(track, 0, 0, 50);
    track.push_back(pointAt(5000, {}, 3600));
    ride(track, 9000, 7200, 50);
    const TrackGeometry parted(track, {50, 51});
    EXPECT_EQ(parted.lines(), (LineRanges{{0, 49}, {50, 50}, {51, 100}}));

    Track untimed;
    ride(untimed, 0, 0, 30, false);
    const TrackGeometry plain(untimed, {});
    EXPECT_TRUE(plain.breaks().empty());
    EXPECT_NEAR(plain.length(), 290, 1e-6);
    EXPECT_EQ(plain.lines(), (LineRanges{{0, 29}}));
    EXPECT_TRUE(TrackGeometry().lines().empty());
}
