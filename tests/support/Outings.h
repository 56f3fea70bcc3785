#pragma once
// Outings with a known truth, drawn at random over what people record with a
// phone: walking, running with stops at crossings, shopping, hiking with
// rests, cycling in a city, a bus, a car, a train, a boat. The true motion is
// simulated every half second (speeds held within the kind's range and its
// acceleration, bends taken within a lateral acceleration, stops of 10 s to
// 2 h), then sampled every 1–20 s as a phone's receiver gives it: an error
// on each axis that wanders (a Gauss–Markov process of 2–15 m correlated
// over 5–120 s) with a little white noise, among buildings bursts of
// reflected fixes 20–85 m off for one to three fixes (sometimes two bursts a
// fix apart), anywhere a rare jump of one fix far off. The truth: the ground
// covered, the time spent faster than walking's slowest (0.5 m/s), the best
// 5 s. Deterministic for a seed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::outings {

enum class Kind { walk, run, shopping, hike, cityRide, bus, car, train, boat };

inline constexpr std::array<Kind, 9> kinds{Kind::walk, Kind::run,  Kind::shopping, Kind::hike, Kind::cityRide,
                                            Kind::bus,  Kind::car,  Kind::train,    Kind::boat};

inline std::string nameOf(Kind k)
{
    static constexpr std::array<const char*, 9> names{"walk", "run", "shopping", "hike", "city ride",
                                                      "bus",  "car", "train",    "boat"};
    return names[static_cast<std::size_t>(k)];
}

struct Outing {
    Track track;
    ActivityType type = ActivityType::other;
    double distance = 0; ///< true metres covered
    double moving = 0;   ///< true seconds faster than 0.5 m/s
    double top = 0;      ///< true best 5 s, m/s
    double sampling = 1; ///< seconds between fixes
    double sigma = 0;    ///< the error's deviation on each axis, metres
    double tau = 0;      ///< its correlation time, seconds
};

/// The receiver: an error east and north at each fix.
class Receiver {
public:
    Receiver(std::mt19937_64& rng, double sigma, double tau, double white, double burstsEvery, double jumpsEvery)
        : rng_(rng), sigma_(sigma), tau_(tau), white_(white), burstsEvery_(burstsEvery), jumpsEvery_(jumpsEvery)
    {
        e_ = sigma * gauss();
        n_ = sigma * gauss();
        untilBurst_ = burstsEvery > 0 ? exponential(burstsEvery) : 1e300;
        untilJump_ = jumpsEvery > 0 ? exponential(jumpsEvery) : 1e300;
    }

    std::pair<double, double> next(double dt)
    {
        const double rho = std::exp(-dt / tau_);
        const double keep = std::sqrt(1 - rho * rho) * sigma_;
        e_ = rho * e_ + keep * gauss();
        n_ = rho * n_ + keep * gauss();
        double east = e_ + white_ * gauss();
        double north = n_ + white_ * gauss();
        untilBurst_ -= dt;
        untilJump_ -= dt;
        if (burstLeft_ == 0 && untilBurst_ <= 0) {
            // One to three fixes off, and now and then a fix back then a second burst.
            burstLeft_ = 1 + static_cast<int>(uniform(0, 3));
            second_ = uniform(0, 1) < 0.4 ? 1 + static_cast<int>(uniform(0, 2)) : 0;
            aim(20, 85);
            untilBurst_ = exponential(burstsEvery_);
        }
        if (burstLeft_ > 0) {
            east += offE_;
            north += offN_;
            if (--burstLeft_ == 0 && second_ > 0) {
                gapBeforeSecond_ = 1;
            }
        } else if (gapBeforeSecond_ > 0) {
            gapBeforeSecond_ = 0;
            burstLeft_ = second_;
            second_ = 0;
            aim(20, 60);
        } else if (untilJump_ <= 0) {
            const double metres = uniform(40, 300);
            const double angle = uniform(0, 2 * std::numbers::pi);
            east += metres * std::cos(angle);
            north += metres * std::sin(angle);
            untilJump_ = exponential(jumpsEvery_);
        }
        return {east, north};
    }

private:
    double gauss() { return std::normal_distribution<double>(0, 1)(rng_); }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    double exponential(double mean) { return std::exponential_distribution<double>(1 / mean)(rng_); }
    void aim(double from, double to)
    {
        const double metres = uniform(from, to);
        const double angle = uniform(0, 2 * std::numbers::pi);
        offE_ = metres * std::cos(angle);
        offN_ = metres * std::sin(angle);
    }

