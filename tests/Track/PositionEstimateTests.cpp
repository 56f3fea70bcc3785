// The position estimate (PositionEstimate::ground) on tracks of a known
// truth: a ride a second apart whose error wanders slowly over a small
// white scatter (where a position and its error seen only together once
// ran away), a broken start thousands of kilometres off, and outings read
// both ways, and phones at rest among bursts of reflected fixes. (How far a
// phone at rest goes is measured over many more seeds by
// bench/OutingsBench.cpp.)

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "CorvelCore/Track/PositionEstimate.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/support/Outings.h"

using namespace corvel;

namespace {

// A straight ride at `speed` m/s north, a fix a second, the receiver's error
// wandering `sigma` metres over `tau` seconds beside a white `white`.
Track ride(double speed, int seconds, double sigma, double tau, double white, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    outings::Receiver receiver(rng, sigma, tau, white, 0, 0);
    Track t;
    for (int s = 0; s <= seconds; ++s) {
        const auto [e, n] = receiver.next(1);
        t.push_back(outings::detail::at(e, speed * s + n, s));
    }
    return t;
}

int stillSteps(const PositionEstimate::Ground& g)
{
    int count = 0;
    for (const std::uint8_t s : g.still)
        count += s != 0;
    return count;
}

} // namespace

TEST(PositionEstimate, ARideWhoseErrorWandersOverLittleScatterKeepsItsWay)
{
    struct Case {
        double speed, sigma, tau, white;
    };
    for (const Case c : {Case{10, 2.5, 120, 0.25}, Case{5, 4, 60, 0.3}, Case{25, 2, 120, 0.1}}) {
        const Track t = ride(c.speed, 1800, c.sigma, c.tau, c.white, 7);
        const double truth = c.speed * 1800;
        const PositionEstimate::Ground g = PositionEstimate::ground(t, {});
        EXPECT_NEAR(g.along.back(), truth, 0.01 * truth) << c.speed << " m/s";
        EXPECT_EQ(stillSteps(g), 0) << c.speed << " m/s";
    }
}

TEST(PositionEstimate, ABrokenStartFarOffIsNoWay)
{
    Track t = ride(6, 1200, 3, 60, 0.5, 11);
    const double truth = 6.0 * 1200;
    // The first fixes at the origin of the coordinates, as a broken receiver gives them.
    for (std::size_t i = 0; i < 5; ++i) {
        t[i].latitude = 0;
        t[i].longitude = 0;
    }
    const PositionEstimate::Ground g = PositionEstimate::ground(t, {});
    EXPECT_NEAR(g.along.back(), truth, 0.02 * truth);
}

// Within a thousandth: what the figures read of it.
TEST(PositionEstimate, ATrackReadsAlmostTheSameBothWays)
{
    for (const outings::Kind kind : {outings::Kind::walk, outings::Kind::bus}) {
        const outings::Outing o = outings::draw(kind, 3);
        const PositionEstimate::Ground g = PositionEstimate::ground(o.track, {});
        const PositionEstimate::Ground r = PositionEstimate::ground(TrackOperations::reverse(o.track), {});
        EXPECT_NEAR(r.along.back(), g.along.back(), 1e-3 * g.along.back()) << outings::nameOf(kind);
        EXPECT_NEAR(stillSteps(r), stillSteps(g), 0.01 * static_cast<double>(g.still.size())) << outings::nameOf(kind);
    }
}

// Exactly: one plane and one time origin, the stretch's middle, for both
// ways, so no gate's or mode's verdict turns on a way's rounding.
TEST(PositionEstimate, ATrackAndItsReversalAreEstimatedAlike)
{
    for (const outings::Kind kind : {outings::Kind::walk, outings::Kind::bus, outings::Kind::shopping}) {
        for (const std::uint64_t seed : {3u, 17u}) {
            const outings::Outing o = outings::draw(kind, seed);
            const PositionEstimate::Ground g = PositionEstimate::ground(o.track, {});
            const PositionEstimate::Ground r = PositionEstimate::ground(TrackOperations::reverse(o.track), {});
            const std::size_t n = g.still.size();
            ASSERT_EQ(r.still.size(), n);
            int differing = 0;
            for (std::size_t i = 1; i < n; ++i)
                differing += g.still[i] != r.still[n - i] || g.moved[i] != r.moved[n - i];
            for (std::size_t i = 0; i < n; ++i)
                differing += g.displaced[i] != r.displaced[n - 1 - i];
            EXPECT_EQ(differing, 0) << outings::nameOf(kind) << " " << seed;
            // The steps are the same; only their sum's order differs.
            EXPECT_NEAR(r.along.back(), g.along.back(), 1e-9 * g.along.back()) << outings::nameOf(kind) << " " << seed;
            EXPECT_EQ(r.heldMetres, g.heldMetres) << outings::nameOf(kind) << " " << seed;
        }
    }
}

// Bursts of reflections (one to three fixes 20–85 m off, now and then a fix
// back and a second burst) at a phone at rest, fixes 1–20 s apart: the
// filters may take a burst for a motion, never as ground. At most one in
// twenty beyond 30 m, as a 95th percentile under 30 m would have it.
TEST(PositionEstimate, APhoneAtRestAmongBurstsCoversNoGround)
{
    int beyond = 0;
    constexpr int seeds = 40;
    for (int seed = 0; seed < seeds; ++seed) {
        const outings::Outing o = outings::atRest(static_cast<std::uint64_t>(seed));
        const PositionEstimate::Ground g = PositionEstimate::ground(o.track, {});
        beyond += g.along.back() > 30;
    }
    EXPECT_LE(beyond, seeds / 20);
}
