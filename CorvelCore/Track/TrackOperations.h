#pragma once
// Edits applied to a whole track: simplification, split, reverse, cleaning of
// GPS jumps and merging of several tracks. Each takes its input by reference and
// returns new lists; surviving points keep every field unless stated.
// Units: metres, metres per second, seconds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel::TrackOperations {

struct CleanResult {
    Track cleaned;                             ///< the kept points, in track order
    std::vector<std::size_t> removedIndices;   ///< input indexes of removed points, ascending
    std::vector<std::size_t> partStarts;       ///< the parts given, as indexes into `cleaned`

    friend bool operator==(const CleanResult&, const CleanResult&) = default;
};

/// Douglas–Peucker of the track's shape: its plan on a local flat projection
/// and its profile (altitude over the metres along it), a point kept when its
/// offset in either is strictly greater than `tolerance`, so that the climb of
/// what is kept is the climb of the track. Returns the input when the tolerance is
/// not positive or the track has two points or fewer.
Track simplify(const Track& track, double tolerance);
/// The same for a track in parts (`partStarts` ascending, where the recording
/// resumed): each part simplified on its own, so that both its ends are kept;
/// the parts returned index the kept points.
TrackPointCodec::PartedTrack simplifyParts(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts);

/// A point of a plane in any unit, for simplification in projected coordinates.
struct PlanarPoint {
    double x = 0;
    double y = 0;
};
/// Douglas–Peucker of points already projected to a plane (the map's pixels):
/// the indexes of the kept points, ascending, the two ends always among them; a
/// point is kept when its offset is strictly greater than `tolerance` (same unit).
/// Every index when the tolerance is not positive or there are two points or fewer.
std::vector<std::size_t> simplifyPlanar(const std::vector<PlanarPoint>& points, double tolerance);

/// One value per point such that `simplify(track, t)` keeps exactly the points
/// whose value is strictly greater than t, for every t > 0: the two ends are
/// +∞, a point that no tolerance keeps is −∞. One pass for every tolerance.
std::vector<double> simplificationThresholds(const Track& track);

/// Points 0…k and k…n−1 with k = index clamped to the track; both hold point k.
/// An empty track gives two empty tracks.
std::pair<Track, Track> split(const Track& track, std::int64_t index);
/// The same for a track in parts: each half keeps the parts that open within
/// it (a part opening at the cut point stays with the first half, whose last
/// step it is), counted from the half's own first point.
std::pair<TrackPointCodec::PartedTrack, TrackPointCodec::PartedTrack> splitParts(const TrackPointCodec::PartedTrack& track,
                                                                                 std::int64_t index);

/// Opposite order; every time is mirrored between the first and the last
/// (`mirroredTime`), so the reversed track keeps the input's start and end
/// times and runs forward, also when only some points are timed.
Track reverse(const Track& track);
/// The same for a track in parts: the step into a part, taken backwards, ends
/// the part before it, so the parts are mirrored (a start s of n points becomes n − s).
TrackPointCodec::PartedTrack reverseParts(const TrackPointCodec::PartedTrack& track);
/// t_first + (t_last − t).
Date mirroredTime(Date t, Date first, Date last) noexcept;

/// Removes GPS jumps faster than `maxSpeed` (m/s) from the last kept point, or
/// of more than 500 m in less than 2 s. The first point and points without a
/// time are always kept. The first point of each of `partStarts` (where the
/// recording resumed) is kept as the first point is: the step into it is no jump.
CleanResult clean(const Track& track, double maxSpeed, std::span<const std::size_t> partStarts = {});
/// The `removedIndices` of `clean`, without copying the kept points.
std::vector<std::size_t> cleanRemovedIndices(const Track& track, double maxSpeed,
                                             std::span<const std::size_t> partStarts = {});

/// One track from several: timed points by time (stable), each time once, then
/// the untimed points in the order given.
Track merge(const std::vector<Track>& tracks);
/// The timed points of `points`, stably sorted by time; untimed points are left out.
Track sortByTime(const Track& points);

} // namespace corvel::TrackOperations
