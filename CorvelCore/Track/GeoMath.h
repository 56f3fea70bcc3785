#pragma once
// Great-circle distances on a sphere of radius 6,371,000 m (haversine). Every
// distance along a track uses these; altitude plays no part.

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::GeoMath {

inline constexpr double earthRadius = 6371000.0;

/// Distance in metres between two positions given in degrees.
double haversine(double lat1, double lon1, double lat2, double lon2) noexcept;
/// Distance in metres between the positions of two points.
double haversineDistance(const TrackPoint& a, const TrackPoint& b) noexcept;
/// Same as haversineDistance.
double distance(const TrackPoint& a, const TrackPoint& b) noexcept;

} // namespace corvel::GeoMath
