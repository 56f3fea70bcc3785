// The figures of tracks whose true path and speed are known, recorded by a
// phone's receiver: a few metres of scatter that wanders (each axis a
// Gauss-Markov process, errors correlated over a minute or two), a little
// white noise, after a loss of the sky a first fix far off that converges
// over several seconds, and where the sky is worst excursions: an offset
// that appears from one fix to the next, holds a few seconds and goes (a
// phone indoors jumping 20–45 m every minute or two, a reflected signal among
// tall buildings 10–30 m off for 3–8 s). Measured against the truth, with a
// fixed seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/TrackOperations.h"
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
    // Scatter `sigma` metres per axis, correlated over `tau` seconds, plus `white`; no excursions.
    void sky(double sigma, double tau, double white)
    {
        sigma_ = sigma;
        tau_ = tau;
        white_ = white;
        every_ = {0, 0};
    }
    // An offset of `metres` (drawn between the two) in any direction, held for
    // `hold` seconds, appearing every `every` seconds.
    void excursions(std::pair<double, double> every, std::pair<double, double> metres, std::pair<double, double> hold)
    {
        every_ = every;
        metres_ = metres;
        hold_ = hold;
        untilNext_ = draw(every_);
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
        double offEast = 0, offNorth = 0;
        if (every_.second > 0) {
            if (holdLeft_ > 0) {
                holdLeft_ -= dt;
                offEast = offEast_;
                offNorth = offNorth_;
            } else if ((untilNext_ -= dt) <= 0) {
                const double angle = 2 * std::numbers::pi * unit();
                const double metres = draw(metres_);
                offEast_ = metres * std::cos(angle);
                offNorth_ = metres * std::sin(angle);
                holdLeft_ = std::round(draw(hold_)) - dt;
                untilNext_ = draw(every_);
                offEast = offEast_;
                offNorth = offNorth_;
            }
        }
        return {east_ + offEast + white_ * gauss(), north_ - lag + offNorth + white_ * gauss()};
    }

private:
    double unit() { return static_cast<double>(rng_()) / 4294967296.0; }
    double draw(std::pair<double, double> range) { return range.first + (range.second - range.first) * unit(); }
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
    std::pair<double, double> every_{0, 0}, metres_{0, 0}, hold_{0, 0};
    double untilNext_ = 0, holdLeft_ = 0, offEast_ = 0, offNorth_ = 0;
};

// Open sky; a phone indoors or on a table; the same jumping now and then; a
// café's wider drift within about 30 m, jumping too; a table by a window,
// scattering 1–3 m; among tall buildings, with reflected signals.
void openSky(Receiver& r) { r.sky(2, 60, 0.3); }
void indoors(Receiver& r) { r.sky(4, 120, 0.5); }
void indoorsJumping(Receiver& r)
{
    r.sky(4, 120, 0.5);
    r.excursions({60, 120}, {20, 45}, {1, 5});
}
void cafeJumping(Receiver& r)
{
    r.sky(7, 300, 0.5);
    r.excursions({60, 120}, {20, 45}, {1, 5});
}
void byAWindow(Receiver& r) { r.sky(1.5, 30, 0.5); }
void amongBuildings(Receiver& r)
{
    r.sky(3, 60, 0.5);
    r.excursions({20, 60}, {10, 30}, {3, 8});
}

// A recording at 1 s steps from its legs: each a speed (m/s, 0 standing; to
// `toSpeed` evenly over the leg when given), a duration, the receiver's sky
// over it, whether the receiver logs (no fix in a tunnel), and the heading
// (degrees from north) it goes.
struct Leg {
    double speed;
    double seconds;
    void (*sky)(Receiver&);
    bool fixes = true;
    double toSpeed = -1;
    double heading = 0;
};

struct Recording {
    Track track;
    double truth = 0;   // metres
    double top = 0;     // m/s, the best 5 s
    double moving = 0;  // seconds in motion
};

