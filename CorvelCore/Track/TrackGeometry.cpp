/*
 * The constructor cuts the track at its breaks into stretches, sets aside the small ones that only
 * position jumps or the track's ends bound, and keeps the others as lines. The queries below work
 * from those lines alone, which stay ascending and disjoint.
 */
#include "CorvelCore/Track/TrackGeometry.h"

#include <algorithm>

#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

namespace {

// A stretch entered and left through position jumps is where the recorder
// never was when it holds at most this share of the track's points: a spike,
// a first fix far away, never one side of a track cut in two by a jump.
constexpr double strayShare = 0.1;

} // namespace

TrackGeometry::TrackGeometry(Track points, std::vector<std::size_t> partStarts)
    : points_(std::move(points)), partStarts_(std::move(partStarts))
{
    // The breaks come first because the distances are measured across them. Both read the members,
    // as the parameters have been moved from.
    breaks_ = ElevationProfileBuilder::partBreaks(points_, partStarts_);
    distances_ = ElevationProfileBuilder::distancesAcross(points_, breaks_);
    if (points_.empty())
        return;
    const auto isJump = [this](std::size_t b) {
        return !std::binary_search(partStarts_.begin(), partStarts_.end(), b);
    };
    std::vector<Range> stretches;
    std::vector<bool> strays;
    std::size_t first = 0;
    const std::size_t n = points_.size();
    // One turn more than there are breaks: the last takes the track's end as its limit and so
    // closes the final stretch.
    for (std::size_t k = 0; k <= breaks_.size(); ++k) {
        const std::size_t next = k < breaks_.size() ? breaks_[k] : n;
        if (next <= first || next > n)
            continue;
        // The track's two ends count as jumps, so a far first fix needs only the one jump after it
        // to qualify.
        const bool opensByJump = first == 0 || isJump(first);
        const bool closesByJump = next == n || isJump(next);
        const bool bounded = first != 0 || next != n;
        const auto count = static_cast<double>(next - first);
        stretches.emplace_back(first, next - 1);
        // With 100 points and jumps at 40 and 45, the stretch 40–44 holds 5 points, within the 10
        // allowed, and is a stray; 0–39 and 45–99 stay.
        strays.push_back(bounded && opensByJump && closesByJump && count <= strayShare * static_cast<double>(n));
        first = next;
    }
    for (std::size_t k = 0; k < stretches.size(); ++k)
        if (!strays[k])
            lines_.push_back(stretches[k]);
    // When jumps cut the whole track into small stretches, all would be strays; they are then all
    // drawn rather than none.
    if (lines_.empty())
        lines_ = std::move(stretches);
}

std::size_t TrackGeometry::lineOf(std::size_t i) const noexcept
{
    const auto it = std::upper_bound(lines_.begin(), lines_.end(), i,
                                     [](std::size_t v, const Range& r) { return v < r.first; });
    if (it == lines_.begin())
        return lines_.size();
    const auto line = std::prev(it);
    return i <= line->second ? static_cast<std::size_t>(line - lines_.begin()) : lines_.size();
}

bool TrackGeometry::drawn(std::size_t i) const noexcept { return lineOf(i) < lines_.size(); }

std::vector<TrackGeometry::Range> TrackGeometry::linesWithin(std::size_t first, std::size_t last) const
{
    std::vector<Range> within;
    for (const auto& [a, b] : lines_) {
        const std::size_t from = std::max(a, first), to = std::min(b, last);
        if (from <= to)
            within.emplace_back(from, to);
    }
    return within;
}

std::vector<std::size_t> TrackGeometry::drawnLineStarts() const
{
    std::vector<std::size_t> starts;
    std::size_t count = 0;
    for (const auto& [a, b] : lines_) {
        if (count > 0)
            starts.push_back(count);
        count += b - a + 1;
    }
    return starts;
}

std::vector<std::size_t> TrackGeometry::drawnPoints() const
{
    std::vector<std::size_t> kept;
    for (const auto& [a, b] : lines_)
        for (std::size_t i = a; i <= b; ++i)
            kept.push_back(i);
    return kept;
}

} // namespace corvel
