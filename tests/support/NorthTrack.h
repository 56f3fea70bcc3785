#pragma once
// The straight track most tests draw, cut or measure.

#include <cstddef>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::test {

/// `n` points going north from 45°N 6°E, `stepDegrees` apart, from 1,000 m
/// climbing `climb` metres a point.
inline Track northTrack(std::size_t n, double stepDegrees = 0.0009, double climb = 1)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i].latitude = 45 + stepDegrees * static_cast<double>(i);
        t[i].longitude = 6;
        t[i].altitude = 1000 + climb * static_cast<double>(i);
    }
    return t;
}

} // namespace corvel::test
