// What copies of a recording keep of the device's count: legs mirrored and
// cut with the points, the climb swapped by a reversal, and the halves of a
// split joined back into the very recording they were cut from, and only then.
#include <gtest/gtest.h>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TrackOperations.h"

using namespace corvel;
namespace copies = corvel::RecordingCopies;

namespace {

using Leg = DeviceTotals::Leg;

// Ten points 100 m apart going north, a second apart, the heart rate their index.
copies::Recording triathlon()
{
    copies::Recording r;
    for (int i = 0; i < 10; ++i) {
        TrackPoint p;
        p.latitude = 45 + i * 0.0009;
        p.longitude = 6;
        p.timestamp = dateFromSeconds(1.7e9 + i);
        p.heartRate = i;
        r.track.points.push_back(p);
    }
    r.track.partStarts = {3, 7};
    r.totals.elapsed = 9;
    r.totals.timer = 8;
    r.totals.distance = 900;
    r.totals.ascent = 12;
    r.totals.descent = 5;
    r.totals.maxSpeed = 100;
    r.totals.legs = {{0, ActivityType::swimming}, {3, ActivityType::cyclingRoad}, {7, ActivityType::running}};
    return r;
}

copies::Piece piece(const copies::Recording& r, bool reversed = false, ActivityType type = ActivityType::other)
{
    return {&r.track.points, &r.track.partStarts, reversed, &r.totals, type};
}

} // namespace

TEST(RecordingCopies, AReversalSwapsTheClimbAndMirrorsTheLegs)
{
    const copies::Recording source = triathlon();
    const copies::Recording back = copies::reversed(source);
    const TrackPointCodec::PartedTrack expected = TrackOperations::reverseParts(source.track);
    EXPECT_EQ(back.track.points, expected.points);
    EXPECT_EQ(back.track.partStarts, expected.partStarts);
    EXPECT_EQ(back.totals.ascent, 5);
    EXPECT_EQ(back.totals.descent, 12);
    EXPECT_EQ(back.totals.elapsed, 9);
    EXPECT_EQ(back.totals.distance, 900);
    EXPECT_EQ(back.totals.maxSpeed, 100);
    // Points 7–9 ran first backwards: 0–2, then 3–6 ridden, then 7–9 swum.
    EXPECT_EQ(back.totals.legs, (std::vector<Leg>{{0, ActivityType::running}, {3, ActivityType::cyclingRoad},
                                                  {7, ActivityType::swimming}}));
    EXPECT_EQ(copies::reversed(back).totals, source.totals);
}

TEST(RecordingCopies, HalvesKeepTheirLegsAndJoinBackIntoTheWhole)
{
    const copies::Recording source = triathlon();
    for (const std::int64_t cut : {1, 3, 5, 7, 8}) {
        SCOPED_TRACE(cut);
        const auto [first, second] = copies::split(source, cut);
        for (const copies::Recording* half : {&first, &second}) {
            // No device total describes a half.
            EXPECT_FALSE(half->totals.elapsed || half->totals.timer || half->totals.distance || half->totals.ascent
                         || half->totals.maxSpeed);
            ASSERT_TRUE(half->totals.pieceOf);
            EXPECT_EQ(half->totals.pieceOf->pointCount, 10u);
        }
        // The leg of each point is the one it had in the whole.
        const auto legOf = [](const std::vector<Leg>& legs, std::size_t i) {
            ActivityType type = ActivityType::other;
            for (const Leg& leg : legs)
                if (leg.firstPoint <= i)
                    type = leg.type;
            return type;
        };
        const auto k = static_cast<std::size_t>(cut);
        for (std::size_t i = 0; i < 10; ++i) {
            const ActivityType whole = legOf(source.totals.legs, i);
            if (i <= k)
                EXPECT_EQ(legOf(first.totals.legs, i), whole) << i;
            if (i >= k)
                EXPECT_EQ(legOf(second.totals.legs, i - k), whole) << i;
        }
        const copies::Recording joined = copies::joined(std::vector{piece(first), piece(second)});
        EXPECT_EQ(joined.track.points, source.track.points);
        EXPECT_EQ(joined.track.partStarts, source.track.partStarts);
        EXPECT_EQ(joined.totals, source.totals);
    }
    // A half split again, and its quarters joined back: the half, then the whole.
    const auto [first, second] = copies::split(source, 6);
    const auto [a, b] = copies::split(first, 2);
    const copies::Recording half = copies::joined(std::vector{piece(a), piece(b)});
    EXPECT_EQ(half.totals, first.totals);
    EXPECT_EQ(copies::joined(std::vector{piece(half), piece(second)}).totals, source.totals);
}

