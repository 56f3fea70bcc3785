/*
 * Checks that what the operation previews show agrees with what the track operations then do. The
 * tests build small tracks by hand, or long seeded ones, run the same input through the preview
 * and through the operation, and compare the points that remain. Heart rate often serves as a tag
 * on a point, so a point can be recognised after others have been dropped or the order has been
 * reversed. The remaining tests pin down split positions, displayed texts, merge order and joining
 * with literal expected values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/support/RollingRide.h"

using namespace corvel;
namespace preview = corvel::TrackOperationPreview;

namespace {

// Divides metres into degrees of latitude. Longitude stays fixed in the points built with it, so
// the distance between two of them is close to the difference of their metres.
constexpr double kPreviewMetresPerDegree = 111194.93; // haversine, along a meridian

// Time is an offset in seconds from a fixed base, and leaving it out gives a point with no
// timestamp at all, which is not the same as a point at second 0.
TrackPoint north(double metres, std::optional<double> t = std::nullopt, double hr = 0)
{
    TrackPoint p;
    p.latitude = 45 + metres / kPreviewMetresPerDegree;
    p.longitude = 6;
    if (t)
        p.timestamp = dateFromSeconds(1.7e9 + *t);
    p.heartRate = hr;
    return p;
}

// A wandering walk with noise at every scale, so that every tolerance keeps a different set.
// With `altitudes`, a wandering altitude, none at every seventh point.
Track randomWalk(std::size_t n, unsigned seed, bool altitudes = false)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> step(0, 1);
    Track t(n);
    double lat = 45.2, lon = 6.1, heading = 0, altitude = 800;
    for (std::size_t i = 0; i < n; ++i) {
        heading += 0.3 * step(rng);
        lat += 0.00008 * std::cos(heading) + 0.000005 * step(rng);
        lon += 0.00011 * std::sin(heading) + 0.000005 * step(rng);
        t[i].latitude = lat;
        t[i].longitude = lon;
        // The index doubles as a unique tag: a simplified track can be matched to the original
        // point by point through it.
        t[i].heartRate = static_cast<double>(i);
        // Drawn even when altitudes are not asked for, so a given seed yields the same positions
        // either way.
        altitude += 0.8 * step(rng);
        if (altitudes && i % 7 != 3)
            t[i].altitude = altitude;
    }
    return t;
}

} // namespace

// Expected values count from 0, so index 1 is the "point 2" of the messages. With four points over
// 300 m, fraction 0 aims at 0 m and is held up to index 1, fraction 1 aims at 300 m and is held
// down to index 2, so both halves keep points. In the five-point case 0.26 aims at 104 m, just
// past index 1, and gives index 2.
TEST(TrackOperationPreview, SplitIndexStaysOffBothEndsAndTakesThePointAtOrBeyondTheTarget)
{
    // Four points 100 m apart: 0, 100, 200, 300 m.
    const std::vector<double> four{0, 100, 200, 300};
    struct Case {
        std::vector<double> cumulative;
        std::size_t count;
        double fraction;
        std::size_t expected;
        const char* why;
    };
    const std::vector<Case> cases{
        {four, 4, 0.0, 1, "the slider at 0 cuts at point 2 of 4"},
        {four, 4, 1.0, 2, "the slider at 1 cuts at point 3 of 4"},
        {four, 4, 0.5, 2, "150 m lies between points 2 and 3: the next one"},
        {{0, 100, 200, 300, 400}, 5, 0.5, 2, "exactly at a point's distance: that point"},
        {{0, 100, 200, 300, 400}, 5, 0.26, 2, "just beyond a point: the next one"},
        {{0, 0, 0, 0, 0, 0}, 6, 0.9, 3, "no distance: the middle, whatever the slider"},
        {{0, 10}, 2, 0.5, 1, "two points: n / 2"},
        {{0}, 1, 0.5, 1, "one point: 1"},
        {{}, 0, 0.5, 1, "no point: 1"},
        {{}, 8, 0.5, 4, "no distances computed: n / 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preview::splitIndex(c.cumulative, c.count, c.fraction), c.expected) << c.why;
}

// The index counts from 0 and the text from 1: index 449 reads as point 450. Distances are in
// metres and shown in kilometres, so 12345.6 becomes 12.35.
TEST(TrackOperationPreview, PositionTextUsesThePointAndTwoDecimals)
{
    std::vector<double> c(1200, 0);
    c[449] = 12345.6;
    EXPECT_EQ(preview::splitPositionText(c, 449, 1200), "À 12.35 km — point 450 sur 1200");
    EXPECT_EQ(preview::splitPositionText(std::vector<double>(6, 0), 3, 6), "À 0.00 km — point 4 sur 6");
}

// From 1200 to 341 points removes 859, or 71.58 %, which shows as 71 where rounding would give 72.
// An empty track gives 0 although there is nothing to divide by.
TEST(TrackOperationPreview, ReductionIsTruncatedTowardZero)
{
    EXPECT_EQ(preview::reductionPercent(1200, 341), 71);
    EXPECT_EQ(preview::reductionPercent(0, 0), 0);
    EXPECT_EQ(preview::reductionPercent(10, 10), 0);
    EXPECT_EQ(preview::reductionPercent(3, 2), 33);
    EXPECT_EQ(preview::simplifyCountsText(1200, 341), "Points : 1200 → 341 (réduction 71 %)");
}

TEST(TrackOperationPreview, TheLadderKeepsExactlyWhatSimplifyKeepsAtEveryTolerance)
{
    // Tracks without altitudes, whose simplification is their shape's, and
    // one whose profile splits ranges too and whose climb adds points to it.
    for (unsigned seed : {1u, 7u, 3u}) {
        const Track track = randomWalk(6000, seed, seed == 3u);
        const preview::SimplificationLadder ladder(track);
        for (double tolerance : {-1.0, 0.0, 0.3, 1.0, 2.5, 4.0, 7.5, 10.0, 13.7, 25.0, 50.0, 5000.0}) {
            const Track expected = TrackOperations::simplify(track, tolerance);
            const Track shape = TrackOperations::simplifyShape(track, tolerance).points;
            const auto kept = ladder.keptIndices(tolerance);
            // Stops the test here on a mismatch, since the loop below indexes both lists with the
            // same counter.
            ASSERT_EQ(kept.size(), expected.size()) << "seed " << seed << ", tolerance " << tolerance;
            for (std::size_t i = 0; i < kept.size(); ++i)
                ASSERT_EQ(track[kept[i]].heartRate, expected[i].heartRate) << tolerance << " at " << i;
            // Without altitudes the full simplification must equal the shape's; seed 3 is left out
            // because its altitudes can add points.
            if (seed != 3u)
                ASSERT_EQ(expected, shape) << "seed " << seed << ", tolerance " << tolerance;
            // Points are only ever added to the shape's.
            std::size_t k = 0;
            // Walks both lists once: k only moves forward, so the shape's points must appear among
            // the kept ones in the same order, not merely be present.
            for (const TrackPoint& p : shape) {
                while (k < kept.size() && track[kept[k]].heartRate != p.heartRate)
                    ++k;
                ASSERT_LT(k, kept.size()) << "seed " << seed << ", tolerance " << tolerance;
            }
        }
    }
    // A straight line at 50 m keeps its two ends; short tracks keep everything.
    const Track straight{north(0), north(10), north(20), north(30), north(40)};
    EXPECT_EQ(preview::SimplificationLadder(straight).keptIndices(50), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(preview::SimplificationLadder(Track{north(0), north(5)}).keptIndices(10).size(), 2u);
    EXPECT_TRUE(preview::SimplificationLadder(Track{}).keptIndices(10).empty());
}

// The sheet's preview of a track in parts is what the edit stores: the same
// points (so the same counts under the slider) and both parts.
TEST(TrackOperationPreview, TheLadderOfATrackInPartsIsTheAppliedSimplification)
{
    const TrackPointCodec::PartedTrack ride = test::rollingRide();
    const preview::SimplificationLadder ladder(ride.points, ride.partStarts);
    EXPECT_EQ(ladder.pointCount(), ride.points.size());
    for (double tolerance : {0.0, 1.0, 2.0, 3.7, 5.0, 10.0, 20.0, 50.0}) {
        const TrackPointCodec::PartedTrack applied = TrackOperations::simplifyParts(ride.points, tolerance, ride.partStarts);
        const TrackPointCodec::PartedTrack shown = ladder.kept(tolerance);
        const std::vector<std::size_t> kept = ladder.keptIndices(tolerance);
        ASSERT_EQ(kept.size(), applied.points.size()) << tolerance;
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(ride.points[kept[i]], applied.points[i]) << tolerance << " at " << i;
        EXPECT_EQ(shown.points, applied.points) << tolerance;
        EXPECT_EQ(shown.partStarts, applied.partStarts) << tolerance;
        ASSERT_EQ(applied.partStarts.size(), 1u) << tolerance;
        // A part start is an index into the simplified points; going through the kept indices
        // turns it back into an index of the original ride, where the second part must still open
        // at point 2000.
        EXPECT_EQ(kept[applied.partStarts[0]], 2000u) << tolerance;
    }
    // Its line, without altitudes or times, keeps the ends of each part; given
    // no parts, only the track's (its times would keep the ends of the pause too).
    Track line = ride.points;
    for (TrackPoint& p : line) {
        p.altitude.reset();
        p.timestamp.reset();
    }
    // With the part start given, the last point of the first part (1999) and the first of the
    // second (2000) are held as ends, just like 0 and 3999.
    EXPECT_EQ(preview::SimplificationLadder(line, ride.partStarts).keptIndices(50),
              (std::vector<std::size_t>{0, 1999, 2000, 3999}));
    EXPECT_EQ(preview::SimplificationLadder(line).keptIndices(50), (std::vector<std::size_t>{0, 3999}));
}

// Index 2 lies 2000 m from index 1 after 1 s and goes. Index 3 is then measured from index 1, 50 m
// in 10 s, and stays; measured from the spike it would be 1950 m in 9 s. Index 5 is 550 m from
// index 4 with no time between them, and goes too.
TEST(TrackOperationPreview, CleanRemovedIndicesAreThoseOfClean)
{
    // A spike 2 km away for one second, then points 50 m apart every 10 s.
    const Track track{north(0, 0), north(50, 10), north(2050, 11), north(100, 20), north(150, 30), north(700, 30)};
    for (double speed : {1.0, 5.0, 55.5, 1000.0}) {
        const auto result = TrackOperations::clean(track, speed);
        EXPECT_EQ(TrackOperations::cleanRemovedIndices(track, speed), result.removedIndices) << speed;
        // Each point is either kept or listed as removed, so the two counts add up to the track.
        EXPECT_EQ(result.cleaned.size() + result.removedIndices.size(), track.size());
    }
    EXPECT_EQ(TrackOperations::cleanRemovedIndices(track, 1000), (std::vector<std::size_t>{2, 5}))
        << "the jump rule whatever the speed, and the next point measured from the last kept one";
}

TEST(TrackOperationPreview, MergeOrderIsChronologicalAndStable)
{
    auto summary = [](const char* title, double start) {
        ActivitySummary s;
        s.title = title;
        s.startDate = dateFromSeconds(start);
        return s;
    };
    const std::vector<ActivitySummary> given{summary("C", 300), summary("A", 100), summary("B1", 200),
                                             summary("B2", 200)};
    // The result holds indices into the given list: A, B1, B2, C. B1 and B2 start at the same time
    // and keep the order they were given in.
    EXPECT_EQ(preview::chronologicalOrder(given), (std::vector<std::size_t>{1, 2, 3, 0}));
    EXPECT_TRUE(preview::chronologicalOrder({}).empty());
}

// Parts are joined in the order given, not by time: b comes first though it starts later than a.
// Each part points at its track, so the tracks must outlive the list.
TEST(TrackOperationPreview, JoinAppendsThePartsAndLaysOutAReversedPartsTimesAgain)
{
    const Track a{north(0, 0, 1), north(10, 10, 2), north(20, 30, 3)};
    const Track b{north(100, 100, 4), north(110, 110, 5)};
    const Track empty;
    const std::vector<preview::JoinPart> parts{{&b, false, nullptr}, {&empty, false, nullptr}, {&a, true, nullptr}};
    const Track joined = preview::join(parts);
    ASSERT_EQ(joined.size(), 5u);
    EXPECT_EQ(joined[0].heartRate, 4);
    EXPECT_EQ(joined[1].heartRate, 5);
    EXPECT_EQ(joined[2].heartRate, 3) << "the reversed part from its end";
    EXPECT_EQ(joined[4].heartRate, 1);
    // Its times keep its start and end and run forward: 0, 20, 30.
    EXPECT_DOUBLE_EQ(secondsSince1970(*joined[2].timestamp), 1.7e9);
    // Reversing the times 0, 10, 30 swaps the gaps: the 20 s step now comes first, then the 10 s
    // one.
    EXPECT_DOUBLE_EQ(secondsSince1970(*joined[3].timestamp), 1.7e9 + 20);
    EXPECT_DOUBLE_EQ(secondsSince1970(*joined[4].timestamp), 1.7e9 + 30);

    // Each piece after the first opens a part; a reversed piece's own parts are taken backwards.
    const std::vector<std::size_t> aParts{1};
    const std::vector<preview::JoinPart> inParts{{&b, false, nullptr}, {&empty, false, nullptr}, {&a, true, &aParts}};
    // Piece b has two points, so a opens at 2, and the empty piece adds no start. Within a, the
    // part start 1 separates one point from two; taken backwards the two come first, so the inner
    // start becomes 3 - 1 = 2, or 4 in the joined track.
    EXPECT_EQ(preview::joinedPartStarts(inParts), (std::vector<std::size_t>{2, 4}));
    // The start of the first piece is not listed, so a single piece without parts of its own gives
    // none.
    EXPECT_TRUE(preview::joinedPartStarts(std::vector<preview::JoinPart>{{&a, false, nullptr}}).empty());
}
