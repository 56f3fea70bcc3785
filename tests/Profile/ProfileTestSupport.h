/*
 * Turns short lists of literal points into an ElevationProfile, keeping their order and inventing
 * a position for each.
 */
#pragma once
// Profiles written point by point for the profile tables.

#include <optional>
#include <vector>

#include "CorvelCore/Track/ElevationProfilePoint.h"

namespace corvel::testing {

struct P {
    // Not explicit, so a braced list converts: {0, 100} has slope 0 and neither time nor heart
    // rate.
    P(double d, double a = 0, double s = 0, std::optional<double> t = {}, std::optional<double> hr = {})
        : distance(d), altitude(a), slope(s), time(t), heartRate(hr)
    {
    }
    double distance;
    double altitude;
    double slope;
    std::optional<double> time;
    std::optional<double> heartRate;
};

inline ElevationProfile profileOf(const std::vector<P>& points)
{
    ElevationProfile profile;
    for (const auto& p : points) {
        ElevationProfilePoint e;
        e.distanceFromStart = p.distance;
        e.altitude = p.altitude;
        e.slope = p.slope;
        if (p.time)
            e.timestamp = dateFromSeconds(*p.time);
        e.heartRate = p.heartRate;
        // Moves north by about 1.1 m per metre of distance, so positions only roughly match
        // distanceFromStart.
        e.latitude = 45.0 + p.distance * 1e-5;
        e.longitude = 6.0;
        profile.push_back(e);
    }
    return profile;
}

} // namespace corvel::testing
