#pragma once
// What the route benchmarks share: a long winding route with altitudes, and
// storing a track as a route of the hub.

#include <cmath>
#include <cstddef>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::bench {

/// `n` points drifting north-east with slow bends and a rolling profile.
inline Track longRoute(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i);
        t[i].latitude = 45.0 + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
        t[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
        t[i].altitude = 1200 + 400 * std::sin(s / 5000.0) + 3 * std::sin(s / 7.0);
    }
    return t;
}

/// Stores `track` as the hiking route "Grande traversée"; its identifier.
inline Uuid storeRoute(AppServices& hub, const Track& track, bool editable = false)
{
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Grande traversée";
    p.activityType = ActivityType::hiking;
    p.sourceFileName = "route.gpx";
    p.stats = ActivityStats::fromPoints(track);
    p.trackData = TrackPointCodec::encode(track);
    p.isCourse = true;
    p.isEditableRoute = editable;
    hub.repository().createActivity(p);
    return p.id;
}

} // namespace corvel::bench
