#pragma once
// Edits applied to a whole track: simplification, split, reverse, cleaning of
// GPS jumps and merging of several tracks. Each takes its input by reference and
// returns new lists; surviving points keep every field unless stated.
// Units: metres, metres per second, seconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
/// offset in either is strictly greater than `tolerance`. A track in parts
/// (`partStarts` ascending, where the recording resumed) is simplified part by
/// part, so that both ends of each are kept; the parts returned index the kept
/// points. Returns the input when the tolerance is not positive or the track
/// has two points or fewer. The shape alone: the climb of what is kept may
/// differ from the track's (see Simplification).
TrackPointCodec::PartedTrack simplifyShape(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts = {});

/// "Simplifier", the one simplification both its sheet's preview and the
/// edit apply: one track in parts at any tolerance, its Douglas–Peucker tree
/// (simplifyShape's splits, part by part) built once. At a tolerance it keeps
/// what simplifyShape keeps; then, while the climb the figures count of the
/// kept points (ActivityStatsCalculator::elevationGainLoss, gain and loss
/// alike) differs from the track's by more than `climbShare` of it (or
/// `climbSlack`, for a track that barely climbs), the stretches of about 500 m
/// whose share of the climb moved the most are split at half the tolerance, a
/// quarter, an eighth, then kept whole, the whole track last. That is made at
/// fixed reference tolerances only (each whole metre the sheet offers, steps
/// of 19 % above and 16 % below), and a tolerance keeps what the reference at
/// or below it that keeps the fewest points keeps (every point below the
/// finest): a larger tolerance has more references to choose from, so it
/// never keeps more points, and the climb holds at every one. A track with no
/// climb to keep (no altitude, or one for all) keeps simplifyShape's points at
/// the tolerance itself. The climb averages
/// the altitudes of the points near each one, so it depends on how dense they
/// are: a shape within 2 m alone moved it by up to 45 % on real tracks. A point
/// added is a split of the same tree, so each point dropped still lies within
/// `tolerance` of the line between the kept points around it, in plan and in
/// profile, and a timed point within it of where that line places its time
/// (in proportion to the time, as MediaTrackResolver::timePlace places a
/// photo): the tree splits at the point farthest in time when it is farther
/// than the shape's. Pure; a const object may be shared between threads.
class Simplification {
public:
    static constexpr double climbShare = 0.05;
    static constexpr double climbSlack = 0.5; // metres

    Simplification() = default;
    explicit Simplification(const Track& track, std::span<const std::size_t> partStarts = {});

    std::size_t pointCount() const noexcept { return track_.size(); }
    /// The indexes of the points kept at `tolerance` (metres), ascending; every
    /// index when the tolerance is not positive or there are two points or
    /// fewer. A few walks of the kept points, each with their climb counted.
    std::vector<std::size_t> keptIndices(double tolerance) const;
    /// Those points with their parts, as indexes into them.
    TrackPointCodec::PartedTrack kept(double tolerance) const;

private:
    // The split of the range (first, last) at a point of its part's tree.
    struct Split {
        std::size_t first = 0;
        std::size_t last = 0;
        double offset = 0;                   // its offset from the chord: plan, profile or time
        std::size_t below = 0, above = 0;    // the splits of (first, it) and (it, last); 0: none
    };
    /// The tolerances the climb's refill is made at: above `largestReference`
    /// (the sheet's largest) steps of 2^1/4 up to some 1,000 km, every whole
    /// metre from it down, then below a metre steps of 2^-1/4 down to about a
    /// centimetre.
    static constexpr double largestReference = 50;
    static constexpr std::size_t referencesAbove = 58;
    static constexpr std::size_t referenceCount = referencesAbove + 50 + 27;
    static double referenceTolerance(std::size_t k);
    // The points kept when each stretch is simplified at its own tolerance
    // (-inf: whole).
    std::vector<char> keepAt(const std::vector<double>& finest) const;
    // The refill at `tolerance` from each stretch's tolerance in `start`
    // (none above it): each stretch's tolerance once the climb holds.
    std::vector<double> refilled(double tolerance, std::vector<double> start) const;
    struct Reference {
        std::vector<double> stretches; // each stretch's tolerance once the climb holds
        std::size_t kept = 0;          // the points they keep
    };
    // The refill at reference `k`, made once.
    const Reference& reference(std::size_t k) const;
    TrackPointCodec::PartedTrack keptTrack(const std::vector<char>& keep) const;
    bool climbHolds(std::pair<double, double> kept) const;

    Track track_;
    std::vector<std::size_t> partStarts_;
    std::vector<Split> splits_;              // by point; only those that split a range
    std::vector<std::size_t> roots_;
    std::vector<std::size_t> stretchStarts_; // the stretches the climb is refilled by, then the end
    std::vector<std::uint32_t> stretchOf_;   // by point
    std::pair<double, double> climb_;        // the track's gain and loss
    bool level_ = false;                     // no altitude differs from another
    std::vector<std::pair<double, double>> upTo_; // and what it counted up to each point
    struct References {
        std::mutex lock;
        std::array<std::optional<Reference>, referenceCount> made;
    };
    std::shared_ptr<References> references_ = std::make_shared<References>();
};

/// Simplification(track, partStarts).kept(tolerance).
TrackPointCodec::PartedTrack simplifyParts(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts);
/// simplifyParts() of a track in one part.
Track simplify(const Track& track, double tolerance);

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
