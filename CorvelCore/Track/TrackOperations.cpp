#include "CorvelCore/Track/TrackOperations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <optional>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"

namespace corvel::TrackOperations {

namespace {

struct Projected {
    double x;
    double y;
};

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

// Finds the interior point of a range with the largest offset, the first of
// equal offsets. A plain scan of every range is quadratic on tracks that split
// one point at a time, so the points are grouped in blocks under a tree of
// bounding boxes: the offset is convex in the point, so a box's corners bound
// the offsets inside it, and a box whose bound (with a margin for rounding)
// cannot beat the best offset found so far is skipped. Points are still
// compared with the same formula, in track order, so the choice is exactly
// that of the plain scan.
class FarthestPointSearch {
public:
    explicit FarthestPointSearch(const std::vector<Projected>& points) : p_(points)
    {
        blocks_ = (p_.size() + kBlock - 1) / kBlock;
        boxes_.assign(4 * std::max<std::size_t>(blocks_, 1), Box{});
        build(1, 0, blocks_);
        for (const auto& q : p_) {
            if (std::abs(q.x) > maxAbsX_) maxAbsX_ = std::abs(q.x);
            if (std::abs(q.y) > maxAbsY_) maxAbsY_ = std::abs(q.y);
        }
    }

    /// The index in (s, e) with the largest offset strictly above `floor`, or s.
    std::size_t find(std::size_t s, std::size_t e, double floor)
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
    /// The offset of the point the last `find` returned (its floor when it found none).
    double offsetFound() const noexcept { return found_; }

private:
    static constexpr std::size_t kBlock = 32;

    struct Box {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        void add(const Box& b) noexcept
        {
            minX = std::min(minX, b.minX);
            minY = std::min(minY, b.minY);
            maxX = std::max(maxX, b.maxX);
            maxY = std::max(maxY, b.maxY);
        }
    };

    void build(std::size_t node, std::size_t lo, std::size_t hi)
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
    double offsetFromLine(const Projected& u) const noexcept
    {
        if (len_ == 0)
            return offset(u, s_, e_);
        return std::abs(u.y * dx_ - u.x * dy_ + s_.x * e_.y - s_.y * e_.x) / len_;
    }

    double bound(const Box& b) const noexcept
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
    void visit(std::size_t node, std::size_t lo, std::size_t hi)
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

    const std::vector<Projected>& p_;
    std::size_t blocks_ = 0;
    std::vector<Box> boxes_;
    double maxAbsX_ = 0, maxAbsY_ = 0;
    Projected s_{}, e_{};
    double dx_ = 0, dy_ = 0, len_ = 0;
    double margin_ = 0;
    double largest_ = 0;
    double found_ = 0;
    std::size_t best_ = 0, first_ = 0, last_ = 0;
};

// A track's shape is its plan and its profile: the point farthest from the
// range's chord in either (the larger offset, the plan's among equals) splits it.
struct ShapeSearch {
    FarthestPointSearch plan;
    std::optional<FarthestPointSearch> profile;