TEST(RecordingCopies, PiecesThatAreNotTheWholeInOrderJoinAsPiecesWithTheirLegsOnly)
{
    const copies::Recording source = triathlon();
    const auto [first, second] = copies::split(source, 4);
    copies::Recording other = triathlon();
    other.totals.distance = 901; // another recording of the same points
    const auto [otherFirst, otherSecond] = copies::split(other, 4);
    copies::Recording moved = second;
    moved.track.points.front().heartRate = 42; // not the cut point any more
    copies::Recording plain{triathlon().track, {}};

    struct Case {
        const char* what;
        std::vector<copies::Piece> pieces;
    };
    const std::vector<Case> cases{
        {"in the other order", {piece(second), piece(first)}},
        {"one reversed", {piece(first), piece(second, true)}},
        {"halves of two recordings", {piece(first), piece(otherSecond)}},
        {"a moved cut point", {piece(first), piece(moved)}},
        {"one half only", {piece(first)}},
        {"the first half twice", {piece(first), piece(first)}},
        {"a recording with no legs", {piece(first), piece(plain, false, ActivityType::hiking)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const copies::Recording joined = copies::joined(c.pieces);
        EXPECT_FALSE(joined.totals.elapsed || joined.totals.distance || joined.totals.ascent || joined.totals.pieceOf);
        std::size_t count = 0;
        for (const copies::Piece& p : c.pieces)
            count += p.points->size();
        EXPECT_EQ(joined.track.points.size(), count);
        ASSERT_FALSE(joined.totals.legs.empty());
        EXPECT_EQ(joined.totals.legs.front().firstPoint, 0u);
    }
    // Legs follow their points, a piece without any is one of its own type.
    const copies::Recording mixed = copies::joined(std::vector{piece(first), piece(plain, false, ActivityType::hiking)});
    EXPECT_EQ(mixed.totals.legs, (std::vector<Leg>{{0, ActivityType::swimming},
                                                   {3, ActivityType::cyclingRoad},
                                                   {5, ActivityType::hiking}}));
    // Recordings without legs join without any.
    EXPECT_TRUE(copies::joined(std::vector{piece(plain), piece(plain)}).totals.empty());
}

TEST(RecordingCopies, AnEditOfThePointsKeepsTheLegsAndWhatTheRemovedPointsCouldNotChange)
{
    // Ten points a second apart: the span kept keeps the device's times, an
    // end taken off takes its seconds off them.
    const copies::Recording source = triathlon();
    struct Case {
        std::vector<std::size_t> kept;
        std::vector<Leg> legs;
        double elapsed;
        double timer;
    };
    const std::vector<Case> cases{
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, source.totals.legs, 9, 8},
        {{0, 2, 4, 6, 8}, {{0, ActivityType::swimming}, {2, ActivityType::cyclingRoad}, {4, ActivityType::running}},
         8, 8},
        {{0, 1, 7, 9}, {{0, ActivityType::swimming}, {2, ActivityType::running}}, 9, 8},
        {{4, 5}, {{0, ActivityType::cyclingRoad}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept.size());
        TrackPointCodec::PartedTrack edited;
        for (const std::size_t i : c.kept)
            edited.points.push_back(source.track.points[i]);
        const DeviceTotals kept = copies::keptByEdit(source, edited);
        EXPECT_EQ(kept.legs, c.legs);
        EXPECT_EQ(kept.elapsed, c.elapsed);
        EXPECT_EQ(kept.timer, c.timer);
        ASSERT_TRUE(kept.distance);
        EXPECT_LE(*kept.distance, 900);
        // No altitudes: none of the climb was on the points, all of it stays.
        EXPECT_EQ(kept.ascent, 12);
        EXPECT_EQ(kept.descent, 5);
        EXPECT_EQ(kept.maxSpeed, 100);
        EXPECT_FALSE(kept.pieceOf);
    }
}

TEST(RecordingCopies, CleaningOffNoiseTheDeviceNeverCountedKeepsItsDistanceAndClimb)
{
    // A walk north, a point every 10 s and 10 m, its altitude a steady rise
    // of 1 m a point but for a spike of noise 300 m east and 80 m up.
    copies::Recording walk;
    for (int i = 0; i < 61; ++i) {
        TrackPoint p;
        p.latitude = 45 + i * 0.00009;
        p.longitude = i == 30 ? 6.004 : 6.0;
        p.altitude = 500.0 + i + (i == 30 ? 80 : 0);
        p.timestamp = dateFromSeconds(1.7e9 + 10.0 * i);
        walk.track.points.push_back(p);
    }
    walk.totals.elapsed = 600;
    walk.totals.timer = 590;
    walk.totals.distance = 598;
    walk.totals.ascent = 55; // a barometer's, below what the points' altitudes climb
    walk.totals.descent = 0;
    TrackPointCodec::PartedTrack cleaned = walk.track;
    cleaned.points.erase(cleaned.points.begin() + 30);
    const DeviceTotals kept = copies::keptByEdit(walk, cleaned);
    EXPECT_EQ(kept.elapsed, 600);
    EXPECT_EQ(kept.timer, 590);
    EXPECT_EQ(kept.distance, 598);
    EXPECT_EQ(kept.ascent, 55);
    EXPECT_EQ(kept.descent, 0);
    // A device's climb above the kept points' goes down toward theirs only
    // by what the spike carried: between the two.
    copies::Recording higher = walk;
    higher.totals.ascent = 70;
    const double pointsClimb = ActivityStatsCalculator::elevationGainLoss(cleaned.points).first;
    const double spikeClimb = ActivityStatsCalculator::elevationGainLoss(walk.track.points).first - pointsClimb;
    ASSERT_GT(spikeClimb, 0);
    EXPECT_DOUBLE_EQ(*copies::keptByEdit(higher, cleaned).ascent, std::max(pointsClimb, 70 - spikeClimb));
    // A simplification keeps the ground: the device's climb whole.
    EXPECT_EQ(copies::keptByEdit(higher, cleaned, true).ascent, 70);

    // The second half cut off: its ground, its climb and its time go with it.
    TrackPointCodec::PartedTrack half{{walk.track.points.begin(), walk.track.points.begin() + 21}, {}};
    const DeviceTotals halfKept = copies::keptByEdit(walk, half);
    EXPECT_EQ(halfKept.elapsed, 200);
    EXPECT_EQ(halfKept.timer, 200);
    ASSERT_TRUE(halfKept.distance && halfKept.ascent);
    EXPECT_NEAR(*halfKept.distance, 200, 3);
    EXPECT_LT(*halfKept.ascent, 30);
}
