#pragma once
// Great-circle distances on a sphere of radius 6,371,000 m (haversine). Every
// distance along a track uses these; altitude plays no part. And the local
// flat projection offsets are measured on (the simplifications').

#include <span>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::GeoMath {

inline constexpr double earthRadius = 6371000.0;

/// Distance in metres between two positions given in degrees.
double haversine(double lat1, double lon1, double lat2, double lon2) noexcept;
/// The same, given each latitude's cosine (of its radians, `latitudeCosine`)
/// as well: a walk along many positions takes each cosine once, not twice.
double haversine(double lat1, double lon1, double cos1, double lat2, double lon2, double cos2) noexcept;
/// The cosine of a latitude in degrees, as haversine takes it.
double latitudeCosine(double latitude) noexcept;
/// Distance in metres between the positions of two points.
double haversineDistance(const TrackPoint& a, const TrackPoint& b) noexcept;
/// Metres from the first point to each, over every step as drawn (a step that
/// is not a number adds nothing): the shape's own length, where the distance
/// along a track (ElevationProfileBuilder::trackDistances) skips its breaks and
/// the drift of a recorder left standing.
std::vector<double> pathDistances(std::span<const TrackPoint> points);

/// Metres on a plane tangent near `latitude` (degrees): north as 110,540 m a
/// degree of latitude, east as 111,320 m a degree of longitude on the equator,
/// shrunk by the cosine of `latitude`. Close to the ellipsoid's within some
/// kilometres of that latitude; for offsets, never for distances along a track.
class LocalPlane {
public:
    explicit LocalPlane(double latitude) noexcept;
    double north(double latitude) const noexcept { return latitude * 110540; }
    double east(double longitude) const noexcept { return longitude * 111320 * lonScale_; }

private:
    double lonScale_;
};

} // namespace corvel::GeoMath
