#include "CorvelCore/Track/TrackOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackShapeSearch.h"

namespace corvel::TrackShape {

namespace {

// Offset of u from the straight line through s and e (or from s when they
// coincide), written exactly as the flat-projection formula.
double offset(const Projected& u, const Projected& s, const Projected& e) noexcept
{
    const double dx = e.x - s.x;
    const double dy = e.y - s.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0) {
        const double ux = u.x - s.x;
        const double uy = u.y - s.y;
        return std::sqrt(ux * ux + uy * uy);
    }
    return std::abs(u.y * dx - u.x * dy + s.x * e.y - s.y * e.x) / len;
}

} // namespace

// A plain scan of every range is quadratic on tracks that split one point at
// a time, so the points are grouped in blocks under a tree of bounding boxes:
// the offset is convex in the point, so a box's corners bound the offsets
// inside it, and a box whose bound (with a margin for rounding) cannot beat
// the best offset found so far is skipped. Points are still compared with the
// same formula, in track order, so the choice is exactly that of the plain scan.
FarthestPointSearch::FarthestPointSearch(const std::vector<Projected>& points) : p_(points)
{
    blocks_ = (p_.size() + kBlock - 1) / kBlock;
    boxes_.assign(4 * std::max<std::size_t>(blocks_, 1), Box{});
    build(1, 0, blocks_);
    for (const auto& q : p_) {
        if (std::abs(q.x) > maxAbsX_) maxAbsX_ = std::abs(q.x);
        if (std::abs(q.y) > maxAbsY_) maxAbsY_ = std::abs(q.y);
    }
}

std::size_t FarthestPointSearch::find(std::size_t s, std::size_t e, double floor)
{
    s_ = p_[s];
    e_ = p_[e];
    const double dx = e_.x - s_.x;
    const double dy = e_.y - s_.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    dx_ = dx;
    dy_ = dy;
    len_ = len;
    // Rounding of the offset formula is bounded by a few units in the last
    // place of its largest term; the margin is far wider than that.
    const double terms = len == 0
        ? maxAbsX_ + maxAbsY_
        : (maxAbsY_ * std::abs(dx) + maxAbsX_ * std::abs(dy) + std::abs(s_.x * e_.y) + std::abs(s_.y * e_.x)) / len;
    margin_ = terms * 1e-12 + 1e-9;
    best_ = s;
    largest_ = floor;
    found_ = floor;
    first_ = s + 1;
    last_ = e - 1;
    if (first_ <= last_)
        visit(1, 0, blocks_);
    found_ = largest_;
    return best_;
}

void FarthestPointSearch::Box::add(const Box& b) noexcept
{
    minX = std::min(minX, b.minX);
    minY = std::min(minY, b.minY);
    maxX = std::max(maxX, b.maxX);
    maxY = std::max(maxY, b.maxY);
}

