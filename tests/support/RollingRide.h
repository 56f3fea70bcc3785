#pragma once
// A dense recording with a noisy altitude over rolling ground, in two parts:
// the track whose climb a simplification of its shape alone moves.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::test {

/// A ride north from 45°N 6°E, a point every 3 m and every second, over
/// ground that rolls 6 m from hollow to crest every 240 m, its altitudes
/// scattered by up to 0.7 m as a barometer's are; two parts of `perPart`
/// points, the second resumed 50 m on after ten minutes. Each point's heart
/// rate is its index.
inline TrackPointCodec::PartedTrack rollingRide(std::size_t perPart = 2000)
{
    constexpr double metresPerDegree = 111194.93; // haversine, along a meridian
    std::mt19937 rng(42);
    TrackPointCodec::PartedTrack ride;
    for (std::size_t i = 0; i < 2 * perPart; ++i) {
        const bool second = i >= perPart;
        const double metres = 3.0 * static_cast<double>(i) + (second ? 50 : 0);
        const double seconds = static_cast<double>(i) + (second ? 600 : 0);
        const double scatter = 1.4 * (static_cast<double>(rng()) / 4294967296.0 - 0.5);
        TrackPoint p;
        p.latitude = 45 + metres / metresPerDegree;
        p.longitude = 6;
        p.altitude = 500 + 3 * std::sin(metres * 2 * 3.141592653589793 / 240) + scatter;
        p.timestamp = dateFromSeconds(1.7e9 + seconds);
        p.heartRate = static_cast<double>(i);
        ride.points.push_back(p);
    }
    ride.partStarts = {perPart};
    return ride;
}

} // namespace corvel::test