Recording record(const std::vector<Leg>& legs, std::uint32_t seed)
{
    Receiver receiver(seed);
    Recording out;
    double t = 0;
    double north = 0;
    double east = 0;
    bool lost = false;
    std::vector<double> speeds;
    for (const Leg& leg : legs) {
        leg.sky(receiver);
        const double heading = leg.heading * std::numbers::pi / 180;
        for (double s = 0; s < leg.seconds; s += 1) {
            const double v = leg.toSpeed < 0 ? leg.speed : leg.speed + (leg.toSpeed - leg.speed) * (s + 0.5) / leg.seconds;
            speeds.push_back(v);
            t += 1;
            north += v * std::cos(heading);
            east += v * std::sin(heading);
            out.truth += v;
            if (v > 0)
                out.moving += 1;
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
            p.longitude += metresToLatitude(east + e) / std::cos(baseLatitude * std::numbers::pi / 180);
            out.track.push_back(p);
        }
    }
    for (std::size_t k = 0; k + 5 <= speeds.size(); ++k) {
        double sum = 0;
        for (std::size_t q = k; q < k + 5; ++q)
            sum += speeds[q];
        out.top = std::max(out.top, sum / 5);
    }
    return out;
}

// The legs of a car's run through `lights` red lights: off from a standstill
// to 14 m/s in 7 s, 35 s at it, down to a stop in 7 s, 40 s waiting.
std::vector<Leg> carAtLights(int lights)
{
    std::vector<Leg> legs;
    for (int k = 0; k < lights; ++k) {
        legs.push_back({0, 7, openSky, true, 14});
        legs.push_back({14, 35, openSky});
        legs.push_back({14, 7, openSky, true, 0});
        legs.push_back({0, 40, openSky});
    }
    return legs;
}

// A city walk of `stops` café stops of 5–15 min, on a street grid among tall
// buildings, the stops indoors and jumping.
std::vector<Leg> cityWalk(int stops)
{
    std::vector<Leg> legs;
    for (int k = 0; k < stops; ++k) {
        legs.push_back({1.4, 240.0 + 30 * (k % 4), amongBuildings, true, -1, 90.0 * (k % 3)});
        legs.push_back({1.4, 120, amongBuildings, true, -1, 90.0 * ((k + 1) % 3)});
        legs.push_back({0, 300.0 + 60 * (k % 10), indoorsJumping});
    }
    legs.push_back({1.4, 300, amongBuildings});
    return legs;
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
    const auto standing = [](double seconds, void (*sky)(phonenoise::Receiver&)) { return Leg{0, seconds, sky}; };
    const std::vector<Case> cases = {
        {"a steady ride", {riding(2990)}, ActivityType::cyclingRoad},
        {"a ride with a 10 min stop", {riding(1495), standing(600, phonenoise::indoors), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 30 min stop", {riding(1495), standing(1800, phonenoise::indoors), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 2 h café stop", {riding(1495), standing(7200, phonenoise::indoors), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 40 min café stop drifting 30 m and jumping",
         {riding(1495), standing(2400, phonenoise::cafeJumping), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride with a 40 min stop drifting 12 m and jumping",
         {riding(1495), standing(2400, phonenoise::indoorsJumping), riding(1495)}, ActivityType::cyclingRoad},
        {"a ride through a 90 s tunnel", {Leg{8, 600, phonenoise::openSky}, Leg{8, 90, phonenoise::openSky, false}, Leg{8, 600, phonenoise::openSky}},
         ActivityType::cyclingRoad},
        {"a run among tall buildings", {Leg{3.5, 1800, phonenoise::amongBuildings}}, ActivityType::running},
        {"a ride among tall buildings", {Leg{6, 1800, phonenoise::amongBuildings}}, ActivityType::cyclingRoad},
        {"standing 10 min, then walking", {standing(600, phonenoise::indoorsJumping), Leg{1.4, 600, phonenoise::openSky}},
         ActivityType::walking},
        {"a city walk with 10 café stops", phonenoise::cityWalk(10), ActivityType::walking},
        {"a car at 12 red lights", phonenoise::carAtLights(12), ActivityType::other},
        {"a 100 m sprint",
         {Leg{3, 300, phonenoise::openSky}, Leg{3, 4, phonenoise::openSky, true, 9.52}, Leg{9.52, 10, phonenoise::openSky},
          Leg{9.52, 4, phonenoise::openSky, true, 3}, Leg{3, 300, phonenoise::openSky}},
         ActivityType::running},
        {"a train", {Leg{0, 60, phonenoise::openSky}, Leg{0, 90, phonenoise::openSky, true, 33}, Leg{33, 1800, phonenoise::openSky},
                     Leg{33, 90, phonenoise::openSky, true, 0}, Leg{0, 60, phonenoise::openSky}},
         ActivityType::other},
    };
    for (const Case& c : cases) {
        const Recording r = phonenoise::record(c.legs, 11);
        const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, c.type});
        EXPECT_NEAR(s.distance, r.truth, 0.03 * r.truth) << c.name;
        EXPECT_NEAR(s.movingDuration, r.moving, 0.05 * r.moving) << c.name;
        EXPECT_NEAR(s.maxSpeed, r.top, 0.10 * r.top) << c.name;
        // The profile, the pages and the films measure the same ground.
        EXPECT_DOUBLE_EQ(TrackGeometry(r.track, {}).length(), s.distance) << c.name;
        // The same points read backwards: the same moving time and maximum.
        const ActivityStats back = Calc::compute(TrackOperations::reverse(r.track), {}, {PauseRule{}, c.type});
        EXPECT_NEAR(back.movingDuration, s.movingDuration, 2.0) << c.name;
        EXPECT_NEAR(back.maxSpeed, s.maxSpeed, 0.01) << c.name;
        EXPECT_NEAR(back.distance, s.distance, 0.002 * s.distance) << c.name;
    }
}

// A walk up to a stop and away from it keeps its ground: the same recording,
// the stop's points taken out, covers the same within 1 %, whether the phone
// scatters 1–3 m there or drifts and jumps.
TEST(PhoneNoise, AWalkBesideAStopKeepsItsGround)
{
    using phonenoise::Leg;
    for (const auto sky : {phonenoise::byAWindow, phonenoise::indoorsJumping}) {
        for (const std::uint32_t seed : {3u, 7u, 19u}) {
            const phonenoise::Recording r = phonenoise::record(
                {Leg{1.4, 300, phonenoise::openSky}, Leg{0, 600, sky}, Leg{1.4, 300, phonenoise::openSky}}, seed);
            Track walked;
            for (const TrackPoint& p : r.track)
                if (const double t = secondsSince1970(*p.timestamp); t <= 300 || t > 900)
                    walked.push_back(p);
            const double whole = Calc::compute(walked, {}, {PauseRule{}, ActivityType::walking}).distance;
            const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::walking});
            EXPECT_NEAR(s.distance, whole, 0.01 * whole) << seed;
            EXPECT_NEAR(s.movingDuration, 600, 0.05 * 600) << seed;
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
    // On a table, indoors drifting, jumping 20–45 m now and then, or
    // creeping slower than 0.1 m/s (a phone on a boat at anchor).
    for (const auto sky : {phonenoise::indoors, phonenoise::indoorsJumping, phonenoise::cafeJumping}) {
        for (const double minutes : {10.0, 30.0, 120.0}) {
            const Recording r = phonenoise::record({Leg{0, minutes * 60, sky}}, 5);
            const ActivityStats s = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::walking});
            EXPECT_LT(s.distance, 30) << minutes;
            EXPECT_LT(s.movingDuration, 60) << minutes;
            EXPECT_LT(s.maxSpeed, 0.5) << minutes;
            EXPECT_EQ(s.duration, minutes * 60 - 1) << minutes;
        }
    }
    const Recording creep = phonenoise::record({Leg{0.04, 1800, phonenoise::indoors}}, 5);
    EXPECT_LT(Calc::compute(creep.track, {}, {PauseRule{}, ActivityType::walking}).distance, 30);
}