    std::size_t find(std::size_t s, std::size_t e, double floor)
    {
        const std::size_t inPlan = plan.find(s, e, floor);
        if (!profile)
            return inPlan;
        const std::size_t inProfile = profile->find(s, e, floor);
        if (inProfile == s || (inPlan != s && plan.offsetFound() >= profile->offsetFound()))
            return inPlan;
        return inProfile;
    }
    double offsetFound() const noexcept
    {
        return profile ? std::max(plan.offsetFound(), profile->offsetFound()) : plan.offsetFound();
    }
};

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

// The haversine term a of two positions, in the same operation order as GeoMath.
double haversineTerm(const TrackPoint& p1, const TrackPoint& p2) noexcept
{
    constexpr double pi = std::numbers::pi;
    const double phi1 = p1.latitude * pi / 180;
    const double phi2 = p2.latitude * pi / 180;
    const double h = (p2.latitude - p1.latitude) * pi / 180 * 0.5;
    const double k = (p2.longitude - p1.longitude) * pi / 180 * 0.5;
    // Each sine once, as in GeoMath (clang would call each twice).
    const double sinK = std::sin(k);
    const double sinH = std::sin(h);
    return std::cos(phi1) * std::cos(phi2) * sinK * sinK + sinH * sinH;
}

// The plan on a local flat projection.
std::vector<Projected> planOf(const Track& track)
{
    constexpr double pi = std::numbers::pi;
    const double lonScale = std::cos(track.front().latitude * pi / 180);
    std::vector<Projected> projected;
    projected.reserve(track.size());
    for (const auto& pt : track)
        projected.push_back({pt.latitude * 110540, pt.longitude * 111320 * lonScale});
    return projected;
}

// The profile: the altitude over the metres along the track, in the same
// metres as the plan; a point without an altitude is left out of it (not a
// number). None for a track without two altitudes.
std::optional<std::vector<Projected>> profileOf(const Track& track)
{
    if (std::count_if(track.begin(), track.end(), [](const TrackPoint& p) { return p.altitude.has_value(); }) < 2)
        return std::nullopt;
    std::vector<Projected> projected;
    projected.reserve(track.size());
    double along = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (i > 0) {
            const double step = GeoMath::haversineDistance(track[i - 1], track[i]);
            if (step > 0)
                along += step;
        }
        projected.push_back({along, track[i].altitude.value_or(std::numeric_limits<double>::quiet_NaN())});
    }
    return projected;
}

ShapeSearch shapeSearch(const std::vector<Projected>& plan, const std::optional<std::vector<Projected>>& profile)
{
    ShapeSearch search{FarthestPointSearch(plan), std::nullopt};
    if (profile)
        search.profile.emplace(*profile);
    return search;
}

// The ranges of a track's parts (first and last point of each) and, in
// `opens`, the points that open one.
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

// The climb is refilled by stretches of this much ground, each split at a
// finer tolerance, halved at each level, then taken whole.
constexpr double kStretchMetres = 500;
constexpr std::uint8_t kFinerLevels = 4;
// Each round refills the stretches that moved most, a quarter of all the moves:
// fewer stretches a round keep fewer points, more rounds cost more time. After
// as many rounds as the real tracks need at most (41), every stretch that
// moved, so that no track takes more than a few rounds beyond.
constexpr double kRefilledShare = 0.25;
constexpr int kRefilledRounds = 16;

// 0 … n − 1: what a simplification that drops nothing keeps.
std::vector<std::size_t> everyIndex(std::size_t n)
{
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    return all;
}

} // namespace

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

Simplification::Simplification(const Track& track, std::span<const std::size_t> partStarts) : track_(track)
{
    const std::size_t n = track_.size();
    std::vector<char> opens(n, 0);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = partRanges(n, partStarts, opens);
    for (std::size_t i = 0; i < n; ++i)
        if (opens[i])
            partStarts_.push_back(i);
    if (n <= 2)
        return;

    // The whole tree: the farthest point of a range does not depend on the
    // tolerance, so the splits of every tolerance are one tree, a split made
    // at a tolerance when its offset is above it.
    const std::vector<Projected> plan = planOf(track_);
    const std::optional<std::vector<Projected>> profile = profileOf(track_);
    ShapeSearch search = shapeSearch(plan, profile);
    splits_.assign(n, Split{});
    struct Range {
        std::size_t s, e;
        std::size_t* slot; // where the range's split is noted
    };
    roots_.assign(ranges.size(), 0);
    std::vector<Range> pending;
    for (std::size_t k = ranges.size(); k-- > 0;)
        pending.push_back({ranges[k].first, ranges[k].second, &roots_[k]});
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (r.e <= r.s + 1)
            continue;
        const std::size_t best = search.find(r.s, r.e, -1);
        if (best == r.s)
            continue;
        *r.slot = best;
        Split& split = splits_[best];
        split = {r.s, r.e, search.offsetFound(), 0, 0};
        pending.push_back({best, r.e, &split.above});
        pending.push_back({r.s, best, &split.below});
    }
    std::erase(roots_, std::size_t{0});

    // Stretches of about the same ground.
    stretchOf_.assign(n, 0);
    stretchStarts_.push_back(0);
    double along = 0;
    double stretchFrom = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double step = GeoMath::haversineDistance(track_[i - 1], track_[i]);
        if (step > 0)
            along += step;
        if (along - stretchFrom >= kStretchMetres && n - i > 1) {
            stretchStarts_.push_back(i);
            stretchFrom = along;
        }
        stretchOf_[i] = static_cast<std::uint32_t>(stretchStarts_.size() - 1);
    }
    stretchStarts_.push_back(n);
    ActivityStatsCalculator::ClimbUpTo climb = ActivityStatsCalculator::elevationGainLossUpTo(track_, partStarts_);
    climb_ = climb.total;
    upTo_ = std::move(climb.upTo);
}