    std::mt19937_64& rng_;
    double sigma_, tau_, white_, burstsEvery_, jumpsEvery_;
    double e_ = 0, n_ = 0, untilBurst_ = 0, untilJump_ = 0, offE_ = 0, offN_ = 0;
    int burstLeft_ = 0, second_ = 0, gapBeforeSecond_ = 0;
};

/// What a kind of outing does: its speeds, how it changes them, how often it
/// bends and stops, how long it lasts.
struct Motion {
    ActivityType type;
    double slowest, fastest;       ///< cruising speed drawn between, m/s
    double acceleration;           ///< m/s², speeding up and braking
    double lateral;                ///< m/s² in a bend
    double wayFrom, wayTo;         ///< metres between bends (or stops)
    double bendFrom, bendTo;       ///< a bend's angle, degrees
    double stopShare;              ///< chance that a way ends at a stop
    double stopFrom, stopTo;       ///< a stop's seconds
    double longStopShare;          ///< chance of one long stop (10 min – 2 h)
    double minutesFrom, minutesTo; ///< the outing's moving minutes
    bool city;                     ///< among buildings: bursts
    bool browses;                  ///< a shopper's slow browsing at stops
};

inline Motion motionOf(Kind k)
{
    using T = ActivityType;
    switch (k) {
    case Kind::walk: return {T::walking, 1.0, 1.8, 0.8, 1.0, 40, 300, 20, 100, 0.2, 10, 60, 0.3, 15, 90, true, false};
    case Kind::run: return {T::running, 2.5, 4.8, 1.5, 2.0, 80, 500, 20, 100, 0.5, 10, 60, 0.1, 15, 80, true, false};
    case Kind::shopping:
        return {T::walking, 0.9, 1.5, 0.8, 1.0, 30, 250, 30, 100, 0.7, 30, 300, 0.1, 10, 40, true, true};
    case Kind::hike: return {T::hiking, 0.7, 1.5, 0.5, 0.5, 100, 800, 5, 60, 0.15, 60, 900, 0.3, 60, 300, false, false};
    case Kind::cityRide:
        return {T::cyclingRoad, 3.5, 8.0, 1.0, 2.0, 60, 400, 30, 100, 0.4, 10, 90, 0.1, 15, 90, true, false};
    case Kind::bus: return {T::other, 5.0, 14.0, 1.0, 1.5, 150, 700, 20, 90, 0.8, 10, 60, 0.05, 15, 60, true, false};
    case Kind::car: return {T::other, 8.0, 30.0, 2.5, 3.0, 100, 2000, 10, 90, 0.4, 10, 90, 0.1, 15, 120, true, false};
    case Kind::train: return {T::other, 15.0, 40.0, 0.6, 0.8, 3000, 20000, 2, 20, 0.9, 30, 240, 0.05, 20, 180, false, false};
    case Kind::boat: return {T::other, 3.0, 12.0, 0.2, 0.3, 500, 5000, 5, 45, 0.2, 30, 900, 0.1, 20, 180, false, false};
    }
    return {};
}

namespace detail {

// Metres east and north of 45°N 6°E as degrees.
inline TrackPoint at(double east, double north, double seconds)
{
    constexpr double metresPerDegree = 6371000.0 * std::numbers::pi / 180;
    TrackPoint p;
    p.latitude = 45 + north / metresPerDegree;
    p.longitude = 6 + east / (metresPerDegree * std::cos(45 * std::numbers::pi / 180));
    p.timestamp = dateFromSeconds(1.7e9 + seconds);
    return p;
}

// The true motion every half second.
struct Truth {
    static constexpr double h = 0.5;
    std::vector<double> east, north, speed;
    double heading = 0;
    void hold(double seconds, double v = 0)
    {
        for (double s = 0; s < seconds; s += h)
            step(v);
    }
    void step(double v)
    {
        const double e = east.empty() ? 0 : east.back();
        const double n = north.empty() ? 0 : north.back();
        east.push_back(e + v * h * std::sin(heading));
        north.push_back(n + v * h * std::cos(heading));
        speed.push_back(v);
    }
};

} // namespace detail

