#pragma once
// The figures kept for every activity, route, stage slice and segment:
// distance, durations, elevation, speeds, steepest slope, heart rate and the
// extent of the track. Computed by ActivityStatsCalculator.

#include <optional>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// Extent of a track in degrees.
struct BoundingBox {
    double minLatitude = 0;
    double maxLatitude = 0;
    double minLongitude = 0;
    double maxLongitude = 0;

    /// All four at 0.
    static constexpr BoundingBox zero() noexcept { return BoundingBox{}; }

    friend bool operator==(const BoundingBox& a, const BoundingBox& b) noexcept
    {
        return a.minLatitude == b.minLatitude && a.maxLatitude == b.maxLatitude
            && a.minLongitude == b.minLongitude && a.maxLongitude == b.maxLongitude;
    }
};

/// Statistics of a track. Units: metres, seconds, metres per second, percent,
/// beats per minute. Aggregate: `ActivityStats{distance, duration, …, boundingBox}`
/// takes the eleven fields in declaration order.
struct ActivityStats {
    double distance = 0;                  ///< metres along the track
    double duration = 0;                  ///< first to last time of the track, never negative
    double movingDuration = 0;            ///< seconds spent moving
    double elevationGain = 0;             ///< metres climbed
    double elevationLoss = 0;             ///< metres descended, positive
    double avgSpeed = 0;                  ///< metres per second
    double maxSpeed = 0;                  ///< metres per second, over at least 5 s
    double maxSlope = 0;                  ///< percent, steepest up or down, positive
    std::optional<double> avgHeartRate;   ///< empty when no point has a heart rate
    std::optional<double> maxHeartRate;   ///< empty when no point has a heart rate
    BoundingBox boundingBox;              ///< extent of the track

    /// Every number 0, both heart rates empty, a zero bounding box.
    static constexpr ActivityStats zero() noexcept { return ActivityStats{}; }

    /// The figures of an untimed line (a route, a connector), which no pause
    /// rule or type changes: ActivityStatsCalculator::compute under
    /// `routeFigureRule`, without parts; never fails.
    static ActivityStats fromPoints(const Track& points);

    /// Field by field; floating-point fields compare as numbers (NaN never equals).
    friend bool operator==(const ActivityStats& a, const ActivityStats& b) noexcept
    {
        return a.distance == b.distance && a.duration == b.duration
            && a.movingDuration == b.movingDuration && a.elevationGain == b.elevationGain
            && a.elevationLoss == b.elevationLoss && a.avgSpeed == b.avgSpeed
            && a.maxSpeed == b.maxSpeed && a.maxSlope == b.maxSlope
            && a.avgHeartRate == b.avgHeartRate && a.maxHeartRate == b.maxHeartRate
            && a.boundingBox == b.boundingBox;
    }
};

} // namespace corvel