TrackPointCodec::PartedTrack Simplification::keptTrack(const std::vector<char>& keep) const
{
    TrackPointCodec::PartedTrack kept;
    auto opening = partStarts_.begin();
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i])
            continue;
        // Every part's first point is kept.
        if (opening != partStarts_.end() && *opening == i) {
            kept.partStarts.push_back(kept.points.size());
            ++opening;
        }
        kept.points.push_back(track_[i]);
    }
    return kept;
}

bool Simplification::climbHolds(std::pair<double, double> kept) const
{
    const auto within = [](double o, double k) { return std::fabs(k - o) <= std::max(climbShare * o, climbSlack); };
    return within(climb_.first, kept.first) && within(climb_.second, kept.second);
}

std::vector<char> Simplification::keepAt(double tolerance, const std::vector<std::uint8_t>& levels) const
{
    const std::size_t n = track_.size();
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    for (const std::size_t s : partStarts_)
        keep[s] = keep[s - 1] = 1;
    // The finest tolerance over each run of stretches, by a table of minima
    // over spans of 2^j stretches.
    const std::size_t count = levels.size();
    std::vector<std::vector<double>> finest(1, std::vector<double>(count));
    for (std::size_t k = 0; k < count; ++k)
        finest[0][k] = levels[k] >= kFinerLevels ? -INFINITY : std::ldexp(tolerance, -static_cast<int>(levels[k]));
    for (std::size_t width = 2; width <= count; width *= 2) {
        const std::vector<double>& below = finest.back();
        std::vector<double> row(count - width + 1);
        for (std::size_t k = 0; k + width <= count; ++k)
            row[k] = std::min(below[k], below[k + width / 2]);
        finest.push_back(std::move(row));
    }
    const auto finestOver = [&](std::size_t a, std::size_t b) { // stretches a … b
        const auto j = static_cast<std::size_t>(std::bit_width(b - a + 1) - 1);
        return std::min(finest[j][a], finest[j][b + 1 - (std::size_t{1} << j)]);
    };
    std::vector<std::size_t> pending(roots_.rbegin(), roots_.rend());
    while (!pending.empty()) {
        const std::size_t m = pending.back();
        pending.pop_back();
        const Split& split = splits_[m];
        if (!(split.offset > finestOver(stretchOf_[split.first + 1], stretchOf_[split.last - 1])))
            continue;
        keep[m] = 1;
        if (split.above)
            pending.push_back(split.above);
        if (split.below)
            pending.push_back(split.below);
    }
    // A stretch taken whole keeps even the points no offset tells apart.
    for (std::size_t k = 0; k < count; ++k)
        if (levels[k] >= kFinerLevels)
            std::fill(keep.begin() + static_cast<std::ptrdiff_t>(stretchStarts_[k]),
                      keep.begin() + static_cast<std::ptrdiff_t>(stretchStarts_[k + 1]), 1);
    return keep;
}