/// An outing of `kind`, drawn from `seed`.
inline Outing draw(Kind kind, std::uint64_t seed)
{
    std::mt19937_64 rng(seed * 9 + static_cast<std::uint64_t>(kind) + 1);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const auto logUniform = [&](double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); };
    const Motion m = motionOf(kind);
    detail::Truth truth;
    truth.heading = uniform(0, 2 * std::numbers::pi);
    const double cruise = uniform(m.slowest, m.fastest);
    const double minutes = uniform(m.minutesFrom, m.minutesTo);
    double longStopAt = uniform(0, 1) < m.longStopShare ? uniform(0.2, 0.8) * minutes * 60 : -1;
    double v = 0;
    double moved = 0; // seconds moving so far
    truth.hold(uniform(0, 30));
    while (moved < minutes * 60) {
        // A way at a speed about the cruise, to a bend or a stop.
        const double speed = std::clamp(cruise * uniform(0.8, 1.2), m.slowest * 0.8, m.fastest);
        const double way = uniform(m.wayFrom, m.wayTo);
        const bool stops = uniform(0, 1) < m.stopShare;
        const double bend = uniform(m.bendFrom, m.bendTo) * std::numbers::pi / 180 * (uniform(0, 1) < 0.5 ? -1 : 1);
        // The speed a bend is taken at.
        const double radius = 10 + way * 0.05;
        const double bendSpeed = stops ? 0.0 : std::min(speed, std::sqrt(m.lateral * radius));
        double done = 0;
        while (done < way) {
            const double left = way - done;
            const double target = left <= (v * v - bendSpeed * bendSpeed) / (2 * m.acceleration) + v * detail::Truth::h
                ? bendSpeed
                : speed;
            v = target > v ? std::min(target, v + m.acceleration * detail::Truth::h)
                           : std::max(target, v - m.acceleration * detail::Truth::h);
            if (v < 0.05 && target == 0)
                break;
            v = std::max(v, 0.3);
            truth.step(v);
            done += v * detail::Truth::h;
            moved += detail::Truth::h;
        }
        // The bend, taken over its arc at the bend's speed (a stop turns in place).
        if (stops) {
            v = 0;
            if (longStopAt >= 0 && moved >= longStopAt) {
                truth.hold(logUniform(600, 7200));
                longStopAt = -1;
            } else if (m.browses) {
                // Browsing among the shelves at 0.2–0.4 m/s, with still moments.
                const double browse = logUniform(60, 1200);
                for (double s = 0; s < browse;) {
                    const double bit = uniform(5, 30);
                    const double slow = uniform(0, 1) < 0.3 ? 0.0 : uniform(0.2, 0.4);
                    truth.heading += uniform(-2, 2);
                    truth.hold(bit, slow);
                    s += bit;
                }
            } else {
                truth.hold(logUniform(m.stopFrom, m.stopTo));
            }
            truth.heading += bend;
        } else {
            const double arc = std::fabs(bend) * radius;
            const int steps = std::max(1, static_cast<int>(arc / (std::max(v, 0.3) * detail::Truth::h)));
            for (int s = 0; s < steps; ++s) {
                truth.heading += bend / steps;
                truth.step(v);
                moved += detail::Truth::h;
            }
        }
    }
    // To a stop at the end.
    while (v > 0) {
        v = std::max(0.0, v - m.acceleration * detail::Truth::h);
        truth.step(v);
    }
    truth.hold(uniform(0, 30));

    Outing o;
    o.type = m.type;
    o.sampling = logUniform(1, 20);
    o.sigma = logUniform(2, 15);
    o.tau = logUniform(5, 120);
    Receiver receiver(rng, o.sigma, o.tau, uniform(0.3, 1.5), m.city ? logUniform(120, 900) : 0,
                      logUniform(600, 3600));
    const double span = static_cast<double>(truth.speed.size() - 1) * detail::Truth::h;
    std::size_t recorded = 0;
    for (double t = 0; t <= span; t += o.sampling) {
        const auto i = static_cast<std::size_t>(std::lround(t / detail::Truth::h));
        const auto [e, n] = receiver.next(o.sampling);
        o.track.push_back(detail::at(truth.east[i] + e, truth.north[i] + n, static_cast<double>(i) * detail::Truth::h));
        recorded = i + 1;
    }
    // The truth of what the fixes span, from the first to the last (the
    // speed at i is that of the half second into i): none of a way after the last.
    for (std::size_t i = 1; i < recorded; ++i) {
        o.distance += truth.speed[i] * detail::Truth::h;
        if (truth.speed[i] > 0.5)
            o.moving += detail::Truth::h;
    }
    const std::size_t window = static_cast<std::size_t>(5 / detail::Truth::h);
    double inWindow = 0;
    for (std::size_t i = 1; i < recorded; ++i) {
        inWindow += truth.speed[i] * detail::Truth::h;
        if (i > window)
            inWindow -= truth.speed[i - window] * detail::Truth::h;
        if (i >= window)
            o.top = std::max(o.top, inWindow / 5);
    }
    return o;
}

