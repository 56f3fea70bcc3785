// The figures of tracks whose true path and speed are known, recorded by a
// phone's receiver: a few metres of scatter that wanders (each axis a
// Gauss-Markov process, errors correlated over a minute or two), a little
// white noise, and after a loss of the sky a first fix far off that converges
// over several seconds. Measured against the truth, with a fixed seed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace Calc = corvel::ActivityStatsCalculator;

namespace phonenoise {

// A receiver's error, east and north, in metres.
class Receiver {
public:
    explicit Receiver(std::uint32_t seed)
        : rng_(seed)
    {
    }
    // Scatter `sigma` metres per axis, correlated over `tau` seconds, plus `white`.
    void sky(double sigma, double tau, double white)
    {
        sigma_ = sigma;
        tau_ = tau;
        white_ = white;
    }
    // The first fix after a loss of the sky, `metres` behind along the way
    // (north), converging onto the path over `seconds`.
    void regain(double metres, double seconds)
    {
        lag_ = metres;
        lagLeft_ = seconds;
        lagSeconds_ = seconds;
    }
    std::pair<double, double> next(double dt)
    {
        const double rho = std::exp(-dt / tau_);
        const double keep = std::sqrt(1 - rho * rho) * sigma_;
        wanderEast_ = rho * wanderEast_ + keep * gauss();
        wanderNorth_ = rho * wanderNorth_ + keep * gauss();
        // The receiver's own filter follows the wander over a few seconds.
        const double follow = 1 - std::exp(-dt / filterSeconds);
        east_ += follow * (wanderEast_ - east_);
        north_ += follow * (wanderNorth_ - north_);
        double lag = 0;
        if (lagLeft_ > 0) {
            lag = lag_ * lagLeft_ / lagSeconds_;
            lagLeft_ -= dt;
        }
        return {east_ + white_ * gauss(), north_ - lag + white_ * gauss()};
    }

private:
    // Box–Muller over the generator's own numbers, the same on every library.
    double gauss()
    {
        const double u1 = (static_cast<double>(rng_()) + 1) / 4294967297.0;
        const double u2 = static_cast<double>(rng_()) / 4294967296.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }
    std::mt19937 rng_;
    double sigma_ = 0, tau_ = 60, white_ = 0;
    static constexpr double filterSeconds = 5;
    double wanderEast_ = 0, wanderNorth_ = 0;
    double east_ = 0, north_ = 0;
    double lag_ = 0, lagLeft_ = 0, lagSeconds_ = 1;
};

// Open sky, a phone indoors or on a table, among tall buildings.
void openSky(Receiver& r) { r.sky(2, 60, 0.3); }
void indoors(Receiver& r) { r.sky(4, 120, 0.5); }
void amongBuildings(Receiver& r) { r.sky(3, 60, 0.5); }

// A recording at 1 s steps along a straight line north, from its legs: each
// a speed (m/s, 0 standing), a duration, the receiver's sky over it, and
// whether the receiver logs (no fix in a tunnel).
struct Leg {
    double speed;
    double seconds;
    void (*sky)(Receiver&);
    bool fixes = true;
};

struct Recording {
    Track track;
    double truth = 0;  // metres
    double top = 0;    // m/s
};

Recording record(const std::vector<Leg>& legs, std::uint32_t seed)
{
    Receiver receiver(seed);
    Recording out;
    double t = 0;
    double north = 0;
    bool lost = false;
    for (const Leg& leg : legs) {
        leg.sky(receiver);
        out.top = std::max(out.top, leg.speed);
        for (double s = 0; s < leg.seconds; s += 1) {
            t += 1;
            north += leg.speed;
            if (!leg.fixes) {
                lost = true;
                continue;
            }
            if (lost) {
                receiver.regain(150, 10);
                lost = false;
            }
            const auto [e, n] = receiver.next(1);
            TrackPoint p = pointAt(north + n, {}, t);
            p.longitude += metresToLatitude(e) / std::cos(baseLatitude * std::numbers::pi / 180);
            out.track.push_back(p);
        }
    }
    out.truth = north;
    return out;
}

} // namespace phonenoise

TEST(PhoneNoise, FiguresOfTracksWithAKnownTruth)
{
    using phonenoise::Leg;
    using phonenoise::Recording;
    struct Case {
        std::string name;
        std::vector<Leg> legs;
        ActivityType type;
    };
    const auto riding = [](double seconds) { return Leg{7, seconds, phonenoise::openSky}; };
    const auto standing = [](double seconds) { return Leg{0, seconds, phonenoise::indoors}; };
    const std::vector<Case> cases = {
        {"a steady ride", {riding(2990)}, ActivityType::cyclingRoad},
        {"a ride with a 10 min stop", {riding(1495), standing(600), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 30 min stop", {riding(1495), standing(1800), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 2 h café stop", {riding(1495), standing(7200), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride through a 90 s tunnel", {Leg{8, 600, phonenoise::openSky}, Leg{8, 90, phonenoise::openSky, false}, Leg{8, 600, phonenoise::openSky}},
         ActivityType::cyclingRoad},
        {"a run among tall buildings", {Leg{3.5, 1800, phonenoise::amongBuildings}}, ActivityType::running},
    };
    double steady = 0;
    for (const Case& c : cases) {
        const Recording r = phonenoise::record(c.legs, 11);
        const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, c.type});
        EXPECT_NEAR(s.distance, r.truth, 0.03 * r.truth) << c.name;
        EXPECT_NEAR(s.maxSpeed, r.top, 0.10 * r.top) << c.name;
        // The profile, the pages and the films measure the same ground.
        EXPECT_DOUBLE_EQ(TrackGeometry(r.track, {}).length(), s.distance) << c.name;
        if (c.legs.size() == 1 && c.legs[0].speed == 7)
            steady = s.distance;
        if (c.legs.size() == 3 && c.legs[1].speed == 0) {
            // The stop adds no ground: the same ride, its two halves joined.
            EXPECT_NEAR(s.distance, steady, 0.01 * steady) << c.name;
            EXPECT_NEAR(s.movingDuration, 2990, 0.03 * 2990) << c.name;
        }
    }
}

// Slow movement is ground, however slow beside the scatter: none of it is
// taken for a recorder standing still. (The scatter across the way still adds
// to a slow walk's steps: 5 % at 1.4 m/s, more when slower.)
TEST(PhoneNoise, AWalkAndASlowClimbKeepTheirGround)
{
    using phonenoise::Leg;
    for (const double speed : {1.4, 0.6, 0.4}) {
        const phonenoise::Recording r = phonenoise::record({Leg{speed, 1800, phonenoise::openSky}}, 13);
        const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::hiking});
        EXPECT_GE(s.distance, r.truth) << speed;
    }
}

TEST(PhoneNoise, APhoneStandingStillCoversNoGround)
{
    using phonenoise::Leg;
    using phonenoise::Recording;
    for (const double minutes : {10.0, 30.0, 120.0}) {
        const Recording r = phonenoise::record({Leg{0, minutes * 60, phonenoise::indoors}}, 5);
        const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::walking});
        EXPECT_LT(s.distance, 30) << minutes;
        EXPECT_LT(s.movingDuration, 60) << minutes;
        EXPECT_LT(s.maxSpeed, 0.5) << minutes;
        EXPECT_EQ(s.duration, minutes * 60 - 1) << minutes;
    }
}
