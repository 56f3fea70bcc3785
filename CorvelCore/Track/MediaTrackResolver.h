#pragma once
// Places media items and points of interest on one track: the distance along
// the track of an item (from a position set by hand, its capture time or its
// own coordinate), the coordinate at a distance, and how far a coordinate lies
// from the track. Only the points a map draws (`TrackGeometry::lines`: no
// stray fix far off) place anything, so that an item is always on the line the
// user sees. Built once from the track's points, then queried; it never
// changes after it is built.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class MediaTrackResolver {
public:
    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
        friend bool operator==(const Coordinate&, const Coordinate&) = default;
    };
    /// Where a time falls: `fraction` (0 … 1) of the way from point `index`
    /// to the next one, along the track and in degrees.
    struct TimePlace {
        std::size_t index = 0;
        double fraction = 0;
        friend bool operator==(const TimePlace&, const TimePlace&) = default;
    };
    struct NearestPoint {
        std::size_t index = 0;
        double distance = 0; ///< metres
        friend bool operator==(const NearestPoint&, const NearestPoint&) = default;
    };

    /// Distances run along the track as its profile's axis does: the step
    /// into each of `partStarts` (ascending) covers no ground.
    explicit MediaTrackResolver(std::span<const TrackPoint> points, std::span<const std::size_t> partStarts = {});
    /// Over the geometry of the track, its distances and lines already found.
    explicit MediaTrackResolver(const TrackGeometry& geometry);

    const std::vector<double>& lats() const noexcept { return lats_; }
    const std::vector<double>& lons() const noexcept { return lons_; }
    const std::vector<std::optional<Date>>& times() const noexcept { return times_; }
    /// Metres from the first point to each point (ElevationProfileBuilder::trackDistances);
    /// empty for an empty track.
    const std::vector<double>& cumulative() const noexcept { return cumulative_; }
    double totalDistance() const noexcept { return totalDistance_; }
    /// The point ranges a map draws (`TrackGeometry::lines`).
    const std::vector<TrackGeometry::Range>& lines() const noexcept { return lines_; }
    /// Whether point `i` lies on one of lines().
    bool drawn(std::size_t i) const noexcept { return i < drawn_.size() && drawn_[i]; }

    /// Fewer than 2 points: the track cannot place anything by coordinate.
    bool isEmpty() const noexcept { return lats_.size() < 2; }

    /// Manual position (limited to 0 … total), else the distance at the time
    /// (timePlace), else the nearest drawn point's distance to the coordinate.
    std::optional<double> resolveDistance(std::optional<double> manualMeters, std::optional<Date> date,
                                          std::optional<double> latitude,
                                          std::optional<double> longitude) const;
    /// Manual position on the track, else the coordinate itself, else the
    /// place at the time (timePlace).
    std::optional<Coordinate> resolveCoordinate(std::optional<double> manualMeters, std::optional<Date> date,
                                                std::optional<double> latitude,
                                                std::optional<double> longitude) const;
    /// The point at `meters` along the track, interpolated in degrees between
    /// the two enclosing points when both are on one drawn line, else the drawn
    /// point nearest along the track; (0, 0) for an empty track.
    Coordinate coordinate(double meters) const noexcept;
    /// Metres to the nearest drawn point; nothing for fewer than 2 points.
    std::optional<double> distanceToTrack(double latitude, double longitude) const noexcept;
    /// |distance by time − distance by coordinate|; nothing when either is missing.
    std::optional<double> positionGap(std::optional<Date> date, std::optional<double> latitude,
                                      std::optional<double> longitude) const;
    /// The timed drawn point closest in time (the earliest among equals).
    std::optional<std::size_t> nearestTimeIndex(Date date) const noexcept;
    /// Where the track was at `date`: between the first two consecutive timed
    /// points of one drawn line whose times enclose it, in proportion to the
    /// time (a simplified copy keeps few points, and a photo taken between two
    /// of them lies between them); else, beyond the track's ends, across a
    /// break, a stray or a point without a time, the nearest timed point.
    std::optional<TimePlace> timePlace(Date date) const noexcept;
    /// The coordinate and the metres along the track of a place in time.
    Coordinate coordinate(TimePlace place) const noexcept;
    double distance(TimePlace place) const noexcept;
    /// The nearest drawn point (the earliest among equals); index 0 at the
    /// largest finite distance for an empty track.
    NearestPoint nearestPointIndex(double latitude, double longitude) const noexcept;

private:
    /// The line index holding point `i` when it is drawn (lines() order).
    std::size_t lineOf(std::size_t i) const noexcept;
    /// The drawn point nearest `meters` along the track, looking both ways from `i`.
    std::size_t nearestDrawn(std::size_t i, double meters) const noexcept;

    std::vector<double> lats_;
    std::vector<double> lons_;
    std::vector<std::optional<Date>> times_;
    std::vector<double> cumulative_;
    std::vector<TrackGeometry::Range> lines_;
    std::vector<bool> drawn_;
    std::vector<bool> opensPart_; // where the recording resumed: no time is placed across it
    // Each point as a unit vector: the nearest point is that of the shortest
    // chord, found without a sine per point.
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<double> zs_;
    double totalDistance_ = 0;
};

} // namespace corvel