/// A phone left at rest for 10–60 min, its error drawn as draw()'s, among
/// buildings: no ground, no motion.
inline Outing atRest(std::uint64_t seed)
{
    std::mt19937_64 rng(seed * 7 + 3);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const auto logUniform = [&](double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); };
    Outing o;
    o.type = ActivityType::walking;
    o.sampling = logUniform(1, 20);
    o.sigma = logUniform(2, 15);
    o.tau = logUniform(5, 120);
    Receiver receiver(rng, o.sigma, o.tau, uniform(0.3, 1.5), logUniform(120, 900), logUniform(600, 3600));
    const double span = uniform(600, 3600);
    for (double t = 0; t <= span; t += o.sampling) {
        const auto [e, n] = receiver.next(o.sampling);
        o.track.push_back(detail::at(e, n, t));
    }
    return o;
}

/// A phone 20 min on a table, then an 840 m walk at 1.4 m/s north, among
/// buildings: an error of 4 m wandering over 30 s, bursts of reflected fixes
/// every minute and a half or so (a second, now and then, a fix after the first).
inline Track restThenWalk(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    Receiver receiver(rng, 4, 30, 0.8, 90, 0);
    Track points;
    for (int t = 0; t <= 1200 + 600; ++t) {
        const double north = t <= 1200 ? 0.0 : 1.4 * (t - 1200);
        const auto [e, n] = receiver.next(1);
        points.push_back(detail::at(e, north + n, t));
    }
    return points;
}

/// A 100 m sprint at 9–11 m/s from blocks (3 m/s² up to speed), a second's
/// fixes of 2–5 m wandering over 5–120 s, standing 20 s before and after.
inline Outing sprint(std::uint64_t seed)
{
    std::mt19937_64 rng(seed * 5 + 11);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const auto logUniform = [&](double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); };
    detail::Truth truth;
    truth.heading = uniform(0, 2 * std::numbers::pi);
    truth.hold(20);
    const double top = uniform(9, 11);
    double v = 0, done = 0;
    while (done < 100) {
        v = std::min(top, v + 3.0 * detail::Truth::h);
        truth.step(v);
        done += v * detail::Truth::h;
    }
    while (v > 0) {
        v = std::max(0.0, v - 2.0 * detail::Truth::h);
        truth.step(v);
    }
    truth.hold(20);
    Outing o;
    o.type = ActivityType::running;
    o.top = top;
    o.sampling = 1;
    o.sigma = logUniform(2, 5);
    o.tau = logUniform(5, 120);
    Receiver receiver(rng, o.sigma, o.tau, uniform(0.3, 1.0), 0, 0);
    for (std::size_t i = 0; i < truth.speed.size(); i += 2) {
        o.distance += (truth.speed[i] + (i + 1 < truth.speed.size() ? truth.speed[i + 1] : 0)) * detail::Truth::h;
        const auto [e, n] = receiver.next(1);
        o.track.push_back(detail::at(truth.east[i] + e, truth.north[i] + n, static_cast<double>(i) * detail::Truth::h));
    }
    return o;
}

} // namespace corvel::outings