// A watch that counted the recording its points make measured its ground
// from the same fixes, filtered as it took them: a switchback hike whose
// noisy positions add a fifth shows the watch's distance. One beyond every
// step of the points (a wheel's or a stride's error) leaves them theirs.
TEST(PhoneNoise, AWatchsDistanceOfItsOwnRecordingStands)
{
    using phonenoise::Leg;
    std::vector<Leg> legs;
    for (int k = 0; k < 12; ++k)
        legs.push_back({0.8, 150, phonenoise::amongBuildings, true, -1, k % 2 == 0 ? 60.0 : -60.0});
    const phonenoise::Recording r = phonenoise::record(legs, 17);
    // The points as the watch took them, its timer beside them: every step.
    DeviceTotals watch;
    watch.elapsed = 1799;
    watch.timer = 1799;
    const double path = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::hiking}, watch).distance;
    EXPECT_GT(path, 1.1 * r.truth);
    watch.distance = r.truth;
    const ActivityStats counted = Calc::compute(r.track, {}, {PauseRule{}, ActivityType::hiking}, watch);
    EXPECT_EQ(counted.distance, r.truth);
    EXPECT_NEAR(counted.avgSpeed, 0.8, 0.08);
    watch.distance = 1.05 * path;
    EXPECT_EQ(Calc::compute(r.track, {}, {PauseRule{}, ActivityType::hiking}, watch).distance, path);
}