std::vector<std::size_t> Simplification::keptIndices(double tolerance) const
{
    const std::size_t n = track_.size();
    if (!(tolerance > 0) || n <= 2)
        return everyIndex(n);
    std::vector<std::size_t> kept;
    const std::size_t count = stretchStarts_.size() - 1;
    std::vector<std::uint8_t> levels(count, 0);
    std::vector<char> keep = keepAt(tolerance, levels);
    for (int round = 1;; ++round) {
        const TrackPointCodec::PartedTrack points = keptTrack(keep);
        const ActivityStatsCalculator::ClimbUpTo now =
            ActivityStatsCalculator::elevationGainLossUpTo(points.points, points.partStarts);
        if (climbHolds(now.total))
            break;
        // Each stretch's share of the climb, counted up to its last point
        // kept, in what is kept and in the track: the shares that moved the
        // most, half of all the moves, are split at the next finer tolerance.
        const std::vector<std::pair<double, double>>& upTo = now.upTo;
        const double gainAllowed = std::max(climbShare * climb_.first, climbSlack);
        const double lossAllowed = std::max(climbShare * climb_.second, climbSlack);
        std::vector<std::pair<double, std::size_t>> moved;
        double total = 0;
        std::pair<double, double> keptBefore{0, 0};
        std::pair<double, double> trackBefore{0, 0};
        std::size_t position = 0; // of the next point kept, in `points`
        for (std::size_t k = 0; k < count; ++k) {
            std::pair<double, double> keptAt = keptBefore;
            std::pair<double, double> trackAt = trackBefore;
            for (std::size_t i = stretchStarts_[k]; i < stretchStarts_[k + 1]; ++i)
                if (keep[i]) {
                    keptAt = upTo[position++];
                    trackAt = upTo_[i];
                }
            const double gainMoved = (keptAt.first - keptBefore.first) - (trackAt.first - trackBefore.first);
            const double lossMoved = (keptAt.second - keptBefore.second) - (trackAt.second - trackBefore.second);
            const double error = std::fabs(gainMoved) / gainAllowed + std::fabs(lossMoved) / lossAllowed;
            keptBefore = keptAt;
            trackBefore = trackAt;
            if (levels[k] < kFinerLevels && error > 0) {
                moved.emplace_back(error, k);
                total += error;
            }
        }
        if (moved.empty()) {
            // No stretch tells: the whole track.
            std::fill(keep.begin(), keep.end(), 1);
            break;
        }
        std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        double refilled = 0;
        for (const auto& [error, k] : moved) {
            if (round < kRefilledRounds && refilled >= total * kRefilledShare)
                break;
            ++levels[k];
            refilled += error;
        }
        keep = keepAt(tolerance, levels);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back(i);
    return kept;
}

TrackPointCodec::PartedTrack Simplification::kept(double tolerance) const
{
    const std::vector<std::size_t> indices = keptIndices(tolerance);
    std::vector<char> keep(track_.size(), 0);
    for (const std::size_t i : indices)
        keep[i] = 1;
    return keptTrack(keep);
}

TrackPointCodec::PartedTrack simplifyParts(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts)
{
    if (!(tolerance > 0) || track.size() <= 2)
        return {track, std::vector<std::size_t>(partStarts.begin(), partStarts.end())};
    return Simplification(track, partStarts).kept(tolerance);
}

Track simplify(const Track& track, double tolerance)
{
    return simplifyParts(track, tolerance, {}).points;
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

std::pair<Track, Track> split(const Track& track, std::int64_t index)
{
    if (track.empty())
        return {};
    const auto last = static_cast<std::int64_t>(track.size()) - 1;
    const auto k = static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(index, 0, last));
    return {Track(track.begin(), track.begin() + k + 1), Track(track.begin() + k, track.end())};
}

std::pair<TrackPointCodec::PartedTrack, TrackPointCodec::PartedTrack> splitParts(const TrackPointCodec::PartedTrack& track,
                                                                                 std::int64_t index)
{
    auto [first, second] = split(track.points, index);
    std::pair<TrackPointCodec::PartedTrack, TrackPointCodec::PartedTrack> halves{{std::move(first), {}},
                                                                                 {std::move(second), {}}};
    if (halves.first.points.empty())
        return halves;
    const std::size_t cut = halves.first.points.size() - 1;
    for (const std::size_t s : track.partStarts) {
        if (s == 0 || s >= track.points.size())
            continue;
        if (s <= cut)
            halves.first.partStarts.push_back(s);
        else
            halves.second.partStarts.push_back(s - cut);
    }
    return halves;
}

Date mirroredTime(Date t, Date first, Date last) noexcept { return first + (last - t); }

TrackPointCodec::PartedTrack reverseParts(const TrackPointCodec::PartedTrack& track)
{
    TrackPointCodec::PartedTrack reversed{reverse(track.points), {}};
    const std::size_t n = track.points.size();
    for (auto s = track.partStarts.rbegin(); s != track.partStarts.rend(); ++s)
        if (*s > 0 && *s < n)
            reversed.partStarts.push_back(n - *s);
    return reversed;
}

Track reverse(const Track& track)
{
    if (track.size() < 2)
        return track;
    Track result(track.rbegin(), track.rend());
    // Mirrored between the first and the last times, so that a track timed
    // only in places still runs forward in time (its times left in reverse
    // order would give no duration); an untimed point stays untimed.
    const auto firstTimed = std::find_if(track.begin(), track.end(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
    if (firstTimed == track.end())
        return result;
    const auto lastTimed = std::find_if(track.rbegin(), track.rend(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
    const Date first = *firstTimed->timestamp;
    const Date last = *lastTimed->timestamp;
    for (auto& p : result)
        if (p.timestamp)
            p.timestamp = mirroredTime(*p.timestamp, first, last);
    return result;
}

std::vector<std::size_t> cleanRemovedIndices(const Track& track, double maxSpeed,
                                             std::span<const std::size_t> partStarts)
{
    std::vector<std::size_t> removed;
    if (track.size() < 2)
        return removed;
    std::size_t reference = 0;
    auto part = partStarts.begin();
    for (std::size_t i = 1; i < track.size(); ++i) {
        while (part != partStarts.end() && *part < i)
            ++part;
        // A part opens where the recorder resumed: no jump from the part before.
        const bool opensPart = part != partStarts.end() && *part == i;
        const TrackPoint& p = track[i];
        const TrackPoint& ref = track[reference];
        if (!opensPart && p.timestamp && ref.timestamp) {
            const double d = 12742000 * std::asin(std::min(std::sqrt(haversineTerm(ref, p)), 1.0));
            const double dt = secondsBetween(*ref.timestamp, *p.timestamp);
            // A jump of more than 500 m in under 2 s also catches equal and backward times.
            if ((dt > 0 && d / dt > maxSpeed) || (d > 500 && dt < 2)) {
                removed.push_back(i);
                continue;
            }
        }
        reference = i;
    }
    return removed;
}

CleanResult clean(const Track& track, double maxSpeed, std::span<const std::size_t> partStarts)
{
    if (track.size() < 2)
        return {track, {}, std::vector<std::size_t>(partStarts.begin(), partStarts.end())};
    CleanResult result;
    result.removedIndices = cleanRemovedIndices(track, maxSpeed, partStarts);
    result.cleaned.reserve(track.size() - result.removedIndices.size());
    auto next = result.removedIndices.begin();
    auto part = partStarts.begin();
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (next != result.removedIndices.end() && *next == i) {
            ++next;
            continue;
        }
        while (part != partStarts.end() && *part < i)
            ++part;
        if (i > 0 && part != partStarts.end() && *part == i)
            result.partStarts.push_back(result.cleaned.size());
        result.cleaned.push_back(track[i]);
    }
    return result;
}

Track sortByTime(const Track& points)
{
    Track timed;
    for (const auto& p : points)
        if (p.timestamp)
            timed.push_back(p);
    // A time that is not a number would break the ordering the sort relies on:
    // such points go after every other, in their own order.
    std::stable_sort(timed.begin(), timed.end(), [](const TrackPoint& a, const TrackPoint& b) {
        const double ta = secondsSince1970(*a.timestamp);
        const double tb = secondsSince1970(*b.timestamp);
        if (std::isnan(ta))
            return false;
        return std::isnan(tb) || ta < tb;
    });
    return timed;
}

Track merge(const std::vector<Track>& tracks)
{
    Track all;
    for (const auto& t : tracks)
        all.insert(all.end(), t.begin(), t.end());

    Track result;
    result.reserve(all.size());
    for (auto& p : sortByTime(all))
        if (result.empty() || *p.timestamp != *result.back().timestamp)
            result.push_back(std::move(p));
    for (const auto& p : all)
        if (!p.timestamp)
            result.push_back(p);
    return result;
}

} // namespace corvel::TrackOperations