void FarthestPointSearch::build(std::size_t node, std::size_t lo, std::size_t hi)
{
    Box& box = boxes_[node];
    if (hi - lo <= 1) {
        const std::size_t end = std::min(p_.size(), hi * kBlock);
        for (std::size_t i = lo * kBlock; i < end; ++i) {
            // Comparisons written so that a coordinate that is not a number is left out.
            if (p_[i].x < box.minX) box.minX = p_[i].x;
            if (p_[i].x > box.maxX) box.maxX = p_[i].x;
            if (p_[i].y < box.minY) box.minY = p_[i].y;
            if (p_[i].y > box.maxY) box.maxY = p_[i].y;
        }
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    build(2 * node, lo, mid);
    build(2 * node + 1, mid, hi);
    box = boxes_[2 * node];
    box.add(boxes_[2 * node + 1]);
}

// `offset(u, s_, e_)`, the line's length taken once per search instead of once per point.
double FarthestPointSearch::offsetFromLine(const Projected& u) const noexcept
{
    if (len_ == 0)
        return offset(u, s_, e_);
    return std::abs(u.y * dx_ - u.x * dy_ + s_.x * e_.y - s_.y * e_.x) / len_;
}

double FarthestPointSearch::bound(const Box& b) const noexcept
{
    const double corners[] = {offsetFromLine({b.minX, b.minY}), offsetFromLine({b.minX, b.maxY}),
                              offsetFromLine({b.maxX, b.minY}), offsetFromLine({b.maxX, b.maxY})};
    double m = corners[0];
    for (double c : corners) {
        if (std::isnan(c))
            return NAN;
        m = std::max(m, c);
    }
    return m + m * 1e-12 + margin_;
}

// Tree depth is the logarithm of the block count, so recursion stays shallow.
void FarthestPointSearch::visit(std::size_t node, std::size_t lo, std::size_t hi)
{
    const std::size_t from = lo * kBlock;
    const std::size_t to = std::min(p_.size(), hi * kBlock); // exclusive
    if (to <= first_ || from > last_)
        return;
    const Box& box = boxes_[node];
    if (box.minX > box.maxX || box.minY > box.maxY) {
        // No finite point inside: every offset there fails the comparison anyway.
    } else if (bound(box) <= largest_) {
        return;
    }
    if (hi - lo <= 1) {
        const std::size_t a = std::max(from, first_);
        const std::size_t b = std::min(to - 1, last_);
        for (std::size_t u = a; u <= b; ++u) {
            const double d = offsetFromLine(p_[u]);
            if (d > largest_) { // strict: the first of equal offsets wins
                largest_ = d;
                best_ = u;
            }
        }
        return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    visit(2 * node, lo, mid);
    visit(2 * node + 1, mid, hi);
}

std::size_t ShapeSearch::find(std::size_t s, std::size_t e, double floor)
{
    const std::size_t inPlan = plan.find(s, e, floor);
    if (!profile)
        return inPlan;
    const std::size_t inProfile = profile->find(s, e, floor);
    if (inProfile == s || (inPlan != s && plan.offsetFound() >= profile->offsetFound()))
        return inPlan;
    return inProfile;
}

std::vector<Projected> planOf(const Track& track)
{
    const GeoMath::LocalPlane plane(track.front().latitude);
    std::vector<Projected> projected;
    projected.reserve(track.size());
    for (const auto& pt : track)
        projected.push_back({plane.north(pt.latitude), plane.east(pt.longitude)});
    return projected;
}

std::optional<std::vector<Projected>> profileOf(const Track& track)
{
    if (std::count_if(track.begin(), track.end(), [](const TrackPoint& p) { return p.altitude.has_value(); }) < 2)
        return std::nullopt;
    std::vector<Projected> projected;
    projected.reserve(track.size());
    const std::vector<double> along = GeoMath::pathDistances(track);
    for (std::size_t i = 0; i < track.size(); ++i)
        projected.push_back({along[i], track[i].altitude.value_or(std::numeric_limits<double>::quiet_NaN())});
    return projected;
}

ShapeSearch shapeSearch(const std::vector<Projected>& plan, const std::optional<std::vector<Projected>>& profile)
{
    ShapeSearch search{FarthestPointSearch(plan), std::nullopt};
    if (profile)
        search.profile.emplace(*profile);
    return search;
}

std::vector<std::pair<std::size_t, std::size_t>> partRanges(std::size_t n, std::span<const std::size_t> partStarts,
                                                            std::vector<char>& opens)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (n == 0)
        return ranges;
    std::size_t first = 0;
    for (const std::size_t start : partStarts) {
        if (start <= first || start >= n)
            continue;
        opens[start] = 1;
        ranges.emplace_back(first, start - 1);
        first = start;
    }
    ranges.emplace_back(first, n - 1);
    return ranges;
}

std::vector<std::size_t> everyIndex(std::size_t n)
{
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    return all;
}

namespace {

// Examines the range (first, last) and every sub-range it splits into. An
// explicit stack instead of recursion: a long track can split tens of thousands
// of levels deep. Only offsets above the tolerance matter: when none is, the
// range is dropped whichever point is farthest, and when one is, the farthest
// point is among them.
// Ranges are independent: several (the parts of a track) share one search.
void simplifyRanges(ShapeSearch& search, std::vector<std::pair<std::size_t, std::size_t>> pending,
                    double tolerance, std::vector<char>& keep)
{
    while (!pending.empty()) {
        const auto [s, e] = pending.back();
        pending.pop_back();
        if (e <= s + 1)
            continue;
        const std::size_t best = search.find(s, e, tolerance);
        if (best != s) {
            keep[best] = 1;
            // Pushed in reverse so (s, best) is examined before (best, e).
            pending.emplace_back(best, e);
            pending.emplace_back(s, best);
        }
    }
}

TrackPointCodec::PartedTrack keptPoints(const Track& track, const std::vector<char>& keep, const std::vector<char>& opens)
{
    TrackPointCodec::PartedTrack result;
    result.points.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1)));
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (!keep[i])
            continue;
        if (opens[i])
            result.partStarts.push_back(result.points.size());
        result.points.push_back(track[i]);
    }
    return result;
}

} // namespace

} // namespace corvel::TrackShape

namespace corvel::TrackOperations {

using namespace TrackShape;

TrackPointCodec::PartedTrack simplifyShape(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts)
{
    const std::size_t n = track.size();
    if (!(tolerance > 0) || n <= 2)
        return {track, std::vector<std::size_t>(partStarts.begin(), partStarts.end())};
    const std::vector<Projected> plan = planOf(track);
    const std::optional<std::vector<Projected>> profile = profileOf(track);

    // Each part is simplified on its own, so that its two ends are retained.
    std::vector<char> keep(n, 0);
    std::vector<char> opens(n, 0);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = partRanges(n, partStarts, opens);
    for (const auto& [s, e] : ranges)
        keep[s] = keep[e] = 1;
    ShapeSearch search = shapeSearch(plan, profile);
    simplifyRanges(search, ranges, tolerance, keep);
    return keptPoints(track, keep, opens);
}

std::vector<std::size_t> simplifyPlanar(const std::vector<PlanarPoint>& points, double tolerance)
{
    const std::size_t n = points.size();
    if (!(tolerance > 0) || n <= 2)
        return everyIndex(n);
    std::vector<std::size_t> kept;
    std::vector<Projected> projected;
    projected.reserve(n);
    for (const auto& p : points)
        projected.push_back({p.x, p.y});
    std::vector<char> keep(n, 0);
    keep.front() = 1;
    keep.back() = 1;
    ShapeSearch search{FarthestPointSearch(projected), std::nullopt};
    simplifyRanges(search, {{0, n - 1}}, tolerance, keep);
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back(i);
    return kept;
}

} // namespace corvel::TrackOperations
