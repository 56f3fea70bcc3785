#pragma once
// A track's geometry as every drawing and film takes it: its points, the
// points where its recording resumed, the breaks among them
// (`ElevationProfileBuilder::partBreaks`: the steps that cover no ground, a
// position jump included), the metres along it at each point as the figures
// count them (`distancesAcross`), and the lines a map draws. Pictures, pages,
// films and profiles read these here rather than walk the points on their
// own, so that a track is the same in its figures and in its pictures. Pure.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

class TrackGeometry {
public:
    /// [first, last] point indexes, both included.
    using Range = std::pair<std::size_t, std::size_t>;

    TrackGeometry() = default;
    /// `partStarts`: ascending, where the recording resumed.
    TrackGeometry(Track points, std::vector<std::size_t> partStarts);

    const Track& points() const noexcept { return points_; }
    std::span<const std::size_t> partStarts() const noexcept { return partStarts_; }
    /// The points the step into which covers no ground (ascending, never 0).
    std::span<const std::size_t> breaks() const noexcept { return breaks_; }
    /// Metres along the track at each point; a break adds nothing.
    std::span<const double> distances() const noexcept { return distances_; }
    /// The metres covered: the figures' distance.
    double length() const noexcept { return distances_.empty() ? 0.0 : distances_.back(); }

    /// The point ranges a map draws, each a line of its own: the stretches
    /// between breaks, less the strays (a few points reached and left only
    /// through position jumps: where the recorder never was). Ascending.
    const std::vector<Range>& lines() const noexcept { return lines_; }
    /// Whether point `i` lies on one of the lines.
    bool drawn(std::size_t i) const noexcept;
    /// The index of the line that holds point `i`, or lines().size().
    std::size_t lineOf(std::size_t i) const noexcept;

    /// The lines of the points [first, last] (a stage, a selection), cut to it.
    std::vector<Range> linesWithin(std::size_t first, std::size_t last) const;
    /// `lines()` as the points that open each line after the first, with the
    /// indexes of the line's points once the strays are left out: for a
    /// drawing that keeps the drawn points alone (`drawnPoints()`).
    std::vector<std::size_t> drawnLineStarts() const;
    /// The indexes of the points on the lines, ascending.
    std::vector<std::size_t> drawnPoints() const;

private:
    Track points_;
    std::vector<std::size_t> partStarts_;
    std::vector<std::size_t> breaks_;
    std::vector<double> distances_;
    std::vector<Range> lines_;
};

} // namespace corvel
